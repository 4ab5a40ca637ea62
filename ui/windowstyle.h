// The window's look: its colours, the fonts with their nearest fallbacks, and
// the small palette and text helpers every part of the main window uses.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <string_view>

class QLineEdit;
class QWidget;

namespace quorvat {

namespace windowstyle {

inline const QColor BackgroundColor(0xF0, 0xF0, 0xF0);
inline const QColor GroupTextColor(0x40, 0x40, 0x40);
inline const QColor StatusTextColor(0x80, 0x80, 0x80);
inline const QColor RawLineColor(0x00, 0x00, 0xFF);
inline const QColor ValueBoxColor(0xFF, 0xFF, 0xFF);
inline const QColor SelectedValueBoxColor(0xFF, 0xFF, 0xC0);
// Value text, and value text beyond a yellow or a red limit: dark enough to read
// on the white box and on the light-yellow box of the selected channel.
inline const QColor ValueTextColor(0x00, 0x00, 0x00);
inline const QColor LimitYellowTextColor(0x8A, 0x5A, 0x00);
inline const QColor LimitRedTextColor(0xB0, 0x00, 0x00);
// By frame, a value that an earlier frame carried.
inline const QColor EarlierValueTextColor(0x80, 0x80, 0x80);
// The charts: the window's background around them, bars, the line, axes,
// grid and the marker of the shown position or moment.
inline const QColor ChartBarFillColor(74, 126, 187);
inline const QColor ChartBarOutlineColor(38, 78, 128);
inline const QColor ChartLineColor(31, 94, 168);
inline const QColor ChartAxisColor(110, 110, 110);
inline const QColor ChartGridColor(225, 225, 225);
inline const QColor ChartMarkerColor(214, 96, 0);
// The charts' limits: the lines, and the fill and outline of a bar or point
// beyond them.
inline const QColor YellowLimitLineColor(224, 150, 0);
inline const QColor RedLimitLineColor(208, 0, 0);
inline const QColor YellowLimitFillColor(245, 180, 20);
inline const QColor YellowLimitOutlineColor(160, 100, 0);
inline const QColor RedLimitFillColor(222, 40, 40);
inline const QColor RedLimitOutlineColor(140, 0, 0);

// "MS Sans Serif" or the nearest sans the system has.
QFont sansFont(double points, bool bold = false);
// "Consolas" or the nearest fixed-pitch font the system has.
QFont monoFont(double points);

// Text and background colours of every role a control paints with.
void setColors(QWidget* widget, const QColor& text, const QColor& background);
// Background of a text box; does nothing when it already has that colour.
void setBaseColor(QLineEdit* box, const QColor& color);
// Text colour of a text box; does nothing when it already has that colour.
void setTextColor(QLineEdit* box, const QColor& color);

inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A count with its noun: "1 frame", "3 frames".
QString counted(std::int64_t n, const char* one, const char* many);

}  // namespace windowstyle

}  // namespace quorvat
