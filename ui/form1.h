// The main window Form1: the paste box, the 30 channel rows in their seven group
// boxes, the history chart, the position scroll bar, the status line and the
// menus. It owns the session's telemetry store and the paths, wires every
// control to its handler and is the load feedback of both intake roads. The
// window's outputs (configuration at start-up, snapshot file, screenshot with
// its PNG conversion, CSV export) go through the io library.
//
// The class is split by concern: form1layout.cpp builds the controls,
// form1.cpp holds start-up and the handlers, form1loading.cpp the file load
// with its progress and cancel, form1follow.cpp what the window does with a
// followed log, form1outputs.cpp the outputs. Around it, parts with one job
// each: FollowSession reads a followed log, StatusLine writes the status line,
// RecentFilesMenu builds the Recent Files menu; form1derived.cpp shows the
// derived channels, which HeldFramesDerived computes.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "browsemodel.h"
#include "chartadapter.h"
#include "definitions.h"
#include "intake.h"
#include "limitstable.h"
#include "locations.h"
#include "newestframes.h"
#include "recentfiles.h"
#include "shareframesdialog.h"
#include "statusline.h"
#include "telemetry.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSystemTrayIcon;
class QTreeWidget;
class QTreeWidgetItem;

namespace quorvat::derived {
class HeldFramesDerived;
}

namespace quorvat {

class Info;
class FollowSession;
struct FollowedLines;
class RecentFilesMenu;
class MissionHub;
class MissionImporter;
class MissionView;
class AlarmMonitor;
class AlarmsWindow;
class AlarmArchiveLink;
struct MissionFrames;

class ConverterLauncher;
class ConfigFileWatcher;

// Everything the window keeps between events. One per window, so every window
// (and every test) starts from a zeroed store.
struct WindowState {
    quorvat::TelemetryState telemetry;
    QString InputFileName;  // last name returned by the open dialog (or dropped)
    QString ImagePath;      // screenshot folder, ends with the folder separator
    QString ConfigPath;     // the configuration file read at start-up
    // Channel limits from limits.ini, empty without one.
    quorvat::LimitsTable limits;
    // Derived channels from derived.ini, none without one.
    quorvat::derived::DerivedFile derived;

    QString LastOpenFolder;  // the folder of the last file opened, where the open dialog starts

    // The input of the last load that succeeded, which an export decodes again
    // whole: a file, or the pasted text. Neither before the first load.
    QString LoadedFile;
    QByteArray LoadedText;
    bool loadedFromText = false;
};

// Where the window opens: its natural size (client area and menu bar) when
// that fits the available screen area with room for a frame, otherwise cut to
// fit (the content then scrolls), centred and never above or left of the area.
struct WindowPlacement {
    QSize size;
    QPoint topLeft;
};
WindowPlacement placeWindow(QSize natural, QRect available, int scrollBarExtent);

class Form1 : public QMainWindow, public quorvat::LoadFeedback {
    Q_OBJECT

  public:
    // The program's folder is where the program was started from.
    explicit Form1(QWidget* parent = nullptr);
    // A window whose program folder (configuration file, snapshot file, default
    // screenshot folder, converter) is `programFolder`.
    explicit Form1(const QString& programFolder, QWidget* parent = nullptr);
    // The same with the user's folders given rather than taken from the system:
    // the configuration read when none lies beside the program, the recent
    // files, and the outputs of a program whose folder is not the user's.
    Form1(const QString& programFolder, const quorvat::UserFolders& userFolders,
          QWidget* parent = nullptr);
    ~Form1() override;

    const QString& programFolder() const { return programFolder_; }
    // The folder conf.ini is read from (see quorvat::configFolder).
    const QString& configFolder() const { return configFolder_; }
    // The folder of the snapshot file and of screenshots unless conf.ini names
    // another (see quorvat::outputFolder).
    const QString& outputFolder() const { return outputFolder_; }

    WindowState& state() { return *state_; }
    const WindowState& state() const { return *state_; }

    // Converts a length in twips to pixels at the screen's logical resolution.
    int px(int twips) const;

    void InitChannelLabels();
    // The frame browser's view (the View menu), kept between runs. Switching
    // keeps the position, which is a frame by frame and, by sample position,
    // the same number for the per-frame channels; a position the new view
    // cannot show for the selected channel moves to its last one.
    quorvat::BrowseView browseView() const { return view_; }
    void setBrowseView(quorvat::BrowseView view);
    // The positions the scroll bar offers: the selected channel's samples, or
    // by frame every frame held.
    int positionCount() const;
    void Option1_Click(int index);
    void HScroll1_Change();
    void ShowFrame(int position);

