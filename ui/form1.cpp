// The main window's start-up and the handlers of its controls: the open
// command (dialog and dropped files), the paste box, channel selection and the
// frame browser, the chart's wiring, the About dialog and closing.
#include "form1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QUrl>
#include <algorithm>

#include "config.h"
#include "converter.h"
#include "decoder.h"
#include "followsession.h"
#include "heldframes.h"
#include "info.h"
#include "missionhub.h"
#include "recentfilesmenu.h"
#include "statusline.h"
#include "valuetext.h"
#include "viewsetting.h"
#include "windowstyle.h"

namespace quorvat {

using namespace windowstyle;

namespace {

// The local file named by a drag's data, or an empty text.
QString droppedFileName(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

Form1::Form1(QWidget* parent) : Form1(QCoreApplication::applicationDirPath(), parent) {}

Form1::Form1(const QString& programFolder, QWidget* parent)
    : Form1(programFolder, quorvat::standardUserFolders(), parent) {}

Form1::Form1(const QString& programFolder, const quorvat::UserFolders& userFolders, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      state_(std::make_unique<WindowState>()),
      programFolder_(QDir::toNativeSeparators(programFolder)),
      configFolder_(quorvat::configFolder(programFolder_, userFolders)),
      outputFolder_(quorvat::outputFolder(programFolder_, userFolders)),
      settingsPath_(
          userFolders.config.isEmpty()
              ? QString()
              : QDir(userFolders.config).filePath(QLatin1String(quorvat::SettingsFileName))),
      recentFiles_(settingsPath_) {
    mission_ = new MissionHub(this);
    mission_->loadFrames = [this](const MissionFrames& frames) { return loadFrames(frames); };
    connect(mission_, &MissionHub::imported, this, &Form1::missionImported);
    connect(mission_, &MissionHub::arrived, this, &Form1::missionArrivalsKept);
    connect(mission_, &MissionHub::shared, this, &Form1::missionShared);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        pixelsPerTwip_ = screen->logicalDotsPerInch() / 1440.0;
    }
    openFileNameProvider = [this] {
        return QFileDialog::getOpenFileName(this, QString(), state_->LastOpenFolder,
                                            openDialogFilter());
    };
    followFileNameProvider = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Follow Log File"),
                                            state_->LastOpenFolder, followDialogFilter());
    };
    saveCsvFileNameProvider = [this] {
        const QString input = state_->InputFileName;
        const QString suggested =
            input.isEmpty() ? QDir(outputFolder_).filePath(QStringLiteral("quorvat.csv"))
                            : QFileInfo(input).dir().filePath(QFileInfo(input).completeBaseName() +
                                                              QStringLiteral(".csv"));
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                            QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    };
    showInformation = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text);
    };
    setConverterLauncher(
        new quorvat::ConverterLauncher(quorvat::converterFolders(programFolder_), true));
    view_ = quorvat::readBrowseView(settingsPath_);
    buildWindow();
    status_ = std::make_unique<StatusLine>(Text4);
    connectChart();
    client_->installEventFilter(this);
    HScroll1->installEventFilter(this);
    Text5->viewport()->installEventFilter(this);

    // Start-up.
    InitChannelLabels();
    state_->ImagePath = outputFolder_ + QDir::separator();
    state_->ConfigPath = quorvat::configPath(configFolder_);
    readConfiguration();
    const QString derived = readDerived();
    const QString limits = readLimits();
    watchDerived();
    // Said only where there is something to say, after what conf.ini said.
    if (!limits.isEmpty() || !derived.isEmpty())
        showStatus(limits.isEmpty() || derived.isEmpty() ? limits + derived
                                                         : withNote(limits, derived));
    preparePicture2();
    Text2->setText(QString());
}

Form1::~Form1() = default;

