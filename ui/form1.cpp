// The main window: layout of every control in twips converted to pixels, the
// start-up sequence, the open command (dialog and dropped files), the paste box,
// channel selection and the frame browser, and the window's outputs: the
// configuration read at start-up, the snapshot file, the screenshot with its
// PNG conversion and the CSV export.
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
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>

#include "config.h"
#include "converter.h"
#include "csvexport.h"
#include "info.h"
#include "screenshot.h"
#include "snapshot.h"
#include "valuetext.h"

namespace {

const QColor BackgroundColor(0xF0, 0xF0, 0xF0);
const QColor GroupTextColor(0x40, 0x40, 0x40);
const QColor StatusTextColor(0x80, 0x80, 0x80);
const QColor RawLineColor(0x00, 0x00, 0xFF);
const QColor ValueBoxColor(0xFF, 0xFF, 0xFF);
const QColor SelectedValueBoxColor(0xFF, 0xFF, 0xC0);

// Client area: the extent of the controls plus the left margin on the right
// and below.
constexpr int ClientWidthTwips = 12135 + 120;
constexpr int ClientHeightTwips = 10095 + 120;

QFont sansFont(double points, bool bold = false) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                      QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

QFont monoFont(double points) {
    QFont font;
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Liberation Mono"),
                      QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    font.setPointSizeF(points);
    font.setWeight(QFont::Normal);
    return font;
}

void setColors(QWidget* widget, const QColor& text, const QColor& background) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Button, background);
    widget->setPalette(palette);
}

void setBaseColor(QLineEdit* box, const QColor& color) {
    if (box->palette().color(QPalette::Base) == color) return;
    QPalette palette = box->palette();
    palette.setColor(QPalette::Base, color);
    box->setPalette(palette);
}

// An option button that a click only ever sets, never clears: option buttons in
// different group boxes do not clear each other, so they are not exclusive, yet
// a click on the set one must leave it set.
class SelectorButton : public QRadioButton {
  public:
    using QRadioButton::QRadioButton;

  protected:
    void nextCheckState() override { setChecked(true); }
};

QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The local file named by a drag's data, or an empty text.
QString droppedFileName(const QMimeData* mime) {
    if (mime == nullptr || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) return url.toLocalFile();
    }
    return {};
}

}  // namespace

QString loadStatusText(const QString& source, const quorvat::LoadResult& result) {
    if (result.framesDecoded == 0) {
        QString text = QStringLiteral("%1: no frame lines found; the shown values are unchanged")
                           .arg(source);
        if (!result.notice.empty()) text += QStringLiteral(". ") + fromUtf8(result.notice);
        return text;
    }
    QString text =
        QStringLiteral("%1: %2 %3 decoded")
            .arg(source)
            .arg(result.framesDecoded)
            .arg(result.framesDecoded == 1 ? QStringLiteral("frame") : QStringLiteral("frames"));
    if (result.framesPassedOver > 0) {
        text += QStringLiteral(", %1 more passed over (limit of %2 frames)")
                    .arg(result.framesPassedOver)
                    .arg(quorvat::HistorySize);
    }
    if (result.shortFrameLines > 0) {
        text += QStringLiteral(", %1 short frame %2")
                    .arg(result.shortFrameLines)
                    .arg(result.shortFrameLines == 1 ? QStringLiteral("line")
                                                     : QStringLiteral("lines"));
    }
    if (result.cutFrameLines > 0) {
        text += QStringLiteral(", %1 overlong frame %2 cut at %3 characters")
                    .arg(result.cutFrameLines)
                    .arg(result.cutFrameLines == 1 ? QStringLiteral("line")
                                                   : QStringLiteral("lines"))
                    .arg(quorvat::MaxFrameLineLength);
    }
    return text;
}

Form1::Form1(QWidget* parent) : Form1(QCoreApplication::applicationDirPath(), parent) {}