    // Point sizes of the value boxes: the normal one, and the smallest a long
    // value may be shrunk to so that it shows whole.
    static constexpr double ValueFontPoints = 8.25;
    static constexpr double MinValueFontPoints = 5.5;
    static int valueTextRoom(const QLineEdit* box);
    void PlotChannel(int ch);

    // The open command from the point where a file name is known: remember it,
    // relabel the rows and load the file when the name is not empty. Returns
    // whether a file was read to its end; a cancelled load puts the previous
    // name back. Does nothing while another load is under way.
    bool openInputFile(const QString& fileName);

    // The follow command from the point where a file name is known: stops
    // following any other file, loads this one as the open command does and
    // then decodes every line appended to it until following stops. With
    // `waitIfMissing`, a file that does not exist yet in a folder that does is
    // waited for. Returns whether the file is followed.
    bool followInputFile(const QString& fileName, bool waitIfMissing = false);
    // Ends following; a last line without a line end is decoded as the open
    // command would. Opening or dropping a file and changing the paste box
    // stop following too.
    void stopFollowing();
    bool following() const { return follow_ != nullptr; }
    // Looks at the followed file now. A file watcher and a timer call it;
    // tests may too.
    void pollFollowedFile();

    // A file load that runs longer than this many milliseconds shows its
    // progress in the status line and can be cancelled with Esc; until it
    // ends, the menus are disabled and other input is refused.
    int longLoadDelayMs = 250;
    bool loading() const { return load_.has_value(); }
    // Asks the file load under way, if any, to stop after its current block.
    void cancelLoad();

    // The logs of "Recent Files", newest first.
    QStringList recentFiles() const { return recentFiles_.files(); }
    // Opens an entry of "Recent Files"; one that no longer exists is said in
    // the status line and dropped from the list.
    void openRecentFile(const QString& fileName);

    // Start-up: applies the configuration file at ConfigPath; the defaults
    // stand without it.
    void readConfiguration();
    // Start-up: reads "limits.ini" from configFolder(), or when there is none
    // there from the program's folder, into the state and returns what the
    // status line says of it: what it holds, or what it ignored. A missing file
    // leaves the limits empty and says nothing. The derived channels are read
    // first: the limits may name them.
    QString readLimits();
    QString limitsPath() const;
    // Start-up: reads "derived.ini", found as limits.ini is, into the state
    // and returns what the status line says of it: how many derived channels
    // it defines, or how many lines it left out and why the first one.
    QString readDerived();
    QString derivedPath() const;
    // derived.ini changed while the window runs: reads it (and limits.ini,
    // which may name its channels) again, and shows the new definitions in
    // the panel, a plotted derived history (by name; gone, the selected
    // channel again), the boxes' limits, the alarms and an open mission
    // view, and what the file now holds in the status line.
    void reloadDerived();
    // Starts telling reloadDerived() of changes to derived.ini.
    void watchDerived();

    // "View", "Derived Values": the panel beside the boxes with every derived
    // channel's value at the frame shown (by sample position, the frame of
    // the shown sample of channel 26). A double-click on one plots it.
    void setDerivedPanelShown(bool shown);
    bool derivedPanelShown() const;
    // Plots derived channel `index`'s values at every frame held in the
    // chart, until a channel is chosen; the chart's rows are then frames.
    void PlotDerived(int index);
    // The derived channel the chart shows, or none when it shows a channel.
    std::optional<int> plottedDerived() const { return plottedDerived_; }

    // The converter the screenshot command starts; the window takes ownership
    // and drops the previous one. By default it looks in the program folder,
    // then on the search path.
    void setConverterLauncher(quorvat::ConverterLauncher* launcher);
    quorvat::ConverterLauncher* converterLauncher() const { return converter_; }

    // The About dialog, created on first use.
    Info* infoDialog();

