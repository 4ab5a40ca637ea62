// The main window at start-up, its layout, channel selection and the frame
// browser after a file load.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "uisupport.h"
#include "valuetext.h"

using namespace quorvat;

using uitest::LoadedWindow;

namespace {

const QColor White(0xFF, 0xFF, 0xFF);
const QColor LightYellow(0xFF, 0xFF, 0xC0);

QColor baseOf(const QWidget* w) {
    return w->palette().color(QPalette::Base);
}

int checkedSelectors(const Form1& window) {
    int n = 0;
    for (const QRadioButton* selector : window.Option1) n += selector->isChecked() ? 1 : 0;
    return n;
}

}  // namespace

TEST(Form1Startup, DefaultsAndLabels) {
    Form1 window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Quorvat Telemetry Decoder (Kelvane)"));
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window must not resize";
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));

    const WindowState& state = window.state();
    const QString folder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    EXPECT_EQ(state.ImagePath, folder + QDir::separator());
    // No conf.ini beside the test program: the user's one is read.
    EXPECT_EQ(state.ConfigPath, quorvat::standardUserFolders().config + QDir::separator() +
                                    QStringLiteral("conf.ini"));
    EXPECT_TRUE(state.InputFileName.isEmpty());
    EXPECT_EQ(state.telemetry.SelectedChannel, 0);

    // The captions with their keyboard mnemonics.
    EXPECT_EQ(window.MnuFile->title(), QStringLiteral("&File"));
    EXPECT_EQ(window.MnuSettings->title(), QStringLiteral("&TLM File"));
    EXPECT_EQ(window.WriteTLMFile->text(), QStringLiteral("&Write TLM File"));
    EXPECT_EQ(window.MnuInfo->text(), QStringLiteral("&Info"));
    EXPECT_EQ(window.MenuTextFileOpen->text(), QStringLiteral("&Open Text File"));
    EXPECT_EQ(window.MenuTextFileOpen->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
    EXPECT_EQ(window.MenuFileExit->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(window.MenuFileExit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    EXPECT_TRUE(window.Check1->isChecked());
    EXPECT_TRUE(window.Command1->isVisibleTo(&window));
    EXPECT_TRUE(window.Text2->text().isEmpty());
    EXPECT_EQ(checkedSelectors(window), 0);
    EXPECT_FALSE(window.Picture2->isVisibleTo(&window));
    EXPECT_EQ(window.Picture2->geometry(), window.client()->rect());

    // No channel holds a sample yet: the bar offers the one position 1.
    EXPECT_EQ(window.HScroll1->minimum(), 1);
    EXPECT_EQ(window.HScroll1->maximum(), 1);
    EXPECT_EQ(window.HScroll1->value(), 1);
    EXPECT_EQ(window.HScroll1->singleStep(), 1);

    // Names keep their trailing blanks; only channels with a unit get one.
    EXPECT_EQ(window.Option1[0]->text(), QStringLiteral("Solar Panel 1   "));
    EXPECT_EQ(window.Option1[23]->text(), QStringLiteral("RegFile Wrap Cnt"));
    EXPECT_EQ(window.Label2[13]->text(), QString::fromUtf8("\u00B5Rad"));
    EXPECT_EQ(window.Label2[25]->text(), QStringLiteral("C"));
    for (int ch : {8, 9, 22, 24, 26, 29}) EXPECT_TRUE(window.Label2[ch]->text().isEmpty()) << ch;

    EXPECT_EQ(window.Frame5->title(), QStringLiteral("Solar Current"));
    EXPECT_EQ(window.Frame7->title(), QStringLiteral("Health 4"));
    EXPECT_EQ(window.Frame8->title(), QStringLiteral("Counters"));
    EXPECT_EQ(window.MSChart1->toolTip(), QStringLiteral("graphical value"));
}

TEST(Form1Startup, AccessibleNames) {
    Form1 window;
    EXPECT_EQ(window.Text1[5]->accessibleName(), QStringLiteral("Solar Temp: Solar Panel 2 value"));
    EXPECT_EQ(window.Label2[5]->accessibleName(), QStringLiteral("Solar Temp: Solar Panel 2 unit"));
    EXPECT_EQ(window.Text1[26]->accessibleName(), QStringLiteral("Counters: Well Number value"));
    EXPECT_EQ(window.Option1[1]->accessibleName(), QStringLiteral("Solar Panel 2"));
    EXPECT_EQ(window.Text5->accessibleName(), QStringLiteral("Paste box"));
    // Every control of the client area carries a name.
    for (QWidget* w : window.client()->findChildren<QWidget*>()) {
        if (w->parentWidget() != window.client() &&
            qobject_cast<QGroupBox*>(w->parentWidget()) == nullptr)
            continue;  // inner parts of composite controls
        EXPECT_FALSE(w->accessibleName().isEmpty()) << w->objectName().toStdString();
    }
}

TEST(Form1Layout, ControlsSitAtTheirPlaces) {
    Form1 window;
    const auto rect = [&](int x, int y, int w, int h) {
        return QRect(window.px(x), window.px(y), window.px(w), window.px(h));
    };
    EXPECT_EQ(window.Text5->geometry(), rect(120, 0, 12015, 1695));
    EXPECT_EQ(window.Text3[1]->geometry(), rect(120, 1800, 7695, 285));
    EXPECT_EQ(window.Frame4->geometry(), rect(6120, 3840, 3015, 1575));
    EXPECT_EQ(window.Frame1->geometry(), rect(120, 5520, 12015, 4095));
    EXPECT_EQ(window.HScroll1->geometry(), rect(11040, 9720, 1095, 375));
    // A row of "Health 2" (wider selector, right-aligned unit) and the rows of "Counters".
    EXPECT_EQ(window.Option1[17]->geometry(), rect(120, 600, 1695, 255));
    EXPECT_EQ(window.Text1[17]->geometry(), rect(1800, 600, 615, 285));
    EXPECT_EQ(window.Label2[17]->geometry(), rect(2520, 600, 375, 255));
    EXPECT_TRUE(window.Label2[17]->alignment().testFlag(Qt::AlignRight));
    EXPECT_EQ(window.Text1[26]->geometry(), rect(1800, 1080, 615, 285));
    EXPECT_EQ(window.Option1[29]->geometry(), rect(3240, 840, 1575, 255));
    // Left-aligned units start at their place and may use the room to the box's edge.
    EXPECT_EQ(window.Label2[28]->pos(), rect(5520, 600, 375, 255).topLeft());
    EXPECT_GE(window.Label2[28]->width(), window.px(375));
    for (const QLabel* unit : window.Label2) {
        EXPECT_LE(unit->geometry().right(), unit->parentWidget()->width());
        QLabel probe(unit->text());
        probe.setFont(unit->font());
        EXPECT_LE(probe.sizeHint().width(), unit->width()) << unit->text().toStdString();
    }
    EXPECT_EQ(window.Option1[13]->parentWidget(), window.Frame3);
    EXPECT_EQ(window.Text1[21]->parentWidget(), window.Frame7);
    EXPECT_EQ(window.Check1->parentWidget(), window.Frame1);

    // Captions are not clipped: each selector and the check box have room for
    // their text beside the indicator.
    for (const QRadioButton* selector : window.Option1) {
        QRadioButton probe(selector->text().trimmed());
        probe.setFont(selector->font());
        EXPECT_LE(probe.sizeHint().width(), selector->width()) << selector->text().toStdString();
    }
    EXPECT_LE(window.Check1->sizeHint().width(), window.Check1->width());

    // Everything lies inside the client area, and every row inside its group box
    // except the two unit labels placed below the group's visible area; the
    // derived channels' panel while it shows, which widens the client area.
    window.setDerivedPanelShown(true);
    const QRect client = window.client()->rect();
    for (QWidget* w : window.client()->findChildren<QWidget*>()) {
        if (w == window.Label2[24] || w == window.Label2[26]) continue;
        const QRect inClient(w->mapTo(window.client(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(client.contains(inClient)) << w->objectName().toStdString();
        if (auto* box = qobject_cast<QGroupBox*>(w->parentWidget())) {
            EXPECT_TRUE(box->rect().contains(w->geometry())) << w->objectName().toStdString();
        }
    }
}

// The columns of `box` drawn dark, from the first to the last.
std::pair<int, int> inkColumns(QLineEdit& box) {
    const QImage image = box.grab().toImage();
    int first = image.width();
    int last = -1;
    for (int x = 0; x < image.width(); ++x) {
        for (int y = 0; y < image.height(); ++y) {
            if (qGray(image.pixel(x, y)) < 128) {
                first = std::min(first, x);
                last = x;
            }
        }
    }
    return {first, last};
}

TEST(Form1Layout, ThePositionBoxHoldsItsWidestText) {
    Form1 window;
    QLineEdit& box = *window.Text2;
    const QString widest = QStringLiteral("#1000 / 1000");
    box.setText(widest);
    const QRect placed = box.geometry();
    // The text drawn as wide as in a box with room to spare: the box as
    // placed, and a box of its size hint.
    QLineEdit roomy(widest);
    roomy.setFont(box.font());
    roomy.setFrame(box.hasFrame());
    roomy.resize(20 * box.width(), box.height());
    const auto [roomyFirst, roomyLast] = inkColumns(roomy);
    for (const int width : {placed.width(), box.sizeHint().width()}) {
        SCOPED_TRACE(width);
        box.resize(width, box.height());
        const auto [first, last] = inkColumns(box);
        EXPECT_EQ(last - first, roomyLast - roomyFirst);
        EXPECT_GT(first, 0);
    }
    EXPECT_GE(placed.width(), box.sizeHint().width());
    // It keeps its right edge beside the scroll bar; the status line ends before it.
    EXPECT_EQ(placed.right(), QRect(window.px(9960), 0, window.px(975), 1).right());
    EXPECT_LT(window.Text4->geometry().right(), placed.left());
}

TEST_F(LoadedWindow, ShowsFirstPositionAfterLoad) {
    EXPECT_EQ(window->state().InputFileName, path);
    EXPECT_EQ(telemetry().SelectedChannel, 26);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#1 / 250"));
    EXPECT_EQ(window->Text3[1]->text(), lines.first());
    EXPECT_EQ(window->Text3[0]->text(), QStringLiteral("60 sec   [00d 00:01:00]"));

    // Known values of frame 1 (page 0): group 0 raw 101, byte 8 = 31, channel 24 = 1.
    EXPECT_EQ(window->Text1[0]->text(), QStringLiteral("192.06"));
    EXPECT_EQ(window->Text1[8]->text(), QStringLiteral("&H1F"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("1"));
    EXPECT_EQ(window->Text1[26]->text(), QStringLiteral("4"));
    EXPECT_EQ(window->Text1[25]->text(), QStringLiteral("0.00"));
    // Every box reads index 1 of its own channel in its own format.
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        const std::string expected =
            quorvat::valueText(quorvat::ChannelTable[ch].format, telemetry().value(ch, 1), ".");
        EXPECT_EQ(window->Text1[ch]->text().toStdString(), expected) << "channel " << ch;
    }

    // Channel 26 is highlighted and charted, but no selector is set.
    EXPECT_EQ(checkedSelectors(*window), 0);
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        EXPECT_EQ(baseOf(window->Text1[ch]), ch == 26 ? LightYellow : White) << "channel " << ch;
    }
    EXPECT_EQ(window->Frame1->title(), QStringLiteral("Well Number    []"));
    EXPECT_EQ(window->Text4->text(), QStringLiteral("pass250.log: 250 frames decoded"));
}

TEST_F(LoadedWindow, PositionsBeyondTheCountAreRefused) {
    // The bar itself ends at the count; the handler refuses what still gets past it.
    EXPECT_EQ(window->HScroll1->maximum(), 250);
    window->HScroll1->setValue(3);
    const QStringList before = uitest::shownTexts(*window);
    window->state().telemetry.Channels[26].Count = 2;
    window->HScroll1_Change();
    EXPECT_EQ(uitest::shownTexts(*window), before);
    window->state().telemetry.Channels[26].Count = 250;

    window->HScroll1->setValue(251);
    EXPECT_EQ(window->HScroll1->value(), 250);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#250 / 250"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("250"));
    EXPECT_EQ(window->Text3[1]->text(), lines.last());
    EXPECT_EQ(window->Text3[0]->text(), QStringLiteral("15000 sec   [00d 04:10:00]"));
}

TEST_F(LoadedWindow, ArrowKeysMoveThePosition) {
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->HScroll1->setFocus();
    QTest::keyClick(window->HScroll1, Qt::Key_Right);
    QTest::keyClick(window->HScroll1, Qt::Key_Right);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#3 / 250"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("3"));
    // Page Down and Page Up move by ten.
    QTest::keyClick(window->HScroll1, Qt::Key_PageDown);
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("13"));
    QTest::keyClick(window->HScroll1, Qt::Key_Left);
    QTest::keyClick(window->HScroll1, Qt::Key_PageUp);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#2 / 250"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("2"));
}

TEST_F(LoadedWindow, SelectingAChannelKeepsTheValuesWithinItsCount) {
    window->HScroll1->setValue(60);
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("60"));
    const QStringList before = uitest::valueTexts(*window);
    ASSERT_EQ(telemetry().count(2), 62);

    window->Option1[2]->click();
    EXPECT_EQ(telemetry().SelectedChannel, 2);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#60 / 62"));
    EXPECT_EQ(uitest::valueTexts(*window), before);
    EXPECT_EQ(baseOf(window->Text1[2]), LightYellow);
    EXPECT_EQ(baseOf(window->Text1[26]), White);
    EXPECT_EQ(window->Frame1->title(), QStringLiteral("Solar Panel 3   [mA]"));
    EXPECT_TRUE(window->Option1[2]->isChecked());
    EXPECT_EQ(checkedSelectors(*window), 1);

    // A second click leaves it set; a click in another group box moves the mark.
    window->Option1[2]->click();
    EXPECT_TRUE(window->Option1[2]->isChecked());
    window->Option1[27]->click();
    EXPECT_TRUE(window->Option1[27]->isChecked());
    EXPECT_EQ(checkedSelectors(*window), 1);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#60 / 250"));
    EXPECT_EQ(uitest::valueTexts(*window), before);
}

TEST_F(LoadedWindow, NextLoadSelects26AndKeepsItsSelectorState) {
    window->Option1[26]->click();
    window->Option1[5]->click();
    window->Option1[26]->click();
    ASSERT_TRUE(window->Option1[26]->isChecked());
    window->MenuTextFileOpen->trigger();
    EXPECT_TRUE(window->Option1[26]->isChecked());
    EXPECT_EQ(checkedSelectors(*window), 1);

    window->Option1[5]->click();
    window->MenuTextFileOpen->trigger();
    EXPECT_EQ(checkedSelectors(*window), 0);
    EXPECT_EQ(telemetry().SelectedChannel, 26);
    EXPECT_EQ(baseOf(window->Text1[26]), LightYellow);
    EXPECT_EQ(baseOf(window->Text1[5]), White);
}

// After a load channel 26 is selected first and the position shown second: the
// channel selected before may hold no sample at that position in the new load.
TEST_F(LoadedWindow, AfterLoadSelects26BeforeShowingThePosition) {
    window->HScroll1->setValue(50);
    window->Option1[2]->click();
    ASSERT_EQ(window->HScroll1->value(), 50);

    // 100 frames, all of page 0: channel 2 gets no sample at all.
    QStringList second;
    for (int k = 501; k <= 600; ++k) {
        std::string line = uitest::numberedFrame(k);
        line.replace(quorvat::FrameMarker.size() + 2 * 19, 2, "04");
        second << QString::fromStdString(line);
    }
    nextFileName = dir.filePath(QStringLiteral("second.log"));
    uitest::writeFile(nextFileName, second);
    window->MenuTextFileOpen->trigger();
    ASSERT_EQ(telemetry().count(2), 0);

    EXPECT_EQ(telemetry().SelectedChannel, 26);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#50 / 100"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("550"));
    EXPECT_EQ(window->Text3[1]->text(), second[49]);
}

TEST_F(LoadedWindow, CancelledDialogLoadsNothing) {
    window->HScroll1->setValue(7);
    const QStringList before = uitest::shownTexts(*window);
    window->Option1[3]->setText(QStringLiteral("changed"));

    nextFileName.clear();
    window->MenuTextFileOpen->trigger();
    EXPECT_TRUE(window->state().InputFileName.isEmpty());
    EXPECT_EQ(window->Option1[3]->text(), QStringLiteral("Solar Panel 4   "));
    EXPECT_EQ(telemetry().FrameCount, 250);
    EXPECT_EQ(uitest::shownTexts(*window), before);
}

TEST_F(LoadedWindow, FailedOpenSaysWhyAndKeepsEverything) {
    window->HScroll1->setValue(9);
    const QStringList before = uitest::shownTexts(*window);
    struct Case {
        QString path;
        QString reason;
    };
    const Case cases[] = {
        {dir.filePath(QStringLiteral("missing.txt")), QStringLiteral("does not exist")},
        {dir.path(), QStringLiteral("folder")},
    };
    for (const Case& c : cases) {
        nextFileName = c.path;
        window->MenuTextFileOpen->trigger();
        const QString status = window->Text4->text();
        EXPECT_TRUE(status.contains(c.path)) << status.toStdString();
        EXPECT_TRUE(status.contains(c.reason)) << status.toStdString();
        EXPECT_EQ(telemetry().FrameCount, 250);
        EXPECT_EQ(telemetry().count(24), 250);
        EXPECT_EQ(uitest::shownTexts(*window), before);
        EXPECT_EQ(window->state().InputFileName, c.path);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

TEST_F(LoadedWindow, CheckBoxReplotsTheSelectedChannel) {
    window->Option1[0]->click();
    window->Frame1->setTitle(QString());
    window->Check1->click();
    EXPECT_FALSE(window->Check1->isChecked());
    EXPECT_EQ(window->Frame1->title(), QStringLiteral("Solar Panel 1   [mA]"));
    EXPECT_EQ(window->MSChart1->chartType(), ChartAdapter::ChartType::Line2d);
    EXPECT_EQ(window->MSChart1->rowCount(), telemetry().count(0));
    window->Check1->click();
    EXPECT_EQ(window->MSChart1->chartType(), ChartAdapter::ChartType::Bar2d);
}

// A load shorter than the shown position moves to its newest sample, so that
// nothing of the previous load stays on screen; a load without frames changes
// nothing.
TEST_F(LoadedWindow, ShorterLoadShowsItsNewestSample) {
    window->HScroll1->setValue(121);
    ASSERT_EQ(window->Text1[24]->text(), QStringLiteral("121"));

    const QStringList nine = uitest::numberedFrames(9);
    window->Text5->setPlainText(nine.join(QLatin1Char('\n')));
    EXPECT_EQ(window->HScroll1->value(), 9);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#9 / 9"));
    EXPECT_EQ(window->Text3[1]->text(), nine.last());
    EXPECT_EQ(window->Text3[0]->text(), QStringLiteral("540 sec   [00d 00:09:00]"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("9"));
    EXPECT_EQ(window->MSChart1->markerRow(), 9);

    const QStringList before = uitest::shownTexts(*window);
    window->Text5->setPlainText(QStringLiteral("no frame here"));
    EXPECT_EQ(uitest::shownTexts(*window), before);
    EXPECT_EQ(window->HScroll1->value(), 9);
}

// A paged channel holds about a quarter as many samples as there are frames:
// past its count its box stays empty and says why, and the snapshot holds the
// boxes as shown.
TEST_F(LoadedWindow, ChannelsWithoutASampleAtThePositionShowNothing) {
    window->HScroll1->setValue(121);
    int empty = 0;
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        const QLineEdit* box = window->Text1[ch];
        const int count = telemetry().count(ch);
        if (count >= 121) {
            EXPECT_FALSE(box->text().isEmpty()) << ch;
            continue;
        }
        ++empty;
        EXPECT_TRUE(box->text().isEmpty()) << ch << " shows " << box->text().toStdString();
        EXPECT_EQ(box->toolTip(),
                  QStringLiteral("No sample at #121: this channel holds %1 samples").arg(count))
            << ch;
    }
    EXPECT_EQ(empty, 24) << "the 24 paged channels";
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("121"));

    // Within every count each box shows its channel's own sample again.
    window->HScroll1->setValue(62);
    EXPECT_EQ(window->Text1[2]->text().toStdString(),
              quorvat::valueText(quorvat::ValueFormat::Fixed, telemetry().value(2, 62), "."));
    EXPECT_EQ(window->Text1[2]->toolTip(), window->Text1[2]->text());
}

// The bar spans the selected channel's samples: End and Home reach the last
// and the first, and a channel with fewer samples pulls the position back to
// its newest one.
TEST_F(LoadedWindow, ScrollBarSpansTheSelectedChannel) {
    EXPECT_EQ(window->HScroll1->maximum(), 250);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    window->HScroll1->setFocus();
    QTest::keyClick(window->HScroll1, Qt::Key_End);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#250 / 250"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("250"));

    ASSERT_EQ(telemetry().count(2), 62);
    window->Option1[2]->click();
    EXPECT_EQ(window->HScroll1->maximum(), 62);
    EXPECT_EQ(window->HScroll1->value(), 62);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#62 / 62"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("62"));
    EXPECT_EQ(window->Text3[1]->text(), lines[61]);
    EXPECT_EQ(window->MSChart1->markerRow(), 62);

    QTest::keyClick(window->HScroll1, Qt::Key_Home);
    EXPECT_EQ(window->Text2->text(), QStringLiteral("#1 / 62"));
    EXPECT_EQ(window->Text1[24]->text(), QStringLiteral("1"));
    EXPECT_EQ(window->MSChart1->markerRow(), 1);

    // A channel with no sample still leaves the one position 1.
    Form1 fresh;
    fresh.Option1[7]->click();
    EXPECT_EQ(fresh.HScroll1->maximum(), 1);
}

TEST(Form1Values, LargeValuesShowWhole) {
    // Raw 0xFFFF in every field gives the widest values of each channel.
    std::array<std::uint8_t, 26> bytes;
    bytes.fill(0xFF);
    for (int page = 0; page < 4; ++page) {
        Form1 window;
        bytes[19] = static_cast<std::uint8_t>(page);
        window.Text5->setPlainText(QString::fromStdString(uitest::frameLine(bytes)));
        for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
            const QLineEdit* box = window.Text1[ch];
            EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()),
                      Form1::valueTextRoom(box))
                << ch << " " << box->text().toStdString();
            EXPECT_EQ(box->cursorPosition(), 0);
        }
        // A short value keeps the normal size.
        EXPECT_DOUBLE_EQ(window.Text1[26]->font().pointSizeF(), Form1::ValueFontPoints);
    }
}

