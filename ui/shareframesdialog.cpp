/*
 * Shows the four sharing fields filled from the window's settings and keeps OK from closing the
 * dialog while problem() finds fault with their trimmed values, putting the reason in the message
 * label instead. Checking the URL and the coordinates is left to net::submitUrlValid and
 * net::parseCoordinate. The note shown when keeping is off is only information: it does not block
 * OK, and the first reported problem replaces it.
 */
#include "shareframesdialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "sidsclient.h"
#include "sidsfields.h"

namespace quorvat {

namespace {

// Each edit gets an accessible name, so that assistive tools and tests can find it by that name
// rather than by its position in the form.
QLineEdit* field(const QString& text, const QString& name, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setAccessibleName(name);
    return edit;
}

}  // namespace

ShareFramesDialog::ShareFramesDialog(const ShareSettings& settings, bool keeping, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Share Frames"));
    auto* layout = new QVBoxLayout(this);
    auto* intro = new QLabel(
        QStringLiteral("The frames of a followed log are shared with a SiDS server as they "
                       "arrive, through the mission archive's outbox: sharing needs \"Keep "
                       "Frames in Mission Archive\" on. Leave the URL empty to share nothing."),
        this);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    // The placeholders only show the expected form; an empty field still reads as empty in
    // settings().
    url = field(settings.url, QStringLiteral("Server URL"), this);
    url->setPlaceholderText(QStringLiteral("https://sids.example.org/sids"));
    callsign = field(settings.callsign, QStringLiteral("Callsign"), this);
    latitude = field(settings.latitude, QStringLiteral("Latitude"), this);
    latitude->setPlaceholderText(QStringLiteral("49.73145N"));
    longitude = field(settings.longitude, QStringLiteral("Longitude"), this);
    longitude->setPlaceholderText(QStringLiteral("8.95564E"));
    // The & in each label sets the Alt shortcut; longitude uses "o" because Latitude already takes
    // "L".
    form->addRow(QStringLiteral("Server &URL:"), url);
    form->addRow(QStringLiteral("&Callsign:"), callsign);
    form->addRow(QStringLiteral("&Latitude:"), latitude);
    form->addRow(QStringLiteral("L&ongitude:"), longitude);
    layout->addLayout(form);
    // Empty while keeping is on; accept() also writes its reasons here, so this label holds both
    // the note and the last problem.
    message = new QLabel(
        keeping ? QString()
                : QStringLiteral("\"Keep Frames in Mission Archive\" is off: nothing is shared "
                                 "until it is on."),
        this);
    message->setAccessibleName(QStringLiteral("Message"));
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setAccessibleName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setAccessibleName(QStringLiteral("Cancel"));
    // OK goes through the overridden accept(), which validates first; Cancel reaches
    // QDialog::reject directly, without any check.
    connect(buttons, &QDialogButtonBox::accepted, this, &ShareFramesDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

// Trimming here means surrounding spaces neither fail the checks in problem() nor reach the stored
// settings.
ShareSettings ShareFramesDialog::settings() const {
    return {url->text().trimmed(), callsign->text().trimmed(), latitude->text().trimmed(),
            longitude->text().trimmed()};
}

// The checks run in a fixed order and only the first failure is reported. An empty URL returns at
// once, so the callsign and coordinates may then be anything, even unparsable.
QString ShareFramesDialog::problem(const ShareSettings& s) {
    if (s.url.isEmpty()) return {};
    if (!net::submitUrlValid(s.url.toStdString()))
        return QStringLiteral("The URL must begin with http:// or https://.");
    if (s.callsign.isEmpty()) return QStringLiteral("A callsign is needed.");
    // parseCoordinate's second argument is true for the latitude and false for the longitude.
    if (!net::parseCoordinate(s.latitude.toStdString(), true))
        return QStringLiteral("The latitude must be like 49.73145N or -33.86.");
    if (!net::parseCoordinate(s.longitude.toStdString(), false))
        return QStringLiteral("The longitude must be like 8.95564E or 151.21.");
    return {};
}

// When problem() gives a reason, the dialog stays open with that reason shown and the caller never
// sees an accepted result.
void ShareFramesDialog::accept() {
    const QString why = problem(settings());
    if (!why.isEmpty()) {
        message->setText(why);
        return;
    }
    QDialog::accept();
}

}  // namespace quorvat
