/*
 * Builds the fonts and palettes the window's controls use, and formats counts with their nouns.
 * Each palette helper copies the widget's current palette, changes only the roles it names and
 * sets it back, so other roles stay as they were.
 */
#include "windowstyle.h"

#include <QLineEdit>
#include <QPalette>
#include <QWidget>

namespace quorvat {

namespace windowstyle {

QFont sansFont(double points, bool bold) {
    QFont font;
    // Qt tries these families in order and uses the first one installed; the style hint picks a
    // generic sans when none of them is present.
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

QFont monoFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    // Asks font matching to prefer a fixed-pitch face when it must fall back past the listed
    // families.
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

void setColors(QWidget* widget, const QColor& text, const QColor& background) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Button, background);
    widget->setPalette(palette);
}

void setBaseColor(QLineEdit* box, const QColor& color) {
    // Returning early when the colour already matches leaves the palette untouched on repeated
    // calls.
    if (box->palette().color(QPalette::Base) == color) return;
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, color);
    box->setPalette(palette);
}

void setTextColor(QLineEdit* box, const QColor& color) {
    if (box->palette().color(QPalette::Text) == color) return;
    QPalette palette = box->palette();
    palette.setColor(QPalette::Text, color);
    box->setPalette(palette);
}

QString counted(std::int64_t n, const char* one, const char* many) {
    // Only exactly 1 takes the singular, so 0 gives "0 frames" and -1 gives "-1 frames".
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

}  // namespace windowstyle

}  // namespace quorvat