// ---------------------------------------------------------------- keyboard

namespace {

class ShownWindow : public LoadedWindow {
  protected:
    void SetUp() override {
        LoadedWindow::SetUp();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
};

}  // namespace

// Tab moves on from the paste box without typing a tab, skips the read-only
// boxes and visits paste box, selectors, "B", "S" and the scroll bar in turn;
// each of them shows that it has the focus.
TEST_F(ShownWindow, TabOrderAndFocusMarks) {
    window->Text5->setFocus(Qt::MouseFocusReason);
    const QString pasted = window->Text5->toPlainText();
    QTest::keyClick(window->Text5, Qt::Key_Tab);
    EXPECT_EQ(window->Text5->toPlainText(), pasted) << "no tab character typed";

    QList<QWidget*> expected;
    for (QRadioButton* selector : window->Option1) expected << selector;
    expected << window->Check1 << window->Command1 << window->HScroll1 << window->Text5;
    QList<QWidget*> visited{QApplication::focusWidget()};
    for (int i = 1; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget();
    }
    ASSERT_EQ(visited.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(visited[i], expected[i])
            << i << ": " << (visited[i] ? visited[i]->objectName().toStdString() : "none");
    }

    // A widget drawn with and without the focus looks different.
    for (QWidget* w : expected) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(w->hasFocus()) << w->objectName().toStdString();
        const QImage focused = w->grab().toImage();
        window->Text3[1]->setFocus(Qt::MouseFocusReason);
        EXPECT_NE(w->grab().toImage(), focused) << w->objectName().toStdString();
    }
}

