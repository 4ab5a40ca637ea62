// One keystroke in a paste box holding 1000 frame lines: the whole text is
// decoded again, channel 26 is selected and charted and the shown position is
// refreshed, then the window repaints; once without limits, once with a limit
// on every channel, and once by frame at the newest frame, where every box
// shows a value; and a keystroke that changes the newest frame's page byte.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextCursor>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "decoder.h"
#include "form1.h"

using namespace quorvat;

namespace {

QString frameLines(int n) {
    QStringList lines;
    char digits[3];
    for (int k = 1; k <= n; ++k) {
        std::array<std::uint8_t, 26> b{};
        for (int i = 0; i < 26; ++i) b[i] = static_cast<std::uint8_t>(k * 13 + i * 7);
        b[1] = (60 * k) & 0xFF;
        b[2] = ((60 * k) >> 8) & 0xFF;
        b[3] = 0;
        b[19] = static_cast<std::uint8_t>(k % 4);
        std::string line = "2017-11-24 12:00:00 rx ";
        line += quorvat::FrameMarker;
        for (std::uint8_t byte : b) {
            std::snprintf(digits, sizeof digits, "%02X", byte);
            line += digits;
        }
        lines << QString::fromStdString(line);
    }
    return lines.join(QStringLiteral("\r\n"));
}

// Limits on every channel, set so that the frames of frameLines() pass some of
// them: every value box and the chart have a state to show.
quorvat::LimitsTable fullLimits() {
    quorvat::LimitsTable table;
    for (int ch = 0; ch < quorvat::ChannelCount; ++ch) table.channels[ch] = {10, 20, 200, 230};
    return table;
}

void pasteKeystrokes(benchmark::State& state, bool withLimits,
                     quorvat::BrowseView view = quorvat::BrowseView::BySamplePosition) {
    // The view is kept in the user's settings: these are the benchmark's own.
    const QTemporaryDir home;
    Form1 window(QCoreApplication::applicationDirPath(),
                 {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("docs"))});
    window.setBrowseView(view);
    if (withLimits) window.state().limits = fullLimits();
    window.show();
    window.Text5->setPlainText(frameLines(1000));
    window.Text5->moveCursor(QTextCursor::End);
    if (view == quorvat::BrowseView::ByFrame) window.HScroll1->setValue(1000);
    QApplication::processEvents();
    if (window.state().telemetry.FrameCount != 1000) {
        state.SkipWithError("the paste box did not decode 1000 frames");
        return;
    }
    for (auto _ : state) {
        window.Text5->insertPlainText(QStringLiteral("x"));  // decodes and refreshes
        QApplication::processEvents();                       // paints
        state.PauseTiming();
        window.Text5->textCursor().deletePreviousChar();
        QApplication::processEvents();
        state.ResumeTiming();
    }
    if (window.state().telemetry.FrameCount != 1000) state.SkipWithError("frames lost");
}

// Puts `digit` in place of the low digit of the newest frame's page byte
// (byte 19, the 13th character from the end), as one keystroke over a selection.
void typePageDigit(QPlainTextEdit& box, QChar digit) {
    QTextCursor cursor = box.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 13);
    cursor.movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, 1);
    cursor.insertText(QString(digit));
    box.setTextCursor(cursor);
}

// A keystroke that changes a value: the newest frame's page byte, and with it
// its page and the calibrated values, so that the charted channel 26 and the
// boxes change and the alarms are judged anew.
void BM_PasteBoxKeystrokeChangingValue(benchmark::State& state) {
    const QTemporaryDir home;
    Form1 window(QCoreApplication::applicationDirPath(),
                 {home.filePath(QStringLiteral("config")), home.filePath(QStringLiteral("docs"))});
    window.state().limits = fullLimits();
    window.show();
    window.Text5->setPlainText(frameLines(1000));
    QApplication::processEvents();
    const auto newestPage = [&] {
        const quorvat::TelemetryState& telemetry = window.state().telemetry;
        return telemetry.value(quorvat::FrameClockChannel,
                               telemetry.count(quorvat::FrameClockChannel));
    };
    if (window.state().telemetry.FrameCount != 1000 || newestPage() != 0) {
        state.SkipWithError("the paste box did not decode 1000 frames ending on page 0");
        return;
    }
    for (auto _ : state) {
        typePageDigit(*window.Text5, QLatin1Char('1'));
        QApplication::processEvents();
        state.PauseTiming();
        if (newestPage() != 1) state.SkipWithError("the keystroke did not change the page byte");
        typePageDigit(*window.Text5, QLatin1Char('0'));
        QApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_PasteBoxKeystroke(benchmark::State& state) {
    pasteKeystrokes(state, false);
}
void BM_PasteBoxKeystrokeWithLimits(benchmark::State& state) {
    pasteKeystrokes(state, true);
}
void BM_PasteBoxKeystrokeByFrame(benchmark::State& state) {
    pasteKeystrokes(state, true, quorvat::BrowseView::ByFrame);
}
BENCHMARK(BM_PasteBoxKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.5);
BENCHMARK(BM_PasteBoxKeystrokeWithLimits)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.5);
BENCHMARK(BM_PasteBoxKeystrokeByFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.5);
BENCHMARK(BM_PasteBoxKeystrokeChangingValue)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true)
    ->MinTime(0.5);

}  // namespace