    // The mission view ("Mission History…", form1mission.cpp), created on
    // first use over the mission the hub opens; nullptr, with
    // the reason in the status line, when it cannot be opened.
    MissionView* openMissionView();
    MissionView* missionView() const;
    // The mission parts: the archive, its importer and the view.
    MissionHub* missionHub() const { return mission_; }
    // The mission archive the window keeps frames in and the mission view
    // shows; the default one until set.
    void setMissionArchive(const QString& path);
    QString missionArchive() const;
    // Whether opened, dropped and followed logs are also imported into the
    // mission archive ("Keep Frames in Mission Archive"; on by default,
    // remembered in the settings file).
    bool keepsFramesInArchive() const;
    void setKeepFramesInArchive(bool keep);
    // Where a followed log's arrivals are shared ("Share Frames…", remembered
    // in the settings file; an empty URL shares nothing).
    ShareSettings sharing() const;
    void setSharing(const ShareSettings& settings);
    // The importer that writes into the archive off the window's thread, once
    // there was something to import.
    MissionImporter* missionImporter() const;
    // The alarms of the frames the window holds (form1alarms.cpp). A red
    // alarm that triggers while following is told to the monitor's notifier:
    // by default a desktop notification where there is a system tray, else
    // the Alarms window raised.
    AlarmMonitor* alarmMonitor() const { return alarms_; }
    // The Alarms window ("View", "Alarms"), made on first use.
    AlarmsWindow* openAlarmsWindow();
    AlarmsWindow* alarmsWindow() const { return alarmsWindow_; }
    AlarmArchiveLink* alarmArchiveLink() const { return alarmLink_; }
    // Selects the channel, or plots a derived channel's history, and shows the
    // frame (the window's frame number).
    void showAlarmFrame(int channel, int frame);

    // The one call by which the mission view reaches this window: loads the
    // frames as a load of a log does and shows the one nearest the moment;
    // why it could not, empty when it did. While a log is followed, following
    // and archiving go on: the window looks back at these frames until
    // backToFollowedLog().
    QString loadFrames(const MissionFrames& frames);
    // Whether the window shows frames from the mission archive while a log is
    // followed.
    bool lookingBack() const { return lookBack_.has_value(); }
    // Shows the followed log's frames again, with the channel, the position
    // (or the newest frame) and the zoom they were left with, and the
    // following status line ("View", "Back to Followed Log").
    void backToFollowedLog();

    // The open dialog's filters: text files first, then every file.
    static QString openDialogFilter();
    // The follow dialog's filters: receiver logs first, then every file.
    static QString followDialogFilter();
    // The fixed-size client area that holds every control (the screenshot's source).
    QWidget* client() const { return client_; }

    // Returns the file chosen in the open dialog, empty on cancel. Replaceable
    // so that tests need no dialog.
    std::function<QString()> openFileNameProvider;
    // Returns the file chosen in the follow dialog, empty on cancel.
    std::function<QString()> followFileNameProvider;
    // The time of day, for the age of followed data. Replaceable for tests.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    // Returns the file name chosen for the CSV export, empty on cancel.
    std::function<QString()> saveCsvFileNameProvider;
    // Shows a message box with the information icon. Replaceable for tests.
    std::function<void(const QString& title, const QString& text)> showInformation;

    // Controls, named as in the window's design.
    QPlainTextEdit* Text5 = nullptr;
    std::array<QLineEdit*, 2> Text3{};
    QLabel* Label3 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QGroupBox* Frame3 = nullptr;
    QGroupBox* Frame4 = nullptr;
    QGroupBox* Frame5 = nullptr;
    QGroupBox* Frame6 = nullptr;
    QGroupBox* Frame7 = nullptr;
    QGroupBox* Frame8 = nullptr;
    std::array<QRadioButton*, quorvat::ChannelCount> Option1{};
    std::array<QLineEdit*, quorvat::ChannelCount> Text1{};
    std::array<QLabel*, quorvat::ChannelCount> Label2{};
    ChartAdapter* MSChart1 = nullptr;
    QCheckBox* Check1 = nullptr;
    QPushButton* Command1 = nullptr;
    QLineEdit* Text4 = nullptr;
    QLineEdit* Text2 = nullptr;
    QScrollBar* HScroll1 = nullptr;
    QLabel* Picture2 = nullptr;  // hidden capture buffer over the client area

