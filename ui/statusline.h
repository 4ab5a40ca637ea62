// The window's status line: one line of text at the bottom of the window,
// always shown from its start. A message stays until the next one. A ticking
// message (the following status with its age) may be written again with new
// figures, but only while it is still on show, so that the tick never writes
// over what another command said there.
#pragma once

#include <QString>

class QLineEdit;

namespace quorvat {

class StatusLine {
  public:
    explicit StatusLine(QLineEdit* box) : box_(box) {}

    // Shows a message that stays until the next one.
    void show(const QString& text);
    // Shows a message that later ticks may bring up to date.
    void showTicking(const QString& text);
    // Whether the line still shows the last ticking message.
    bool showsTicking() const;
    QString text() const;

  private:
    QLineEdit* box_;
    QString ticking_;  // the ticking message last written
};

}  // namespace quorvat
