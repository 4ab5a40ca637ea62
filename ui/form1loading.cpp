// The window's file load. The intake reads on the window's thread and calls
// back after every block; a load that has run for longLoadDelayMs shows its
// progress in the status line and from then on lets the event loop run between
// blocks, so that the window repaints and Esc (or closing the window) can stop
// it. While the progress shows, the menus are disabled and an input gate on the
// application swallows every other key, click, wheel turn and drop, so that no
// command runs in the middle of a load. A cancelled load leaves the store,
// every shown value and the remembered file name as they were.
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <algorithm>
#include <utility>

#include "filepath.h"
#include "form1.h"
#include "recentfilesmenu.h"
#include "statusline.h"

namespace quorvat {

namespace {

// How often a long load lets the event loop run: often enough for Esc and
// repaints to feel immediate, seldom enough to cost nothing measurable.
constexpr qint64 EventIntervalMs = 50;

// Swallows user input for the whole application while a load runs, except
// Esc, which it hands to `onEscape`.
class LoadInputGate : public QObject {
  public:
    explicit LoadInputGate(std::function<void()> onEscape) : onEscape_(std::move(onEscape)) {}

  protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        switch (event->type()) {
            case QEvent::KeyPress:
                if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) onEscape_();
                return true;
            case QEvent::ShortcutOverride:
                // Taken here, so that no shortcut fires either.
                event->accept();
                return true;
            case QEvent::KeyRelease:
            case QEvent::Shortcut:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::NonClientAreaMouseButtonPress:
            case QEvent::NonClientAreaMouseButtonRelease:
            case QEvent::NonClientAreaMouseButtonDblClick:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::DragEnter:
            case QEvent::DragMove:
            case QEvent::Drop:
            case QEvent::InputMethod:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
                return true;
            default:
                return false;
        }
    }

  private:
    std::function<void()> onEscape_;
};

// Every action of the menu bar, of its menus and their submenus, and of the
// window itself.
QList<QAction*> commandActions(QWidget* window, QMenuBar* bar) {
    QList<QAction*> all = window->actions();
    QList<QAction*> pending = bar->actions();
    while (!pending.isEmpty()) {
        QAction* action = pending.takeFirst();
        all << action;
        if (QMenu* menu = action->menu()) pending << menu->actions();
    }
    return all;
}

}  // namespace

bool Form1::openInputFile(const QString& fileName) {
    return openFile(fileName, {}).ok();
}

quorvat::LoadResult Form1::openFile(const QString& fileName,
                                    const quorvat::FileLoadOptions& options) {
    quorvat::LoadResult busy;
    busy.error = "Another file is being read.";
    if (load_) return busy;
    if (!fileName.isEmpty()) stopFollowing();
    const QString previous = state_->InputFileName;
    state_->InputFileName = fileName;
    InitChannelLabels();
    if (fileName.isEmpty()) {
        quorvat::LoadResult none;
        none.error = "No file was chosen.";
        return none;
    }
    state_->LastOpenFolder = QFileInfo(fileName).absolutePath();
    const quorvat::LoadResult result = loadFile(fileName, options);
    if (result.cancelled) state_->InputFileName = previous;
    if (result.ok()) {
        // A followed log is kept once following has started.
        if (!options.following) keepInMissionArchive(fileName);
        recentFiles_.add(QFileInfo(fileName).absoluteFilePath());
        recentMenu_->fill();
    }
    return result;
}

quorvat::LoadResult Form1::loadFile(const QString& path, const quorvat::FileLoadOptions& options) {
    const QString shownLine = Text3[1]->text();
    const QString name = QFileInfo(path).fileName();
    load_.emplace();
    load_->name = name;
    load_->clock.start();
    const quorvat::LoadResult result =
        quorvat::LoadTelemetryFile(state_->telemetry, quorvat::filesystemPath(path), this, options);
    endLoadProgress();
    load_.reset();
    endBusy();
    // A load that was cancelled, or that opened a file it could not read to its
    // end, changes nothing shown.
    if (!result.ok()) {
        Text3[1]->setText(shownLine);
        Text3[1]->setCursorPosition(0);
    } else {
        state_->LoadedFile = path;
        state_->LoadedText.clear();
        state_->loadedFromText = false;
    }
    if (result.cancelled) {
        showStatus(loadCancelledText(name));
    } else {
        // The reason of a failed open names the file itself.
        showStatus(result.ok() ? withLimitsStatus(loadStatusText(name, result), result)
                               : QString::fromLocal8Bit(result.error));
    }
    return result;
}

void Form1::progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) {
    if (!load_) return;
    RunningLoad& load = *load_;
    const qint64 now = load.clock.elapsed();
    const bool starting = !load.inputGate;
    if (starting) {
        if (now < longLoadDelayMs) return;
        showLoadProgress();
    }
    // The status line changes only when it can be painted: laying out its
    // text on every block would cost more than the rest of the progress.
    if (!starting && now - load.eventsAt < EventIntervalMs) return;
    // Percent of a file of known size, else MiB read so far.
    const std::int64_t shown =
        bytesTotal > 0
            ? static_cast<std::int64_t>(std::min<std::uint64_t>(bytesRead * 100 / bytesTotal, 100))
            : static_cast<std::int64_t>(bytesRead >> 20);
    if (shown != load.shown) {
        load.shown = shown;
        showStatus(loadProgressText(load.name, shown, bytesTotal > 0));
    }
    QCoreApplication::processEvents();
    // The events may have closed the window; load_ is still there (it ends
    // only when the intake returns), only marked cancelled.
    load.eventsAt = load.clock.elapsed();
}

bool Form1::cancelRequested() {
    return load_ && load_->cancel;
}

void Form1::cancelLoad() {
    if (load_) load_->cancel = true;
}

void Form1::showLoadProgress() {
    RunningLoad& load = *load_;
    for (QAction* action : commandActions(this, menuBar())) {
        if (!action->isEnabled()) continue;
        action->setEnabled(false);
        load.disabled << action;
    }
    load.inputGate = std::make_unique<LoadInputGate>([this] { cancelLoad(); });
    qApp->installEventFilter(load.inputGate.get());
}

void Form1::endLoadProgress() {
    if (!load_ || !load_->inputGate) return;
    qApp->removeEventFilter(load_->inputGate.get());
    load_->inputGate.reset();
    for (const QPointer<QAction>& action : std::as_const(load_->disabled)) {
        if (action) action->setEnabled(true);
    }
    load_->disabled.clear();
}

}  // namespace quorvat