void Form1::connectChart() {
    // A click on a bar or point shows that position like the scroll bar does.
    // A derived channel's rows are frames, which are the positions of the
    // frame clock channel by sample position too.
    connect(MSChart1, &ChartAdapter::rowClicked, HScroll1, &QScrollBar::setValue);
    MSChart1->setToolTipProvider([this](int row) {
        const quorvat::TelemetryState& telemetry = state_->telemetry;
        if (plottedDerived_) return derivedChartTip(row);
        const int ch = telemetry.SelectedChannel;
        // By frame a row is a frame, holding the sample it carried.
        const bool byFrame = view_ == quorvat::BrowseView::ByFrame;
        const int index = byFrame ? telemetry.sampleAtFrame(ch, row) : row;
        const int carrier = telemetry.carrier(ch, index);
        const quorvat::FrameBusTime* frame = telemetry.frame(carrier);
        const std::string time = frame == nullptr
                                     ? quorvat::FormatBusTime(telemetry.time(ch, index))
                                 : frame->busTimeFault != quorvat::FieldFault::None
                                     ? std::string(quorvat::UnknownBusTimeText)
                                     : quorvat::FormatBusTime(frame->busTime);
        const double value = telemetry.value(ch, index);
        QString tip = QStringLiteral("%1 %2\n%3\n%4")
                          .arg(byFrame ? QStringLiteral("Frame") : QStringLiteral("Sample"),
                               QString::number(row), fromUtf8(time),
                               fromUtf8(quorvat::valueText(quorvat::ChannelTable[ch].format, value,
                                                           decimalSeparator())));
        const quorvat::LimitCheck check = state_->limits.check(ch, value);
        if (!check.within())
            tip += QLatin1Char('\n') +
                   fromUtf8(quorvat::limitDescription(ch, check, decimalSeparator()));
        return tip;
    });
}

std::string Form1::decimalSeparator() const {
    return QLocale().decimalPoint().toStdString();
}

void Form1::InitChannelLabels() {
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        Option1[i]->setText(fromUtf8(quorvat::ChannelTable[i].name));
    }
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        const std::string_view unit = quorvat::ChannelTable[i].unit;
        if (!unit.empty()) Label2[i]->setText(fromUtf8(unit));
    }
}

void Form1::Option1_Click(int index) {
    quorvat::TelemetryState& telemetry = state_->telemetry;
    telemetry.SelectedChannel = static_cast<std::int16_t>(index);
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        setBaseColor(Text1[i], ValueBoxColor);
        if (i != index) Option1[i]->setChecked(false);
    }
    setBaseColor(Text1[index], SelectedValueBoxColor);
    // The scroll bar spans the view's positions (the selected channel's
    // samples, or every frame), so that a drag, End and Home reach the first
    // and the last. A position beyond the new end moves to the last one and is
    // shown, so that the boxes never keep the values of a position the bar no
    // longer offers.
    const int before = HScroll1->value();
    {
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setMaximum(std::max(1, positionCount()));
    }
    showPositionText();
    PlotChannel(index);
    MSChart1->setMarkerRow(HScroll1->value());
    if (HScroll1->value() != before) HScroll1_Change();
}

int Form1::positionCount() const {
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    return quorvat::positionCount(telemetry, view_, telemetry.SelectedChannel);
}

void Form1::setBrowseView(quorvat::BrowseView view) {
    ViewByFrame->setChecked(view == quorvat::BrowseView::ByFrame);
    ViewBySample->setChecked(view == quorvat::BrowseView::BySamplePosition);
    if (view == view_) return;
    view_ = view;
    quorvat::storeBrowseView(settingsPath_, view);
    if (Text2->text().isEmpty()) return;  // nothing shown yet
    {
        const QSignalBlocker quiet(HScroll1);
        HScroll1->setMaximum(std::max(1, positionCount()));
    }
    showPositionText();
    replotChart();
    MSChart1->setMarkerRow(HScroll1->value());
    HScroll1_Change();
}