Form1::Form1(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      state_(std::make_unique<WindowState>()),
      programFolder_(QDir::toNativeSeparators(programFolder)) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        pixelsPerTwip_ = screen->logicalDotsPerInch() / 1440.0;
    }
    openFileNameProvider = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(),
                                            QStringLiteral("Text Files (*.txt);;All Files (*.*)"));
    };
    saveCsvFileNameProvider = [this] {
        const QString input = state_->InputFileName;
        const QString suggested =
            input.isEmpty() ? QDir(programFolder_).filePath(QStringLiteral("quorvat.csv"))
                            : QFileInfo(input).dir().filePath(QFileInfo(input).completeBaseName() +
                                                              QStringLiteral(".csv"));
        return QFileDialog::getSaveFileName(this, QStringLiteral("Export CSV"), suggested,
                                            QStringLiteral("CSV Files (*.csv);;All Files (*)"));
    };
    showInformation = [this](const QString& title, const QString& text) {
        QMessageBox::information(this, title, text);
    };
    setConverterLauncher(new quorvat::ConverterLauncher({programFolder_}, true));

    setWindowTitle(QStringLiteral("Quorvat Telemetry Decoder (Kelvane)"));
    setObjectName(QStringLiteral("Form1"));
    setFont(sansFont(8.25));
    setColors(this, Qt::black, BackgroundColor);
    setAutoFillBackground(true);
    setAcceptDrops(true);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(px(ClientWidthTwips), px(ClientHeightTwips));
    setCentralWidget(client);
    buildMenus();
    buildControls(client);
    buildChannelRows();
    connectChart();
    client->installEventFilter(this);
    HScroll1->installEventFilter(this);
    Text5->viewport()->installEventFilter(this);

    setFixedSize(client->width(), client->height() + menuBar()->sizeHint().height());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }

    // Start-up.
    InitChannelLabels();
    state_->ImagePath = programFolder_ + QDir::separator();
    state_->ConfigPath = quorvat::configPath(programFolder_);
    readConfiguration();
    preparePicture2();
    Text2->setText(QString());
}

Form1::~Form1() = default;

int Form1::px(int twips) const {
    return qRound(twips * pixelsPerTwip_);
}

