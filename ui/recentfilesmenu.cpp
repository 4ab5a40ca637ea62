/*
 * Builds the Recent Files submenu from a RecentFiles list that it holds by reference and never
 * copies, so fill() must run again after that list changes. Each entry carries its full path and
 * emits chosen() with that path.
 */
#include "recentfilesmenu.h"

#include <QAction>
#include <QFontMetrics>
#include <QMenu>

namespace quorvat {

RecentFilesMenu::RecentFilesMenu(QMenu* menu, const quorvat::RecentFiles& files, int textWidth,
                                 QObject* parent)
    : QObject(parent), menu_(menu), files_(files), textWidth_(textWidth) {
    fill();
}

void RecentFilesMenu::fill() {
    menu_->clear();
    const QStringList files = files_.files();
    const QFontMetrics metrics(menu_->font());
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString shown = metrics.elidedText(path, Qt::ElideMiddle, textWidth_);
        // The leading "&1", "&2" and so on supply the keyboard numbers; a literal & left in the
        // elided path would make the menu take the next character as a mnemonic instead.
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));  // not a shortcut key
        QAction* entry = menu_->addAction(QStringLiteral("&%1  %2").arg(i + 1).arg(shown));
        entry->setData(path);
        entry->setToolTip(path);
        connect(entry, &QAction::triggered, this, [this, path] { emit chosen(path); });
    }
    menu_->setToolTipsVisible(true);
    menu_->menuAction()->setEnabled(!files.isEmpty());
}

}  // namespace quorvat
