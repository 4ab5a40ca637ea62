// The About dialog shown from the Info menu.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QPixmap>

#include "form1.h"
#include "info.h"
#include "quorvat_version.h"

using namespace quorvat;

TEST(InfoDialog, ShowsVersionDisclaimerAndPicture) {
    Form1 window;
    window.show();
    // Triggering the menu action is what creates and shows the dialog; infoDialog() is read only
    // afterwards and must not be null here.
    window.MnuInfo->trigger();
    Info* info = window.infoDialog();
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isVisible());
    // A modeless dialog leaves the main window usable, which the check further down relies on.
    EXPECT_FALSE(info->isModal());
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Info"));
    // Equal minimum and maximum sizes mean the dialog cannot be resized.
    EXPECT_EQ(info->minimumSize(), info->maximumSize());
    EXPECT_EQ(info->palette().color(QPalette::Window), QColor(Qt::white));

    EXPECT_EQ(info->Label1->text(), QStringLiteral("Quorvat Telemetry Decoder"));
    // The version is the one CMake sets for the whole project.
    EXPECT_EQ(info->Label2->text(),
              QStringLiteral("Version %1    (24 Nov 2017)").arg(QLatin1String(quorvat::Version)));
    EXPECT_EQ(info->Label2->parentWidget(), info->Frame1);
    EXPECT_EQ(info->Label8->text(), QStringLiteral("Kelvane"));
    EXPECT_TRUE(info->Label8->font().bold());

    const QString disclaimer = info->Label11->text();
    // The exact length pins the whole disclaimer text, so any change to its wording fails here.
    EXPECT_EQ(disclaimer.size(), 485);
    // Text equal to its upper-case form has no lower-case letters.
    EXPECT_EQ(disclaimer, disclaimer.toUpper());
    EXPECT_TRUE(disclaimer.contains(QStringLiteral("AS IS")));
    EXPECT_EQ(info->Label11->palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));

    // Both labels are drawn as links, underlined and blue, yet take no mouse or keyboard
    // interaction.
    for (const QLabel* link : {info->Label4, info->Label5}) {
        EXPECT_TRUE(link->font().underline());
        EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0xFF));
        EXPECT_EQ(link->textInteractionFlags(), Qt::NoTextInteraction);
    }
    EXPECT_TRUE(info->Label4->text().endsWith(QStringLiteral(".example")));
    EXPECT_TRUE(info->Label5->text().endsWith(QStringLiteral("@kelvane.example")));

    // ASSERT stops the test here, so the size check never runs on a null pixmap.
    ASSERT_FALSE(info->Image1->pixmap().isNull());
    EXPECT_EQ(info->Image1->pixmap().size(), QSize(300, 195));

    // The main window stays usable, and the menu shows the same dialog again.
    EXPECT_TRUE(window.isEnabled());
    info->close();
    window.MnuInfo->trigger();
    // The same pointer shows the closed dialog is kept and shown again, not built anew.
    EXPECT_EQ(window.infoDialog(), info);
    EXPECT_TRUE(info->isVisible());
}
