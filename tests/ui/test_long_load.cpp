// A file load long enough to show its progress: the status line, Esc and
// closing the window to cancel it, and the commands refused while it runs.
// The window's delay before showing progress is set to 0, so that a file of a
// few blocks behaves as a long one would, without a clock.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <limits>
#include <vector>

#include "uisupport.h"

using namespace quorvat;

namespace {

// Everything the store holds, for "nothing changed" checks.
std::vector<std::string> storeDump(const quorvat::TelemetryState& t) {
    std::vector<std::string> dump{std::to_string(t.FrameCount), std::to_string(t.SelectedChannel),
                                  t.CurrentLine, t.BusTimeText};
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
        std::string series = std::to_string(t.count(ch));
        for (int i = 1; i <= t.count(ch); ++i)
            series += ' ' + std::to_string(t.value(ch, i)) + '@' + std::to_string(t.time(ch, i)) +
                      ':' + std::string(t.line(ch, i));
        dump.push_back(std::move(series));
    }
    return dump;
}

// What the chart shows: its title, and every bar.
QStringList chartDump(const Form1& window) {
    QStringList dump{window.Frame1->title()};
    for (int row = 1; row <= window.MSChart1->rowCount(); ++row)
        dump << QString::number(window.MSChart1->data(row));
    return dump;
}

QList<QAction*> commands(const Form1& window) {
    return {window.MnuFile->menuAction(),
            window.MenuTextFileOpen,
            window.MenuFileExit,
            window.MnuSettings->menuAction(),
            window.WriteTLMFile,
            window.ExportCsv,
            window.MnuInfo};
}

int enabledCommands(const Form1& window) {
    int n = 0;
    for (const QAction* action : commands(window)) n += action->isEnabled() ? 1 : 0;
    return n;
}

// A window that loaded 250 numbered frames, shows position 7 of channel 5,
// and has a log of three and a half read blocks ready to open.
class LongLoad : public uitest::LoadedWindow {
  protected:
    void SetUp() override {
        LoadedWindow::SetUp();
        longPath = dir.filePath(QStringLiteral("long.log"));
        QFile file(longPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray noise = QByteArray(2000, 'n') + "\r\n";
        for (int k = 1; file.size() < qint64(quorvat::ReadBlockSize) * 7 / 2; ++k)
            file.write(noise + uitest::numberedFrame(k % 500 + 1).c_str() + "\r\n");
        file.close();

        window->show();
        window->Option1[5]->click();
        window->HScroll1->setValue(7);
        window->longLoadDelayMs = 0;
        shown = uitest::shownTexts(*window);
        store = storeDump(telemetry());
        chart = chartDump(*window);
    }

    // Runs `during` once from inside the next load, at its first progress.
    void duringNextLoad(std::function<void()> during) {
        QTimer::singleShot(0, window.get(), [this, during] {
            ran = true;
            during();
        });
    }

    void expectNothingChanged() {
        EXPECT_EQ(uitest::shownTexts(*window), shown);
        EXPECT_EQ(window->Text3[1]->text(), lines[6]);
        EXPECT_EQ(storeDump(telemetry()), store);
        EXPECT_EQ(telemetry().SelectedChannel, 5);
        EXPECT_EQ(chartDump(*window), chart);
        EXPECT_EQ(window->state().InputFileName, path);
        EXPECT_EQ(window->Text4->text(),
                  QStringLiteral("Reading long.log cancelled; the shown values are unchanged"));
    }

    void expectLoadEnded() {
        EXPECT_FALSE(window->loading());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(enabledCommands(*window), commands(*window).size());
        // Input reaches the window again.
        window->Text5->setFocus();
        QTest::keyClicks(window->Text5, QStringLiteral("ab"));
        EXPECT_EQ(window->Text5->toPlainText(), QStringLiteral("ab"));
    }

    QString longPath;
    QStringList shown;
    std::vector<std::string> store;
    QStringList chart;
    bool ran = false;
};

TEST_F(LongLoad, ShowsProgressAndEscCancelsLeavingEverythingAsItWas) {
    QString progressText;
    QString rawLineDuring;
    int enabledDuring = -1;
    duringNextLoad([&] {
        progressText = window->Text4->text();
        rawLineDuring = window->Text3[1]->text();
        enabledDuring = enabledCommands(*window);
        QTest::keyClick(window.get(), Qt::Key_Escape);
    });
    nextFileName = longPath;
    window->MenuTextFileOpen->trigger();

    ASSERT_TRUE(ran);
    // One block of three and a half read.
    EXPECT_EQ(progressText, QStringLiteral("Reading long.log\u2026 28 %"));
    EXPECT_EQ(rawLineDuring, longPath);
    EXPECT_EQ(enabledDuring, 0);
    expectNothingChanged();
    expectLoadEnded();
}

TEST_F(LongLoad, ClosingTheWindowCancelsTheLoad) {
    duringNextLoad([&] { window->close(); });
    EXPECT_FALSE(window->openInputFile(longPath));
    ASSERT_TRUE(ran);
    EXPECT_FALSE(window->isVisible());
    expectNothingChanged();
    expectLoadEnded();
}

TEST_F(LongLoad, CommandsAndInputAreRefusedWhileLoading) {
    const QString other = dir.filePath(QStringLiteral("other.txt"));
    uitest::writeFile(other, uitest::numberedFrames(3));
    window->ExportCsv->setEnabled(false);  // disabled before the load: stays so

    duringNextLoad([&] {
        EXPECT_TRUE(window->loading());
        // A second open: from the menu, directly, or by a drop.
        nextFileName = other;
        window->MenuTextFileOpen->trigger();
        EXPECT_FALSE(window->openInputFile(other));
        EXPECT_FALSE(uitest::dropFile(window.get(), other));
        // Keys and clicks do nothing.
        QTest::keyClicks(window->Text5, QStringLiteral("xyz"));
        QTest::mouseClick(window->Option1[3], Qt::LeftButton);
        EXPECT_TRUE(window->Text5->toPlainText().isEmpty());
        EXPECT_FALSE(window->Option1[3]->isChecked());
        EXPECT_EQ(window->state().InputFileName, longPath);
    });
    nextFileName = longPath;
    window->MenuTextFileOpen->trigger();
    ASSERT_TRUE(ran);

    // The load itself went on to its end.
    EXPECT_EQ(window->state().InputFileName, longPath);
    EXPECT_EQ(telemetry().FrameCount, 1000);
    EXPECT_EQ(telemetry().SelectedChannel, 26);
    EXPECT_TRUE(window->Text4->text().startsWith(QStringLiteral("long.log: 1000 frames decoded")))
        << window->Text4->text().toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->ExportCsv->isEnabled());
    window->ExportCsv->setEnabled(true);
    expectLoadEnded();
}

}  // namespace

TEST_F(LongLoad, ALoadShorterThanTheDelayShowsNoProgress) {
    // A delay no load reaches stands for a load that ends before it.
    window->longLoadDelayMs = std::numeric_limits<int>::max();
    duringNextLoad([] {});
    EXPECT_TRUE(window->openInputFile(longPath));
    // No event ran during the load: nothing was shown and nothing refused.
    EXPECT_FALSE(ran);
    EXPECT_EQ(telemetry().FrameCount, 1000);
    EXPECT_TRUE(window->Text4->text().startsWith(QStringLiteral("long.log: 1000 frames decoded")));
    ASSERT_TRUE(QTest::qWaitFor([this] { return ran; }, 10000));
    expectLoadEnded();
}