void Form1::HScroll1_Change() {
    const int p = HScroll1->value();
    if (p <= 0 || positionCount() < p) return;
    showPositionText();
    ShowFrame(p);
}

void Form1::showStatus(const QString& text) {
    status_->show(text);
}

void Form1::showPositionText() {
    Text2->setText(positionText(HScroll1->value(), positionCount()));
}

QString Form1::positionText(int position, int count) {
    return QStringLiteral("#%1 / %2").arg(position).arg(count);
}

void Form1::ShowFrame(int position) {
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    const std::string separator = decimalSeparator();
    const quorvat::ShownPosition shown = quorvat::shownAt(telemetry, view_, position);
    shownFrame_ = shown.frame;
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        const quorvat::ShownValue& sample = shown.values[i];
        snapshotNotes_[i] = fromUtf8(quorvat::snapshotNote(sample));
        if (sample.index == 0) {
            showValue(Text1[i], QString());
            showLimitState(i, {}, QString(), separator);
            Text1[i]->setToolTip(fromUtf8(sample.note));
            continue;
        }
        const double value = telemetry.value(i, sample.index);
        const quorvat::LimitCheck check = state_->limits.check(i, value);
        const QString text =
            fromUtf8(quorvat::valueText(quorvat::ChannelTable[i].format, value, separator));
        showValue(Text1[i], text, check.level == quorvat::LimitLevel::Red);
        // A value the shown frame did not carry is muted, and says whose it is.
        showLimitState(i, check, text, separator,
                       sample.earlier ? fromUtf8(sample.note) : QString());
    }
    Text3[0]->setText(fromUtf8(shown.busTime));
    const quorvat::FrameBusTime* record = telemetry.frame(shown.frame);
    Text3[0]->setToolTip(record != nullptr && record->receivedMs
                             ? QStringLiteral("Received ") + utcSecondsText(*record->receivedMs)
                             : QString());
    Text3[1]->setText(fromUtf8(shown.line));
    Text3[1]->setCursorPosition(0);
    MSChart1->setMarkerRow(position);
    showDerivedValues(shown.frame);
}

// Shows a value whole: a text wider than its box is set in a smaller font
// rather than scrolled, since a number with its first digits hidden reads as
// another number.
void Form1::showValue(QLineEdit* box, const QString& text, bool bold) {
    // The same text in the same weight keeps the size it was fitted to.
    if (box->text() != text || box->font().bold() != bold) {
        QFont font = box->font();
        font.setBold(bold);
        const int room = valueTextRoom(box);
        for (double size = ValueFontPoints; size >= MinValueFontPoints; size -= 0.25) {
            font.setPointSizeF(size);
            if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
        }
        box->setFont(font);
        box->setText(text);
    }
    box->setCursorPosition(0);
    box->setToolTip(text);
}

int Form1::valueTextRoom(const QLineEdit* box) {
    const QMargins margins = box->textMargins();
    // The frame and the line edit's own inner margin take 3 pixels a side.
    return box->width() - margins.left() - margins.right() - 6;
}

void Form1::PlotChannel(int ch) {
    plottedDerived_.reset();
    Frame1->setTitle(Option1[ch]->text() + QLatin1Char('[') + Label2[ch]->text() +
                     QLatin1Char(']'));
    plotChannelSeries(*MSChart1, state_->telemetry, ch, Check1->isChecked(),
                      state_->limits.channels[ch], view_);
}

void Form1::MenuTextFileOpen_Click() {
    openInputFile(openFileNameProvider());
}

void Form1::openRecentFile(const QString& fileName) {
    if (QFileInfo(fileName).isFile()) {
        openInputFile(fileName);
        return;
    }
    recentFiles_.remove(fileName);
    recentMenu_->fill();
    showStatus(recentFileGoneText(fileName));
}

QString Form1::openDialogFilter() {
    // "*" and not "*.*", which on most systems hides the names without a dot.
    return QStringLiteral("Text Files (*.txt);;All Files (*)");
}