    QMenu* MnuFile = nullptr;
    QMenu* MnuSettings = nullptr;
    QMenu* MnuView = nullptr;
    QAction* ViewBySample = nullptr;  // "By Sample Position"
    QAction* ViewByFrame = nullptr;   // "By Frame"
    // "Back to Followed Log", enabled only while looking back during following.
    QAction* ViewBackToFollowed = nullptr;
    QAction* ViewDerived = nullptr;  // "Derived Values", checkable
    // The derived channels' panel: name, value and unit of each.
    QTreeWidget* DerivedList = nullptr;
    QAction* MnuInfo = nullptr;
    QAction* MenuTextFileOpen = nullptr;
    QMenu* MnuRecentFiles = nullptr;
    QAction* MenuFollowLog = nullptr;  // "Follow Log File…", "Stop Following" while following
    QAction* MenuFileExit = nullptr;
    QAction* WriteTLMFile = nullptr;
    QAction* ExportCsv = nullptr;
    QAction* MenuMissionHistory = nullptr;
    QAction* MenuKeepFrames = nullptr;   // "Keep Frames in Mission Archive", checkable
    QAction* MenuAlarms = nullptr;       // "Alarms", in the View menu
    QAction* MenuShareFrames = nullptr;  // "Share Frames…"

  public slots:
    void MenuTextFileOpen_Click();
    void MenuFollowLog_Click();
    void MenuFileExit_Click();
    void WriteTLMFile_Click();
    void ExportCsv_Click();
    void Command1_Click();
    void MnuInfo_Click();
    void Check1_Click();
    void Text5_Change();
    void MenuMissionHistory_Click();

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void loadStarted(std::string_view path) override;
    void loadFinished() override;
    void afterLoad(const quorvat::LoadResult& result) override;
    void progress(std::uint64_t bytesRead, std::uint64_t bytesTotal) override;
    bool cancelRequested() override;

  private:
    // The status line, showing its text from the start.
    void showStatus(const QString& text);
    void showValue(QLineEdit* box, const QString& text, bool bold = false);
    // The position box: the scroll bar's position and the selected channel's sample count.
    void showPositionText();
    static QString positionText(int position, int count);
    // Text colour, tooltip and accessible description of channel ch's value
    // box for a shown value judged `check`; `value` is the shown text.
    // `earlier` says which earlier frame carried the value (muted), or is empty.
    void showLimitState(int ch, const quorvat::LimitCheck& check, const QString& value,
                        const std::string& separator, const QString& earlier = {});
    // A load's status line with the limits at the newest frame, and, the first
    // time, what the limits file held that was ignored.
    QString withLimitsStatus(const QString& loadStatus, const quorvat::LoadResult& result);
    void buildWindow();
    void buildControls(QWidget* client);
    void buildChannelRows();
    void buildDerivedPanel(QWidget* client);
    // Sizes the window to the client area (and the menu bar), cut to fit the
    // screen; `centre` also places it in the middle of the screen.
    void fitToClient(bool centre);
    // The panel's values at frame `frame` of the store (0: none shown).
    void showDerivedValues(int frame);
    // The chart again with what it shows: the selected channel or the plotted
    // derived channel.
    void replotChart();
    // Derived channel `index`'s value judged against its limits.
    quorvat::LimitCheck derivedCheck(int index, double value) const;
    // The chart's hover text at a row (a frame) of a plotted derived channel.
    QString derivedChartTip(int row) const;
    void setKeyboardOrder();
    void buildMenus();
    void buildMissionMenu();
    void buildAlarms();
    // Computes the alarms of the frames held again; `arrived`: frames came
    // while following.
    void updateAlarms(bool arrived);
    // Imports a log that was loaded into the mission archive, when frames are
    // kept there.
    void keepInMissionArchive(const QString& path);
    // Imports the followed log as far as its load read (`offset` bytes) and then
    // the arrivals handed to keepArrivals, when frames are kept.
    void keepFollowedLog(const QString& path, std::uint64_t offset);
    void keepArrivals(const std::shared_ptr<const FollowedLines>& lines);
    void missionImported(const QString& path, qint64 framesNew, const QString& error,
                         bool followed);
    void missionArrivalsKept(qint64 framesNew, const QString& error, bool retrying);
    void missionShared(qint64 sent, qint64 waiting);
    void MenuShareFrames_Click();
    void stopKeepingFollowedLog();
    bool prepareOutputFolder(const QString& folder);
    void preparePicture2();
    quorvat::LoadResult openFile(const QString& fileName, const quorvat::FileLoadOptions& options);
    quorvat::LoadResult loadFile(const QString& path, const quorvat::FileLoadOptions& options = {});
    void reloadFollowedFile(const QString& why);
    // What the user looks at, taken before a followed log changes the store
    // under it: the channel, the position (and whether it is the newest) and
    // the chart's rows on show when zoomed.
    struct LookedAt {
        int channel;
        int position;
        bool atNewest;
        bool zoomed;
        std::pair<double, double> rows;
    };
    LookedAt lookedAt() const;
    // Puts the channel, position and zoom of `before` back on show.
    void showLookedAt(const LookedAt& before);
    // While the window looks back at frames from the mission archive during
    // following: the followed log's frames (which take its arrivals) and the
    // input they came from, what was looked at in them, and what is shown.
    struct LookBack {
        quorvat::TelemetryState followed;
        QString inputFileName;
        QString loadedFile;
        QByteArray loadedText;
        bool loadedFromText = false;
        LookedAt before{};
        int frames = 0;            // frames on show
        QString moment;            // "2026-03-04 01:11:46 UTC"
        std::int64_t arrived = 0;  // frames of the followed log that arrived since
    };
    void appendFollowedFrames(quorvat::TelemetryState& telemetry,
                              const std::shared_ptr<const FollowedLines>& lines,
                              quorvat::NewestFrames& added);
    void takeArrivals(const std::shared_ptr<const FollowedLines>& lines);
    void endFollowing();
    void showFollowStatus();
    void showLoadProgress();
    void endLoadProgress();
    void endBusy();
    void connectChart();
    std::string decimalSeparator() const;

