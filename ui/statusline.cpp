#include "statusline.h"

#include <QLineEdit>

namespace quorvat {

void StatusLine::show(const QString& text) {
    box_->setText(text);
    box_->setCursorPosition(0);
}

void StatusLine::showTicking(const QString& text) {
    ticking_ = text;
    if (box_->text() == text) return;
    show(text);
}

bool StatusLine::showsTicking() const {
    return box_->text() == ticking_;
}

QString StatusLine::text() const {
    return box_->text();
}

}  // namespace quorvat