void Form1::buildMenus() {
    MnuFile = menuBar()->addMenu(QStringLiteral("File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MenuTextFileOpen = MnuFile->addAction(QStringLiteral("Open Text File"));
    MenuTextFileOpen->setObjectName(QStringLiteral("MenuTextFileOpen"));
    MenuTextFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(MenuTextFileOpen, &QAction::triggered, this, &Form1::MenuTextFileOpen_Click);
    MenuFileExit = MnuFile->addAction(QStringLiteral("Exit"));
    MenuFileExit->setObjectName(QStringLiteral("MenuFileExit"));
    MenuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(MenuFileExit, &QAction::triggered, this, &Form1::MenuFileExit_Click);

    MnuSettings = menuBar()->addMenu(QStringLiteral("TLM File"));
    MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    WriteTLMFile = MnuSettings->addAction(QStringLiteral("Write TLM File"));
    WriteTLMFile->setObjectName(QStringLiteral("WriteTLMFile"));
    connect(WriteTLMFile, &QAction::triggered, this, &Form1::WriteTLMFile_Click);
    ExportCsv = MnuSettings->addAction(QStringLiteral("Export CSV\u2026"));
    ExportCsv->setObjectName(QStringLiteral("ExportCsv"));
    connect(ExportCsv, &QAction::triggered, this, &Form1::ExportCsv_Click);

    MnuInfo = menuBar()->addAction(QStringLiteral("Info"));
    MnuInfo->setObjectName(QStringLiteral("MnuInfo"));
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);
}

void Form1::buildControls(QWidget* client) {
    const auto place = [this](QWidget* widget, int left, int top, int width, int height) {
        widget->setGeometry(px(left), px(top), px(width), px(height));
    };
    const QFont boldFont = sansFont(8.25, true);

    Text5 = new QPlainTextEdit(client);
    Text5->setObjectName(QStringLiteral("Text5"));
    place(Text5, 120, 0, 12015, 1695);
    Text5->setFont(monoFont(9));
    Text5->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text5->setWordWrapMode(QTextOption::NoWrap);
    Text5->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text5->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text5->setAccessibleName(QStringLiteral("Paste box"));
    connect(Text5, &QPlainTextEdit::textChanged, this, &Form1::Text5_Change);

    for (int i = 0; i < 2; ++i) {
        Text3[i] = new QLineEdit(client);
        Text3[i]->setObjectName(QStringLiteral("Text3_%1").arg(i));
        Text3[i]->setReadOnly(true);
        Text3[i]->setFont(boldFont);
    }
    place(Text3[1], 120, 1800, 7695, 285);
    setColors(Text3[1], RawLineColor, BackgroundColor);
    Text3[1]->setAccessibleName(QStringLiteral("Raw line"));
    place(Text3[0], 8760, 1800, 3375, 285);
    Text3[0]->setAccessibleName(QStringLiteral("Bus time"));

    Label3 = new QLabel(QStringLiteral("BusTime:"), client);
    Label3->setObjectName(QStringLiteral("Label3"));
    place(Label3, 7920, 1800, 735, 255);
    Label3->setAccessibleName(QStringLiteral("BusTime:"));

    struct GroupPlace {
        QGroupBox** box;
        const char* objectName;
        int left, top, width, height;
    };
    // In the order of quorvat::ChannelGroups.
    const std::array<GroupPlace, 7> groups{{
        {&Frame5, "Frame5", 120, 2160, 2895, 1575},
        {&Frame6, "Frame6", 3120, 2160, 2895, 1575},
        {&Frame2, "Frame2", 120, 3840, 2895, 1575},
        {&Frame3, "Frame3", 3120, 3840, 2895, 1575},
        {&Frame4, "Frame4", 6120, 3840, 3015, 1575},
        {&Frame7, "Frame7", 9240, 3840, 2895, 1575},
        {&Frame8, "Frame8", 6120, 2160, 6015, 1575},
    }};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const GroupPlace& spot = groups[g];
        auto* box = new QGroupBox(fromUtf8(quorvat::ChannelGroups[g].caption), client);
        box->setObjectName(QString::fromLatin1(spot.objectName));
        place(box, spot.left, spot.top, spot.width, spot.height);
        box->setFont(boldFont);
        setColors(box, GroupTextColor, BackgroundColor);
        box->setAccessibleName(box->title());
        *spot.box = box;
        groupBoxes_[g] = box;
    }

    Frame1 = new QGroupBox(client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    place(Frame1, 120, 5520, 12015, 4095);
    Frame1->setFont(boldFont);
    setColors(Frame1, GroupTextColor, BackgroundColor);
    Frame1->setAccessibleName(QStringLiteral("History chart"));

    MSChart1 = new ChartWidget(Frame1);
    MSChart1->setObjectName(QStringLiteral("MSChart1"));
    place(MSChart1, 120, 240, 11775, 3735);
    MSChart1->setFont(sansFont(8.25));
    setColors(MSChart1, Qt::black, BackgroundColor);
    MSChart1->setToolTip(QStringLiteral("graphical value"));
    MSChart1->setAccessibleName(QStringLiteral("graphical value"));

    Check1 = new QCheckBox(QStringLiteral("B"), Frame1);
    Check1->setObjectName(QStringLiteral("Check1"));
    place(Check1, 11400, 3720, 375, 255);
    Check1->setFont(sansFont(8.25));
    setColors(Check1, Qt::black, BackgroundColor);
    // Room for the caption beside the indicator in the narrow box.
    Check1->setStyleSheet(QStringLiteral("QCheckBox { spacing: 2px; }"));
    Check1->setChecked(true);
    Check1->setAccessibleName(QStringLiteral("B"));
    Check1->setAccessibleDescription(QStringLiteral("Bars when ticked, a line otherwise"));
    Check1->raise();
    connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);

    Command1 = new QPushButton(QStringLiteral("S"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    place(Command1, 120, 9720, 495, 255);
    Command1->setAccessibleName(QStringLiteral("S"));
    Command1->setAccessibleDescription(QStringLiteral("Screenshot of the window"));
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    Text4 = new QLineEdit(client);
    Text4->setObjectName(QStringLiteral("Text4"));
    place(Text4, 720, 9720, 9015, 285);
    Text4->setReadOnly(true);
    Text4->setFrame(false);
    setColors(Text4, StatusTextColor, BackgroundColor);
    Text4->setAccessibleName(QStringLiteral("Status line"));

    Text2 = new QLineEdit(client);
    Text2->setObjectName(QStringLiteral("Text2"));
    place(Text2, 9960, 9720, 975, 285);
    Text2->setReadOnly(true);
    Text2->setFrame(false);
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text2->setAccessibleName(QStringLiteral("Position and count"));

    HScroll1 = new QScrollBar(Qt::Horizontal, client);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    place(HScroll1, 11040, 9720, 1095, 375);
    HScroll1->setRange(1, 32767);
    HScroll1->setValue(1);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(1);
    HScroll1->setFocusPolicy(Qt::StrongFocus);
    HScroll1->setAccessibleName(QStringLiteral("Sample position"));
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);

    Picture2 = new QLabel(client);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setAccessibleName(QStringLiteral("Capture buffer"));
    Picture2->hide();
}

void Form1::buildChannelRows() {
    struct RowPlace {
        int top;
        int selectorLeft, selectorWidth;
        int valueLeft;
        int unitLeft, unitTop;
        bool unitRight;
    };
    const auto rowPlace = [](int ch) -> RowPlace {
        if (ch < quorvat::FirstPerFrameChannel) {
            const int top = 360 + 240 * (ch % 4);
            if (ch / 4 == 4) return {top, 120, 1695, 1800, 2520, top, true};  // "Health 2"
            return {top, 120, 1575, 1680, 2400, top, false};
        }
        switch (ch) {
            // Left column of "Counters"; the unit labels of 24 and 26 lie below
            // the group's visible area.
            case 24:
                return {360, 120, 1695, 1800, 2520, 1680, false};
            case 25:
                return {600, 120, 1695, 1800, 2520, 600, false};
            case 26:
                return {1080, 120, 1695, 1800, 2520, 1920, false};
            default:  // 27 to 29, right column
            {
                const int top = 360 + 240 * (ch - 27);
                return {top, 3240, 1575, 4800, 5520, top, false};
            }
        }
    };

    const QFont rowFont = sansFont(8.25);
    for (std::size_t g = 0; g < quorvat::ChannelGroups.size(); ++g) {
        const quorvat::GroupInfo& group = quorvat::ChannelGroups[g];
        QGroupBox* box = groupBoxes_[g];
        const QString groupCaption = fromUtf8(group.caption);
        for (int ch = group.firstChannel; ch < group.firstChannel + group.channelCount; ++ch) {
            const RowPlace spot = rowPlace(ch);
            const QString name = fromUtf8(quorvat::trimmedName(ch));

            auto* selector = new SelectorButton(box);
            selector->setObjectName(QStringLiteral("Option1_%1").arg(ch));
            selector->setAutoExclusive(false);
            selector->setGeometry(px(spot.selectorLeft), px(spot.top), px(spot.selectorWidth),
                                  px(255));
            selector->setFont(rowFont);
            setColors(selector, Qt::black, BackgroundColor);
            selector->setAccessibleName(name);
            selector->setAccessibleDescription(groupCaption);
            connect(selector, &QRadioButton::clicked, this, [this, ch] { Option1_Click(ch); });
            Option1[ch] = selector;

            auto* valueBox = new QLineEdit(box);
            valueBox->setObjectName(QStringLiteral("Text1_%1").arg(ch));
            valueBox->setReadOnly(true);
            valueBox->setGeometry(px(spot.valueLeft), px(spot.top), px(615), px(285));
            valueBox->setFont(rowFont);
            setColors(valueBox, Qt::black, BackgroundColor);
            valueBox->setAccessibleName(QStringLiteral("%1: %2 value").arg(groupCaption, name));
            Text1[ch] = valueBox;

            auto* unitLabel = new QLabel(box);
            unitLabel->setObjectName(QStringLiteral("Label2_%1").arg(ch));
            // A left-aligned unit may use the room up to the box's edge, so that
            // "µRad" is not clipped in a font wider than the original one.
            const int unitWidth =
                spot.unitRight ? px(375)
                               : std::max(px(375), box->width() - px(spot.unitLeft) - px(45));
            unitLabel->setGeometry(px(spot.unitLeft), px(spot.unitTop), unitWidth, px(255));
            unitLabel->setFont(rowFont);
            setColors(unitLabel, Qt::black, BackgroundColor);
            unitLabel->setAlignment(spot.unitRight ? (Qt::AlignRight | Qt::AlignTop)
                                                   : (Qt::AlignLeft | Qt::AlignTop));
            unitLabel->setAccessibleName(QStringLiteral("%1: %2 unit").arg(groupCaption, name));
            Label2[ch] = unitLabel;
        }
    }

    // The nearest available sans is wider than the original one: the selectors
    // take the largest size, at most 8.25 pt, at which every name (its
    // trailing blanks aside) fits beside its indicator.
    QRadioButton probe;
    QFont selectorFont = rowFont;
    const auto allFit = [&] {
        probe.setFont(selectorFont);
        for (int ch = 0; ch < quorvat::ChannelCount; ++ch) {
            probe.setText(fromUtf8(quorvat::trimmedName(ch)));
            if (probe.sizeHint().width() > Option1[ch]->width()) return false;
        }
        return true;
    };
    while (!allFit() && selectorFont.pointSizeF() > 6.0) {
        selectorFont.setPointSizeF(selectorFont.pointSizeF() - 0.25);
    }
    for (QRadioButton* selector : Option1) selector->setFont(selectorFont);
}

void Form1::preparePicture2() {
    const QWidget* client = centralWidget();
    Picture2->hide();
    Picture2->setScaledContents(false);
    Picture2->setGeometry(client->rect());
    QPixmap buffer(client->size());
    buffer.fill(BackgroundColor);
    Picture2->setPixmap(buffer);
}

void Form1::readConfiguration() {
    const quorvat::ConfigSettings settings = quorvat::readConfigFile(state_->ConfigPath);
    if (settings.imagePath) state_->ImagePath = *settings.imagePath;
    if (settings.showScreenshotButton) Command1->setVisible(*settings.showScreenshotButton);
}

void Form1::setConverterLauncher(quorvat::ConverterLauncher* launcher) {
    delete converter_;
    converter_ = launcher;
    if (converter_ == nullptr) return;
    converter_->setParent(this);
    connect(converter_, &quorvat::ConverterLauncher::converted, this, [this](const QString& png) {
        Text4->setText(QDir::toNativeSeparators(png) + QStringLiteral(" converted and saved"));
        Text4->setCursorPosition(0);
    });
    connect(converter_, &quorvat::ConverterLauncher::failed, this, [this](const QString& reason) {
        Text4->setText(QStringLiteral("PNG conversion failed: ") + reason);
        Text4->setCursorPosition(0);
    });
    connect(converter_, &quorvat::ConverterLauncher::notFound, this, [this] {
        showInformation(QStringLiteral("Error"), QStringLiteral("nconvert.exe not found"));
    });
}

void Form1::connectChart() {
#ifdef QUORVAT_HAVE_CHART
    // A click on a bar or point shows that position like the scroll bar does.
    connect(MSChart1, &ChartAdapter::rowClicked, HScroll1, &QScrollBar::setValue);
    MSChart1->setToolTipProvider([this](int row) {
        const quorvat::TelemetryState& telemetry = state_->telemetry;
        const int ch = telemetry.SelectedChannel;
        return QStringLiteral("Sample %1\n%2\n%3")
            .arg(QString::number(row), fromUtf8(quorvat::FormatBusTime(telemetry.time(ch, row))),
                 fromUtf8(quorvat::valueText(quorvat::ChannelTable[ch].format,
                                             telemetry.value(ch, row), decimalSeparator())));
    });
#endif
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
    Text2->setText(QStringLiteral("#%1 / %2").arg(HScroll1->value()).arg(telemetry.count(index)));
    PlotChannel(index);
}

void Form1::HScroll1_Change() {
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    const int p = HScroll1->value();
    const int count = telemetry.count(telemetry.SelectedChannel);
    if (p <= 0 || count < p) return;
    Text2->setText(QStringLiteral("#%1 / %2").arg(p).arg(count));
    ShowFrame(p);
}

void Form1::ShowFrame(int position) {
    const quorvat::TelemetryState& telemetry = state_->telemetry;
    const std::string separator = decimalSeparator();
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        const std::string text = quorvat::valueText(quorvat::ChannelTable[i].format,
                                                    telemetry.value(i, position), separator);
        showValue(Text1[i], fromUtf8(text));
    }
    constexpr int timeChannel = 26;
    Text3[0]->setText(fromUtf8(quorvat::busTimeLine(telemetry.time(timeChannel, position))));
    Text3[1]->setText(fromUtf8(telemetry.line(timeChannel, position)));
    Text3[1]->setCursorPosition(0);
}

