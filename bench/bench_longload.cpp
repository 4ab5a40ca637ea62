// Cost of showing a long load's progress: the window opens one big log (made
// with scripts/make_big_log.py) in rounds, alternating a load that shows its
// progress from the first block on and lets events run, a window load that
// never shows it, and the intake alone with no window. Each variant goes first
// in turn, so that the page cache and the other load on the machine treat all
// three alike. Prints each round, then the median and the least of wall time
// and of processor time (the least and processor time are the figures a busy
// machine disturbs least).
//
// Usage: bench_longload LOG [ROUNDS]   (runs on the offscreen platform unless
// QT_QPA_PLATFORM says otherwise)
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTemporaryDir>
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "form1.h"
#include "intake.h"

using namespace quorvat;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Paints what a load left to paint (the values, the chart, which replots on a
// queued event), outside the timed part, so that no load pays for the one
// before it.
void settle() {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 100) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_longload LOG [ROUNDS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    // Folders of its own, so that the loads leave the user's recent files alone.
    const QTemporaryDir home;
    Form1 window(QCoreApplication::applicationDirPath(),
                 quorvat::UserFolders{home.filePath(QStringLiteral("config")),
                                      home.filePath(QStringLiteral("documents"))});
    window.setMissionArchive(home.filePath(QStringLiteral("mission.sqlite")));
    window.show();
    QApplication::processEvents();
    auto store = std::make_unique<quorvat::TelemetryState>();
    const char* names[] = {"progress shown", "window without progress", "intake alone"};
    // Wall and processor time of every run, per variant.
    std::vector<double> wall[3], cpu[3];

    // One load to warm the page cache.
    quorvat::LoadTelemetryFile(*store, argv[1]);
    // The three variants take turns at going first.
    for (int round = 1; round <= rounds; ++round) {
        for (int turn = 0; turn < 3; ++turn) {
            const int variant = (round + turn) % 3;
            if (variant < 2) window.longLoadDelayMs = variant == 0 ? 0 : INT_MAX;
            QElapsedTimer clock;
            clock.start();
            const std::clock_t cpuStart = std::clock();
            const bool ok = variant < 2 ? window.openInputFile(path)
                                        : quorvat::LoadTelemetryFile(*store, argv[1]).ok();
            cpu[variant].push_back(1000.0 * (std::clock() - cpuStart) / CLOCKS_PER_SEC);
            wall[variant].push_back(clock.nsecsElapsed() / 1e6);
            settle();
            if (!ok) {
                std::fprintf(stderr, "load failed: %s\n", qPrintable(window.Text4->text()));
                return 1;
            }
        }
        std::printf("round %d:", round);
        for (int v = 0; v < 3; ++v)
            std::printf("  %s %.0f ms (cpu %.0f)", names[v], wall[v].back(), cpu[v].back());
        std::printf("\n");
    }
    for (auto* times : {wall, cpu}) {
        for (const bool least : {false, true}) {
            const auto pick = [least](const std::vector<double>& v) {
                return least ? *std::min_element(v.begin(), v.end()) : median(v);
            };
            std::printf("%s %s:", least ? "least" : "median", times == wall ? "wall" : "cpu");
            for (int v = 0; v < 3; ++v) {
                std::printf("  %s %.1f ms", names[v], pick(times[v]));
                if (v > 0)
                    std::printf(" (shown %+.1f %%)", (pick(times[0]) / pick(times[v]) - 1) * 100);
            }
            std::printf("\n");
        }
    }
    return 0;
}