    std::unique_ptr<WindowState> state_;
    quorvat::BrowseView view_ = quorvat::BrowseView::BySamplePosition;
    // What the snapshot adds to each channel's line for the position shown.
    std::array<QString, quorvat::ChannelCount> snapshotNotes_;
    QWidget* client_ = nullptr;
    std::unique_ptr<StatusLine> status_;
    QString programFolder_;  // native separators, no final separator
    QString configFolder_;   // the same
    QString outputFolder_;   // the same
    QString settingsPath_;   // the user's settings file, empty when none is kept
    quorvat::RecentFiles recentFiles_;
    RecentFilesMenu* recentMenu_ = nullptr;
    quorvat::ConverterLauncher* converter_ = nullptr;
    double pixelsPerTwip_ = 96.0 / 1440.0;
    std::array<QGroupBox*, 7> groupBoxes_{};  // in the order of quorvat::ChannelGroups
    Info* info_ = nullptr;
    MissionHub* mission_ = nullptr;
    AlarmMonitor* alarms_ = nullptr;
    AlarmsWindow* alarmsWindow_ = nullptr;
    AlarmArchiveLink* alarmLink_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QString keptStatus_;  // the load status the archive's count will be added to
    bool busy_ = false;
    QString limitsNotice_;   // problems of the limits file, until a load status shows them
    QString derivedNotice_;  // problems of the derived channels' file, the same
    std::unique_ptr<quorvat::derived::HeldFramesDerived> derivedValues_;
    std::optional<int> plottedDerived_;
    ConfigFileWatcher* derivedWatcher_ = nullptr;  // derived.ini in either place
    int shownFrame_ = 0;  // the frame of the position on show, 0 before any

    // The file load under way, while there is one.
    struct RunningLoad {
        // Written out: clang does not see the implicit one of a nested class
        // with member initialisers while the enclosing class is being declared,
        // and std::optional's emplace() then finds none.
        RunningLoad() {}
        QString name;  // the file's name, for the status line
        QElapsedTimer clock;
        qint64 eventsAt = 0;                 // when events were last processed (clock time)
        std::int64_t shown = -1;             // the percentage (or MiB) on show
        bool cancel = false;                 // Esc or closing the window asked to stop
        std::unique_ptr<QObject> inputGate;  // set while the progress shows
        QList<QPointer<QAction>> disabled;   // actions to enable again at the end
    };
    std::optional<RunningLoad> load_;

    // The followed log, while there is one (form1follow.cpp).
    FollowSession* follow_ = nullptr;
    std::int64_t followFramesDropped_ = 0;  // older frames of the followed log no longer held
    bool followShowsEarlier_ = false;       // a fresh load found nothing; earlier values on show
    std::int64_t followFaultyLines_ = 0;    // frame lines with missing or bad digits read
    // Frames of the followed log new to the mission archive since following
    // began, once the importer told; why the last write failed, or empty.
    std::optional<qint64> followArchived_;
    QString followArchiveError_;
    bool followArchiveRetrying_ = false;  // a batch of arrivals failed and is tried again
    QString followShared_;                // "212 shared, 3 waiting" while sharing
    ShareSettings sharing_;               // where arrivals are shared, without a settings file
    std::optional<LookBack> lookBack_;
};

}  // namespace quorvat
