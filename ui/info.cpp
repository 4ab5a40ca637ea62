// The About dialog: fixed layout in twips converted to pixels, white throughout.
#include "info.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>

#include "quorvat_version.h"
#include "windowstyle.h"

// Resources of a static library are registered by hand, outside any
// namespace.
static void initInfoResources() {
    // Registers the "info" resource so that ":/info/info.png" can be loaded; the constructor calls
    // this before the picture is set.
    Q_INIT_RESOURCE(info);
}

namespace quorvat {

using windowstyle::sansFont;

namespace {

// The client area in twips. px converts twips with the screen's dots per inch, so at 96 dpi the
// width is 8790 × 96 / 1440 = 586 pixels and the height is 4380 × 96 / 1440 = 292.
constexpr int ClientWidthTwips = 8790;
constexpr int ClientHeightTwips = 4380;

// Builds a normal-weight font from families given in order of preference. The SansSerif style hint
// picks a fallback when none of them is installed.
QFont labelFont(const QStringList& families, double points) {
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

// Sets both the WindowText and Text roles, so the colour holds whichever role the widget's style
// paints its text with.
void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

}  // namespace

// Joins the compiled version constant and a fixed date string shown in brackets after it.
QString Info::versionLine() {
    return QStringLiteral("Version ") + QLatin1String(quorvat::Version) + QStringLiteral("    (") +
           QStringLiteral("24 Nov 2017") + QStringLiteral(")");
}

QString Info::disclaimer() {
    return QStringLiteral(
        "THIS PROGRAM IS PROVIDED AS IS, WITHOUT WARRANTY OF ANY KIND. THE AUTHOR DISCLAIMS ALL "
        "WARRANTIES, EXPRESS OR IMPLIED, INCLUDING ANY WARRANTY THAT THE PROGRAM IS FIT FOR A "
        "PARTICULAR PURPOSE OR FREE OF ERRORS, OR THAT THE VALUES IT DECODES ARE CORRECT. YOU USE "
        "IT AT YOUR OWN RISK. THE AUTHOR SHALL NOT BE LIABLE FOR ANY DAMAGES, DIRECT OR INDIRECT, "
        "INCLUDING LOST DATA, TIME OR INCOME, ARISING FROM THE USE OF THIS PROGRAM OR FROM BEING "
        "UNABLE TO USE IT, EVEN WHEN FOREWARNED OF THEM.");
}

// The dialog has a fixed size with title, system menu and close hints. Every geometry below is
// given in twips and passed through px, so pixelsPerTwip_ must be set before the first px call.
Info::Info(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
    initInfoResources();
    // Uses the owner's screen, or the primary screen when there is no owner. If no screen is
    // found, pixelsPerTwip_ keeps its default of 96/1440.
    if (const QScreen* screen =
            owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen()) {
        pixelsPerTwip_ = screen->logicalDotsPerInch() / 1440.0;
    }
    setObjectName(QStringLiteral("Info"));
    setWindowTitle(QStringLiteral("Info"));
    setModal(false);
    setFont(sansFont(8.25));
    windowstyle::setColors(this, Qt::black, Qt::white);
    setAutoFillBackground(true);
    // At 96 dpi this gives 586 × 292 pixels.
    setFixedSize(px(ClientWidthTwips), px(ClientHeightTwips));

    // Makes a plain, non-selectable label at a twip rectangle relative to `parent`. The label's
    // text becomes its accessible name.
    const auto label = [this](QWidget* parent, const QString& text, int left, int top, int width,
                              int height) {
        auto* item = new QLabel(text, parent);
        item->setTextFormat(Qt::PlainText);
        item->setTextInteractionFlags(Qt::NoTextInteraction);
        item->setGeometry(px(left), px(top), px(width), px(height));
        item->setAccessibleName(text);
        return item;
    };

    Label1 = label(this, QStringLiteral("Quorvat Telemetry Decoder"), 120, 120, 3855, 375);
    Label1->setFont(sansFont(13.5));
    Label3 = label(this, QStringLiteral("Copyright 2017 by Kelvane"), 120, 600, 3255, 255);
    Label10 = label(this, QStringLiteral("All rights reserved."), 120, 840, 3255, 255);
    Label8 = label(this, QStringLiteral("Kelvane"), 120, 1080, 735, 255);
    Label8->setFont(sansFont(8.25, true));
    setTextColor(Label8, Qt::black);

    Frame1 = new QGroupBox(this);
    // Label2 is created inside this frame, so its 120/240 twip position is measured from the
    // frame's corner, not the dialog's.
    Frame1->setGeometry(px(120), px(1440), px(3375), px(615));
    Frame1->setAccessibleName(QStringLiteral("Version"));
    Label2 = label(Frame1, versionLine(), 120, 240, 3135, 255);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    Label6 = label(this, QStringLiteral("Homepage:"), 120, 2280, 855, 255);
    Label4 = label(this, QStringLiteral("www.kelvane.example"), 1080, 2280, 1815, 255);
    Label7 = label(this, QStringLiteral("e-mail:"), 120, 2520, 615, 255);
    Label5 = label(this, QStringLiteral("info@kelvane.example"), 1080, 2520, 1815, 255);
    // The homepage and e-mail lines are underlined and drawn in blue. NoTextInteraction leaves
    // them unclickable.
    for (QLabel* link : {Label4, Label5}) {
        QFont underlined = sansFont(8.25);
        underlined.setUnderline(true);
        link->setFont(underlined);
        setTextColor(link, QColor(0x00, 0x00, 0xFF));
    }

    Image1 = new QLabel(this);
    Image1->setGeometry(px(4200), px(0), px(4500), px(2925));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The pixmap is not scaled. With left/top alignment, a larger image is cut to the 4500 × 2925
    // twip box.
    Image1->setPixmap(QPixmap(QStringLiteral(":/info/info.png")));
    Image1->setAccessibleName(QStringLiteral("A small satellite over the earth"));

    // Spans 120 to 8655 of the 8790 twips of width, and wraps within that width.
    Label11 = label(this, disclaimer(), 120, 3000, 8535, 1215);
    Label11->setWordWrap(true);
    Label11->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label11->setFont(labelFont(
        {QStringLiteral("Arial"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")},
        8.25));
    setTextColor(Label11, QColor(0x80, 0x80, 0x80));
    Label11->setAccessibleName(QStringLiteral("Disclaimer"));
    // The accessible name is only "Disclaimer", so the full text goes in the accessible
    // description.
    Label11->setAccessibleDescription(disclaimer());
}

// Rounds to the nearest pixel. For example, 255 twips is 17 pixels at 96 dpi and 255 × 120 / 1440
// = 21.25, rounded to 21, at 120 dpi.
int Info::px(int twips) const {
    return qRound(twips * pixelsPerTwip_);
}

void Info::showEvent(QShowEvent* event) {
    // Centres the dialog on the owner's top-level window each time it is shown. Subtracting the
    // centre of a rectangle of the dialog's own size, placed at the origin, moves the dialog's
    // centre onto the owner's. Without an owner, Qt places the dialog.
    if (const QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        move(area.center() - QRect(QPoint(), frameGeometry().size()).center());
    }
    QDialog::showEvent(event);
}

}  // namespace quorvat