// Shows a value whole: a text wider than its box is set in a smaller font
// rather than scrolled, since a number with its first digits hidden reads as
// another number.
void Form1::showValue(QLineEdit* box, const QString& text) {
    QFont font = box->font();
    const int room = valueTextRoom(box);
    for (double size = ValueFontPoints; size >= MinValueFontPoints; size -= 0.25) {
        font.setPointSizeF(size);
        if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
    }
    box->setFont(font);
    box->setText(text);
    box->setCursorPosition(0);
    box->setToolTip(text);
}

int Form1::valueTextRoom(const QLineEdit* box) {
    const QMargins margins = box->textMargins();
    // The frame and the line edit's own inner margin take 3 pixels a side.
    return box->width() - margins.left() - margins.right() - 6;
}

void Form1::PlotChannel(int ch) {
    Frame1->setTitle(Option1[ch]->text() + QLatin1Char('[') + Label2[ch]->text() +
                     QLatin1Char(']'));
#ifdef QUORVAT_HAVE_CHART
    plotChannelSeries(*MSChart1, state_->telemetry, ch, Check1->isChecked());
#endif
}

void Form1::MenuTextFileOpen_Click() {
    openInputFile(openFileNameProvider());
}

void Form1::openInputFile(const QString& fileName) {
    state_->InputFileName = fileName;
    InitChannelLabels();
    if (!fileName.isEmpty()) loadFile(fileName);
}