TEST_F(ShownWindow, MenusOpenFromTheKeyboard) {
    const struct {
        QKeyCombination key;
        const char* name;
    } cases[] = {{QKeyCombination(Qt::Key_F10), "F10"}, {Qt::ALT | Qt::Key_F, "Alt+F"}};
    for (const auto& c : cases) {
        window->HScroll1->setFocus();
        ASSERT_FALSE(window->MnuFile->isVisible());
        QTest::keyClick(window.get(), c.key.key(), c.key.keyboardModifiers());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->MnuFile->isVisible(); }, 10000)) << c.name;
        QTest::keyClick(window->MnuFile, Qt::Key_Escape);
        QTest::keyClick(window->menuBar(), Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->MnuFile->isVisible(); }, 10000))
            << c.name;
    }
}

// An assistive technology's "toggle" of a selector selects the channel as a
// click does.
TEST_F(LoadedWindow, AccessibleToggleSelectsTheChannel) {
    QAccessibleInterface* selector = QAccessible::queryAccessibleInterface(window->Option1[5]);
    ASSERT_NE(selector, nullptr);
    ASSERT_NE(selector->actionInterface(), nullptr);
    ASSERT_TRUE(selector->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::toggleAction()));
    selector->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());

    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Option1[5]->isChecked(); }, 10000));
    EXPECT_EQ(telemetry().SelectedChannel, 5);
    EXPECT_EQ(baseOf(window->Text1[5]), LightYellow);
    EXPECT_EQ(baseOf(window->Text1[26]), White);
    EXPECT_EQ(window->Frame1->title(), QStringLiteral("Solar Panel 2   [C]"));
    EXPECT_EQ(checkedSelectors(*window), 1);
}

