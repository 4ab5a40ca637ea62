// The window following a log: the time from a frame line appended by another
// process to the value boxes showing it, over many appends; then the window's
// CPU time while the followed file does not change. Run it on the platform
// to be measured (e.g. xcb under a display, or offscreen).
// Usage: bench_follow_window [APPENDS] [IDLE_SECONDS] [FRAMES_AT_START] [frame]
// ("frame": by frame rather than by sample position).
#include <sys/resource.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QScrollBar>
#include <QTimer>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "followbench.h"
#include "form1.h"

using namespace quorvat;

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the event loop for `ms` milliseconds, or until `done` holds.
void runEvents(int ms, const std::function<bool()>& done = {}) {
    QEventLoop loop;
    QTimer stop;
    stop.setSingleShot(true);
    QObject::connect(&stop, &QTimer::timeout, &loop, &QEventLoop::quit);
    stop.start(ms);
    if (done) {
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &loop, [&] {
            if (done()) loop.quit();
        });
        check.start(1);
        loop.exec();
        return;
    }
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const followbench::Setup setup = followbench::setUp(argc, argv, "follow-window");
    const int appends = setup.appends;
    const int idleSeconds = setup.idleSeconds;
    const int initial = setup.initial;
    const std::string& path = setup.path;

    // The view is kept in the user's settings: these are the benchmark's own.
    const std::filesystem::path home = setup.dir / "home";
    Form1 window(QCoreApplication::applicationDirPath(),
                 {QString::fromStdString((home / "config").string()),
                  QString::fromStdString((home / "docs").string())});
    const bool byFrame = argc > 4 && std::string(argv[4]) == "frame";
    window.setBrowseView(byFrame ? quorvat::BrowseView::ByFrame
                                 : quorvat::BrowseView::BySamplePosition);
    std::printf("view: %s\n", byFrame ? "by frame" : "by sample position");
    // The followed log goes into a mission archive of the run's own, as the
    // window keeps it by default; the user's archive is left alone.
    window.setMissionArchive(QString::fromStdString((setup.dir / "mission.sqlite").string()));
    window.show();
    if (!window.followInputFile(QString::fromStdString(path))) return 1;
    // At the newest frame: the boxes follow each arrival.
    window.HScroll1->setValue(std::min(initial, quorvat::HistorySize));
    runEvents(200);

    // The moment the box of channel 24 (the frame number) is set to frame k.
    std::vector<std::int64_t> shownAt(static_cast<std::size_t>(appends + initial + 1), 0);
    QObject::connect(window.Text1[24], &QLineEdit::textChanged, [&](const QString& text) {
        const int k = text.toInt();  // channel 24 holds 16 bits: keep the frames below 65536
        if (k > 0 && k < static_cast<int>(shownAt.size())) shownAt[k] = followbench::nowNs();
    });

    std::vector<double> latencies;
    {
        followbench::Appender appender(path);
        for (int i = 0; i < appends; ++i) {
            runEvents(followbench::pauseMs(i));
            const int k = initial + 1 + i;
            const std::int64_t written = appender.append(k);
            runEvents(10000, [&] { return shownAt[k] != 0; });
            if (shownAt[k] == 0) {
                std::fprintf(stderr, "frame %d was not shown\n", k);
                return 1;
            }
            latencies.push_back(double(shownAt[k] - written) / 1e6);
        }
    }
    followbench::report("window, append to value boxes", latencies);

    if (idleSeconds > 0) {
        const double before = processCpuSeconds();
        runEvents(idleSeconds * 1000);
        const double used = processCpuSeconds() - before;
        std::printf("window following an unchanged file: %.3f s CPU in %d s = %.3f %% of a core\n",
                    used, idleSeconds, 100.0 * used / idleSeconds);
    }
    std::filesystem::remove_all(setup.dir);
    return 0;
}