void Form1::loadFile(const QString& path) {
    const QString shownLine = Text3[1]->text();
    const quorvat::LoadResult result =
        quorvat::LoadTelemetryFile(state_->telemetry, QFile::encodeName(path).toStdString(), this);
    endBusy();
    // A file that opened but could not be read to its end changes nothing shown.
    if (!result.ok()) Text3[1]->setText(shownLine);
    // The reason of a failed open names the file itself.
    Text4->setText(result.ok() ? loadStatusText(QFileInfo(path).fileName(), result)
                               : QString::fromLocal8Bit(result.error));
    Text4->setCursorPosition(0);
}

void Form1::Text5_Change() {
    const QByteArray text = Text5->toPlainText().toUtf8();
    const quorvat::LoadResult result = quorvat::LoadTelemetryText(
        state_->telemetry, std::string_view(text.constData(), text.size()), this);
    endBusy();
    Text4->setText(result.ok() ? loadStatusText(QStringLiteral("pasted text"), result)
                               : QString::fromStdString(result.error));
    Text4->setCursorPosition(0);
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

void Form1::afterLoad(const quorvat::LoadResult& /*result*/) {
    Option1_Click(26);
    HScroll1_Change();
}

void Form1::MenuFileExit_Click() {
    if (info_ != nullptr) info_->close();
    QCoreApplication::quit();
}

void Form1::WriteTLMFile_Click() {
    quorvat::SnapshotContent content;
    content.rawLine = Text3[1]->text();
    content.busTime = Text3[0]->text();
    for (int i = 0; i < quorvat::ChannelCount; ++i) {
        content.rows[i] = {Option1[i]->text(), Text1[i]->text(), Label2[i]->text()};
    }
    const QString path = quorvat::snapshotPath(programFolder_);
    const quorvat::WriteResult result =
        quorvat::writeSnapshot(path, quorvat::snapshotBytes(content));
    Text4->setText(result.ok ? quorvat::snapshotStatusText(state_->telemetry.FrameCount, path)
                             : result.error);
    Text4->setCursorPosition(0);
}

void Form1::Command1_Click() {
    // The client area as it is now, menu bar included, into the capture buffer.
    Picture2->setPixmap(grab());
    const QString path =
        QDir::toNativeSeparators(quorvat::screenshotPath(state_->ImagePath, state_->InputFileName));
    QString error;
    if (!quorvat::saveBitmap(Picture2->pixmap().toImage(), path, &error)) {
        Text4->setText(error);
        Text4->setCursorPosition(0);
        return;
    }
    Text4->setText(path + QStringLiteral(" saved"));
    Text4->setCursorPosition(0);
    if (converter_ != nullptr) converter_->start(path);
}

void Form1::ExportCsv_Click() {
    const QString chosen = saveCsvFileNameProvider();
    if (chosen.isEmpty()) return;
    const QString path = QDir::toNativeSeparators(chosen);
    const quorvat::WriteResult result = quorvat::writeCsvExport(path, state_->telemetry);
    Text4->setText(result.ok ? QStringLiteral("%1 frames exported to %2")
                                   .arg(QString::number(result.frameCount), path)
                             : result.error);
    Text4->setCursorPosition(0);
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
    PlotChannel(state_->telemetry.SelectedChannel);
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
    } else if (watched == centralWidget() && event->type() == QEvent::Resize) {
        Picture2->setGeometry(centralWidget()->rect());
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
