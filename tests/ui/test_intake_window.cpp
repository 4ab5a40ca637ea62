// The two other ways beacon text reaches the window: the paste box, decoded
// whole on every change, and files dropped on the window.
#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>
#include <QUrl>

#include "uisupport.h"

using namespace quorvat;

namespace {

// CRLF line ends, as in a log file written by a receiver.
QString joinedFrames(const QStringList& frames) {
    return frames.join(QStringLiteral("\r\n"));
}

// saved_ takes the default locale current at construction, and the destructor puts it back, so a
// locale a test sets does not reach later tests.
class RestoreLocale {
  public:
    ~RestoreLocale() { QLocale::setDefault(saved_); }

  private:
    QLocale saved_;
};

}  // namespace

TEST(PasteBox, DecodesTheWholeTextOnEveryChange) {
    Form1 window;
    window.show();
    QStringList pasted = uitest::numberedFrames(5);
    // A time and receiver prefix before the hex digits still lets the line count as a frame.
    pasted[0] = QStringLiteral("12:00:01 rx1 ") + pasted[0];
    // A line with no frame between frames is skipped, so five frames are found, not six.
    pasted.insert(2, QStringLiteral("receiver: no lock"));
    window.Text5->insertPlainText(joinedFrames(pasted));

    const quorvat::TelemetryState& telemetry = window.state().telemetry;
    EXPECT_EQ(telemetry.FrameCount, 5);
    EXPECT_EQ(telemetry.count(24), 5);
    EXPECT_EQ(window.Text2->text(), QStringLiteral("#1 / 5"));
    EXPECT_EQ(window.Text3[1]->text(), QString::fromStdString(uitest::numberedFrame(1)));
    EXPECT_EQ(window.Text4->text(), QStringLiteral("pasted text: 5 frames decoded"));
    EXPECT_TRUE(window.state().InputFileName.isEmpty());

    window.Text5->moveCursor(QTextCursor::End);
    // One typed character decodes the whole text again; the histories are rebuilt rather than
    // appended to, so channel 24 still holds 5 samples, not 10.
    QTest::keyClicks(window.Text5, QStringLiteral("x"));
    EXPECT_TRUE(window.Text5->toPlainText().endsWith(QLatin1Char('x')));
    EXPECT_EQ(telemetry.FrameCount, 5);
    EXPECT_EQ(telemetry.count(24), 5);
    // Channel 0 is carried by only 2 of the 5 frames.
    EXPECT_EQ(telemetry.count(0), 2);  // paged histories restart too
    EXPECT_EQ(window.Text2->text(), QStringLiteral("#1 / 5"));

    // Emptying the box finds no frame: the histories and the shown values stay.
    const QStringList before = uitest::valueTexts(window);
    window.Text5->clear();
    // No frame found sets the frame count to 0 but leaves the histories and value boxes as they
    // were.
    EXPECT_EQ(telemetry.FrameCount, 0);
    EXPECT_EQ(telemetry.count(24), 5);
    EXPECT_EQ(uitest::valueTexts(window), before);
    EXPECT_EQ(window.Text4->text(),
              QStringLiteral("pasted text: no frame lines found; the shown values are unchanged"));
}

TEST(PasteBox, StatusNamesFramesPassedOverAndLinesWithBadDigits) {
    Form1 window;
    QStringList pasted = uitest::numberedFrames(1002);
    // Chopping ten characters makes frame 0 too short, and index 20 of frame 1 gets a non-hex
    // digit; the status counts these apart from the frames over the limit.
    pasted[0].chop(10);  // a short frame line and one with a non-hex digit among the kept ones
    pasted[1][20] = QLatin1Char('Z');
    window.Text5->setPlainText(joinedFrames(pasted));
    EXPECT_EQ(window.state().telemetry.FrameCount, 1000);
    EXPECT_EQ(window.Text4->text(),
              QStringLiteral("pasted text: 1000 frames decoded, 2 more passed over (limit of 1000 "
                             "frames), 2 frame lines with missing or bad digits"));
}

TEST(PasteBox, ValuesUseTheLocaleDecimalSeparator) {
    RestoreLocale restore;
    // The German locale writes a comma as decimal separator, so 94.35 shows as "94,35";
    // whole-number channels such as 9 have none.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Form1 window;
    window.Text5->setPlainText(QString::fromStdString(uitest::WorkedFrame));
    EXPECT_EQ(window.Text1[1]->text(), QStringLiteral("94,35"));
    EXPECT_EQ(window.Text1[25]->text(), QStringLiteral("9,10"));
    EXPECT_EQ(window.Text1[9]->text(), QStringLiteral("31"));
}

TEST(DroppedFile, LoadsLikeTheOpenCommand) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("dropped.txt"));
    uitest::writeFile(path, uitest::numberedFrames(3));

    Form1 window;
    window.show();
    // On the window's free area and on the paste box alike.
    for (QWidget* target : {static_cast<QWidget*>(&window), window.Text5->viewport()}) {
        // Clearing the file name and changing the Option1[4] label first shows that each pass's
        // drop restored them.
        window.state().InputFileName.clear();
        window.Option1[4]->setText(QStringLiteral("changed"));
        // On failure the target's object name tells which of the two drops was refused.
        ASSERT_TRUE(uitest::dropFile(target, path)) << target->objectName().toStdString();
        EXPECT_EQ(window.state().InputFileName, path);
        EXPECT_EQ(window.Option1[4]->text(), QStringLiteral("Solar Panel 1   "));
        EXPECT_EQ(window.state().telemetry.FrameCount, 3);
        EXPECT_EQ(window.Text2->text(), QStringLiteral("#1 / 3"));
        EXPECT_EQ(window.Text4->text(), QStringLiteral("dropped.txt: 3 frames decoded"));
        // A dropped file is loaded like an opened one; its text is never put into the paste box.
        EXPECT_TRUE(window.Text5->toPlainText().isEmpty());
    }
}
