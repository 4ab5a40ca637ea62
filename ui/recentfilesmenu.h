// The File menu's "Recent Files": one entry per log of the recent files list,
// newest first, numbered for the keyboard, with long paths shortened in the
// middle and the whole path as the entry's tip. It says which entry was
// chosen; what happens then is the window's business.
#pragma once

#include <QObject>
#include <QString>

#include "recentfiles.h"

class QMenu;

namespace quorvat {

class RecentFilesMenu : public QObject {
    Q_OBJECT

  public:
    // Fills `menu` from `files`, shortening paths to `textWidth` pixels.
    RecentFilesMenu(QMenu* menu, const quorvat::RecentFiles& files, int textWidth,
                    QObject* parent = nullptr);

    // Builds the entries again from the list; an empty list disables the menu.
    void fill();

  signals:
    void chosen(const QString& path);

  private:
    QMenu* menu_;
    const quorvat::RecentFiles& files_;
    int textWidth_;
};

}  // namespace quorvat