TEST_F(LoadedWindow, ToolTipsOnTheSmallControls) {
    for (const QWidget* w :
         {static_cast<QWidget*>(window->Command1), static_cast<QWidget*>(window->Check1),
          static_cast<QWidget*>(window->Text2)}) {
        EXPECT_GT(w->toolTip().size(), 10) << w->objectName().toStdString();
    }
    // The status line's tip is its whole text, also when the box cuts it.
    const QString longStatus =
        QStringLiteral("%1 long message").arg(QString(300, QLatin1Char('x')));
    window->Text4->setText(longStatus);
    EXPECT_EQ(window->Text4->toolTip(), longStatus);
    EXPECT_EQ(window->Text4->text(), longStatus);
}
// ---------------------------------------------------------------- small screens

// The natural window (client area and menu bar at 96 dpi) on a 1280 x 1024
// screen at scale factors 1, 1.5 and 2, below a task bar, and on a tiny area.
TEST(WindowPlacementOnScreens, InsideTheAvailableAreaAndScrollingWhereCut) {
    const QSize natural(817, 701);
    const int bar = 14;
    const QSize frame(16, 40);  // the room kept for the window system's frame
    const struct {
        const char* name;
        QRect available;
        QSize size;
        QPoint topLeft;
    } cases[] = {
        {"scale 1", QRect(0, 0, 1280, 1024), natural, QPoint(223, 141)},
        {"scale 1.5", QRect(0, 0, 853, 683), QSize(817 + bar, 643), QPoint(3, 0)},
        {"scale 2", QRect(0, 0, 640, 512), QSize(624, 472), QPoint(0, 0)},
        {"task bar above", QRect(0, 40, 1280, 984), natural, QPoint(223, 161)},
        {"tiny, offset", QRect(100, 50, 300, 200), QSize(284, 160), QPoint(100, 50)},
    };
    for (const auto& c : cases) {
        const WindowPlacement placed = placeWindow(natural, c.available, bar);
        EXPECT_EQ(placed.size, c.size) << c.name;
        EXPECT_EQ(placed.topLeft, c.topLeft) << c.name;
        EXPECT_TRUE(c.available.contains(QRect(placed.topLeft, placed.size + frame))) << c.name;
    }
}

// The offscreen screen (800 x 800) is narrower than the client area: the
// window fits the screen, its content scrolls, and Tab brings the scroll bar
// into view.
TEST(WindowPlacementOnScreens, WindowFitsTheScreenAndItsContentScrolls) {
    Form1 window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(window.frameGeometry()));
    ASSERT_GT(window.client()->width(), window.width()) << "the test needs a narrow screen";
    EXPECT_EQ(window.minimumSize(), window.maximumSize());

    auto* scroller = qobject_cast<QScrollArea*>(window.centralWidget());
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->widget(), window.client());
    EXPECT_GT(scroller->horizontalScrollBar()->maximum(), 0);

    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    window.Command1->setFocus(Qt::TabFocusReason);
    QTest::keyClick(window.Command1, Qt::Key_Tab);
    ASSERT_TRUE(window.HScroll1->hasFocus());
    const QRect shown = scroller->viewport()->rect();
    const QRect bar(window.HScroll1->mapTo(scroller->viewport(), QPoint(0, 0)),
                    window.HScroll1->size());
    EXPECT_TRUE(shown.contains(bar));
}