void Form1::Text5_Change() {
    const QByteArray text = Text5->toPlainText().toUtf8();
    const std::string_view pasted(text.constData(), text.size());
    // A change that holds no frame line (a stray keystroke) leaves a followed
    // log followed; one that holds frames ends following.
    QString followed;
    if (follow_) {
        followed = follow_->fileName();
        if (pasted.find(quorvat::FrameMarker) == std::string_view::npos) {
            showStatus(pasteKeepsFollowingText(followed));
            return;
        }
        stopFollowing();
    }
    const quorvat::LoadResult result = quorvat::LoadTelemetryText(state_->telemetry, pasted, this);
    endBusy();
    if (result.ok()) {
        state_->LoadedFile.clear();
        state_->LoadedText = text;
        state_->loadedFromText = true;
    }
    const QString status =
        result.ok()
            ? withLimitsStatus(loadStatusText(QStringLiteral("pasted text"), result), result)
            : QString::fromStdString(result.error);
    showStatus(withFollowingStopped(status, followed));
}

void Form1::loadStarted(std::string_view path) {
    if (!busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    busy_ = true;
    Text3[1]->setText(fromUtf8(path));
    Text3[1]->setCursorPosition(0);
}

void Form1::loadFinished() {
    endBusy();
}

void Form1::endBusy() {
    if (busy_) QApplication::restoreOverrideCursor();
    busy_ = false;
}

void Form1::afterLoad(const quorvat::LoadResult& result) {
    Option1_Click(quorvat::FrameClockChannel);
    HScroll1_Change();
    // A load that found no frame leaves the frames before, and their alarms.
    if (result.framesDecoded > 0) updateAlarms(false);
}

void Form1::MenuFileExit_Click() {
    if (info_ != nullptr) info_->close();
    QCoreApplication::quit();
}

Info* Form1::infoDialog() {
    if (info_ == nullptr) info_ = new Info(this);
    return info_;
}

void Form1::MnuInfo_Click() {
    Info* info = infoDialog();
    info->show();
    info->raise();
    info->activateWindow();
}

void Form1::Check1_Click() {
    replotChart();
}

void Form1::dragEnterEvent(QDragEnterEvent* event) {
    if (!droppedFileName(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void Form1::dropEvent(QDropEvent* event) {
    const QString fileName = droppedFileName(event->mimeData());
    if (fileName.isEmpty()) return;
    event->acceptProposedAction();
    openInputFile(fileName);
}

void Form1::closeEvent(QCloseEvent* event) {
    cancelLoad();
    if (info_ != nullptr) info_->close();
    event->accept();
    QCoreApplication::quit();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == HScroll1 && event->type() == QEvent::KeyPress) {
        // Scroll bars invert their controls so that the wheel feels natural,
        // which also turns the arrow keys round: Left must step back, Right on.
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Left || key == Qt::Key_Right) {
            HScroll1->triggerAction(key == Qt::Key_Right ? QAbstractSlider::SliderSingleStepAdd
                                                         : QAbstractSlider::SliderSingleStepSub);
            return true;
        }
    } else if (watched == client_ && event->type() == QEvent::Resize) {
        Picture2->setGeometry(client_->rect());
    } else if (watched == Text5->viewport()) {
        // A file dropped on the paste box loads like a file dropped anywhere
        // else on the window; other drops (text) go into the box.
        switch (event->type()) {
            case QEvent::DragEnter:
            case QEvent::DragMove: {
                auto* drag = static_cast<QDragMoveEvent*>(event);
                if (droppedFileName(drag->mimeData()).isEmpty()) break;
                drag->acceptProposedAction();
                return true;
            }
            case QEvent::Drop: {
                auto* drop = static_cast<QDropEvent*>(event);
                if (droppedFileName(drop->mimeData()).isEmpty()) break;
                dropEvent(drop);
                return true;
            }
            default:
                break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace quorvat
