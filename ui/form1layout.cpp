// The window's layout: every control placed in twips converted to pixels, the
// channel rows built from the channel table, the derived channels' panel, the
// menus, and the hidden capture buffer over the client area.
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStyleOptionFocusRect>
#include <QStyleOptionFrame>
#include <QStylePainter>
#include <QTreeWidget>
#include <functional>

#include "form1.h"
#include "recentfilesmenu.h"
#include "windowstyle.h"

namespace quorvat {

using namespace windowstyle;

namespace {

// Client area: the extent of the controls plus the left margin on the right
// and below.
constexpr int ClientWidthTwips = 12135 + 120;
constexpr int ClientHeightTwips = 10095 + 120;
// The derived channels' panel, right of the boxes and the chart; the client
// area widens by its width and a margin while it shows.
constexpr int DerivedPanelTwips = 3600;
constexpr int DerivedPanelTop = 2160;
constexpr int DerivedPanelBottom = 9615;

// An option button that a click only ever sets, never clears: option buttons in
// different group boxes do not clear each other, so they are not exclusive, yet
// a click on the set one must leave it set. Being set other than by a click (an
// assistive technology's "toggle") selects the channel as a click does.
class SelectorButton : public QRadioButton {
  public:
    SelectorButton(QWidget* parent, std::function<void()> select)
        : QRadioButton(parent), select_(std::move(select)) {
        connect(this, &QRadioButton::clicked, this, [this] { select_(); });
        connect(this, &QRadioButton::toggled, this, [this](bool on) {
            if (on && !clicking_) select_();
        });
    }

  protected:
    void nextCheckState() override {
        clicking_ = true;
        setChecked(true);
        clicking_ = false;
    }

  private:
    std::function<void()> select_;
    bool clicking_ = false;
};

// A scroll bar that marks its keyboard focus, which the style leaves unmarked.
class FocusMarkedScrollBar : public QScrollBar {
  public:
    using QScrollBar::QScrollBar;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        if (!hasFocus()) return;
        QStylePainter painter(this);
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = rect().adjusted(1, 1, -1, -1);
        option.backgroundColor = palette().color(QPalette::Window);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
    }
};

// A read-only box whose size hint holds its widest text, where a line edit's
// holds about 17 "x" whatever it shows.
class WidestTextBox : public QLineEdit {
  public:
    WidestTextBox(QString widest, QWidget* parent)
        : QLineEdit(parent), widest_(std::move(widest)) {}

    QSize sizeHint() const override {
        QSize hint = QLineEdit::sizeHint();
        QStyleOptionFrame option;
        initStyleOption(&option);
        // The text, the cursor, the line edit's own margin of 2 on either
        // side, and the margins set around the text.
        const QMargins text = textMargins();
        const QMargins contents = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(widest_) + 1 + 2 * 2 + text.left() +
                          text.right() + contents.left() + contents.right();
        hint.setWidth(
            style()
                ->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, hint.height()), this)
                .width());
        return hint;
    }

  private:
    QString widest_;
};

}  // namespace

void Form1::buildWindow() {
    setWindowTitle(QStringLiteral("Quorvat Telemetry Decoder (Kelvane)"));
    setObjectName(QStringLiteral("Form1"));
    setFont(sansFont(8.25));
    setColors(this, Qt::black, BackgroundColor);
    setAutoFillBackground(true);
    setAcceptDrops(true);

    // The fixed client area sits in a scroll area, which shows scroll bars only
    // where the window had to be made smaller than the client to fit the screen.
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("clientScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setWidgetResizable(false);
    setColors(scroller, Qt::black, BackgroundColor);
    auto* client = new QWidget;
    client_ = client;
    client->setObjectName(QStringLiteral("client"));
    client->setFixedSize(px(ClientWidthTwips), px(ClientHeightTwips));
    client->setAutoFillBackground(true);
    scroller->setWidget(client);
    setCentralWidget(scroller);
    buildMenus();
    buildControls(client);
    buildChannelRows();
    buildDerivedPanel(client);
    setKeyboardOrder();
    fitToClient(true);
}

void Form1::fitToClient(bool centre) {
    const QSize natural(client_->width(), client_->height() + menuBar()->sizeHint().height());
    const QScreen* screen = QGuiApplication::primaryScreen();
    const WindowPlacement placement =
        placeWindow(natural, screen ? screen->availableGeometry() : QRect(QPoint(0, 0), natural),
                    style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, centralWidget()));
    setFixedSize(placement.size);
    if (centre) move(placement.topLeft);
}

void Form1::buildDerivedPanel(QWidget* client) {
    DerivedList = new QTreeWidget(client);
    DerivedList->setObjectName(QStringLiteral("DerivedList"));
    DerivedList->setGeometry(px(ClientWidthTwips), px(DerivedPanelTop), px(DerivedPanelTwips),
                             px(DerivedPanelBottom - DerivedPanelTop));
    DerivedList->setFont(sansFont(8.25));
    DerivedList->setColumnCount(3);
    DerivedList->setHeaderLabels(
        {QStringLiteral("Derived channel"), QStringLiteral("Value"), QStringLiteral("Unit")});
    DerivedList->setRootIsDecorated(false);
    DerivedList->setUniformRowHeights(true);
    DerivedList->setSelectionMode(QAbstractItemView::SingleSelection);
    DerivedList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DerivedList->setColumnWidth(0, px(1800));
    DerivedList->setColumnWidth(1, px(900));
    DerivedList->setAccessibleName(QStringLiteral("Derived values"));
    DerivedList->setAccessibleDescription(
        QStringLiteral("Each derived channel's value at the frame shown; a double-click plots it"));
    DerivedList->hide();
    connect(DerivedList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant index = item->data(0, Qt::UserRole);
        if (index.isValid()) PlotDerived(index.toInt());
    });
    // Enter on the current one plots it too.
    connect(DerivedList, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        const QVariant index = item->data(0, Qt::UserRole);
        if (index.isValid()) PlotDerived(index.toInt());
    });
}

void Form1::setDerivedPanelShown(bool shown) {
    ViewDerived->setChecked(shown);
    if (shown == derivedPanelShown()) return;
    const int width = px(ClientWidthTwips) + (shown ? px(DerivedPanelTwips + 120) : 0);
    client_->setFixedSize(width, client_->height());
    DerivedList->setVisible(shown);
    fitToClient(false);
    if (!shown) return;
    // Where the screen is too small for the client area, the panel scrolls into view.
    if (auto* scroller = qobject_cast<QScrollArea*>(centralWidget()))
        scroller->ensureWidgetVisible(DerivedList, 0, 0);
    showDerivedValues(shownFrame_);
}

bool Form1::derivedPanelShown() const {
    return !DerivedList->isHidden();
}

WindowPlacement placeWindow(QSize natural, QRect available, int scrollBarExtent) {
    // Room the window system's frame and title bar may take around the window.
    const QSize frame(2 * 8, 8 + 32);
    const QSize room = (available.size() - frame).expandedTo(QSize(1, 1));
    QSize size = natural;
    const bool tooWide = natural.width() > room.width();
    const bool tooHigh = natural.height() > room.height();
    // A cut in one direction brings a scroll bar that the other must make room for.
    if (tooWide) size.rheight() += scrollBarExtent;
    if (tooHigh) size.rwidth() += scrollBarExtent;
    size = size.boundedTo(room);
    const QSize outer = size + frame;
    QPoint topLeft(available.x() + (available.width() - outer.width()) / 2,
                   available.y() + (available.height() - outer.height()) / 2);
    topLeft.rx() = std::max(topLeft.x(), available.x());
    topLeft.ry() = std::max(topLeft.y(), available.y());
    return {size, topLeft};
}

int Form1::px(int twips) const {
    return qRound(twips * pixelsPerTwip_);
}

void Form1::buildMenus() {
    // The window's palette gives every state the same text colour; the menus
    // are disabled while a long load runs, and must look it.
    QPalette palette = menuBar()->palette();
    for (const QPalette::ColorRole role : {QPalette::ButtonText, QPalette::WindowText})
        palette.setColor(QPalette::Disabled, role, StatusTextColor);
    menuBar()->setPalette(palette);

    MnuFile = menuBar()->addMenu(QStringLiteral("&File"));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MenuTextFileOpen = MnuFile->addAction(QStringLiteral("&Open Text File"));
    MenuTextFileOpen->setObjectName(QStringLiteral("MenuTextFileOpen"));
    MenuTextFileOpen->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(MenuTextFileOpen, &QAction::triggered, this, &Form1::MenuTextFileOpen_Click);
    MenuFollowLog = MnuFile->addAction(QStringLiteral("Follow Log File\u2026"));
    MenuFollowLog->setObjectName(QStringLiteral("MenuFollowLog"));
    MenuFollowLog->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(MenuFollowLog, &QAction::triggered, this, &Form1::MenuFollowLog_Click);
    MnuRecentFiles = MnuFile->addMenu(QStringLiteral("&Recent Files"));
    MnuRecentFiles->setObjectName(QStringLiteral("MnuRecentFiles"));
    recentMenu_ = new RecentFilesMenu(MnuRecentFiles, recentFiles_, px(7200), this);
    connect(recentMenu_, &RecentFilesMenu::chosen, this, &Form1::openRecentFile);
    MenuFileExit = MnuFile->addAction(QStringLiteral("E&xit"));
    MenuFileExit->setObjectName(QStringLiteral("MenuFileExit"));
    MenuFileExit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(MenuFileExit, &QAction::triggered, this, &Form1::MenuFileExit_Click);
    buildMissionMenu();

    MnuSettings = menuBar()->addMenu(QStringLiteral("&TLM File"));
    MnuSettings->setObjectName(QStringLiteral("MnuSettings"));
    WriteTLMFile = MnuSettings->addAction(QStringLiteral("&Write TLM File"));
    WriteTLMFile->setObjectName(QStringLiteral("WriteTLMFile"));
    connect(WriteTLMFile, &QAction::triggered, this, &Form1::WriteTLMFile_Click);
    ExportCsv = MnuSettings->addAction(QStringLiteral("&Export CSV\u2026"));
    ExportCsv->setObjectName(QStringLiteral("ExportCsv"));
    connect(ExportCsv, &QAction::triggered, this, &Form1::ExportCsv_Click);

    MnuView = menuBar()->addMenu(QStringLiteral("&View"));
    MnuView->setObjectName(QStringLiteral("MnuView"));
    auto* views = new QActionGroup(MnuView);
    views->setExclusive(true);
    ViewBySample = MnuView->addAction(QStringLiteral("By &Sample Position"));
    ViewBySample->setObjectName(QStringLiteral("ViewBySample"));
    ViewBySample->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_1));
    ViewByFrame = MnuView->addAction(QStringLiteral("By &Frame"));
    ViewByFrame->setObjectName(QStringLiteral("ViewByFrame"));
    ViewByFrame->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_2));
    for (QAction* item : {ViewBySample, ViewByFrame}) {
        item->setCheckable(true);
        views->addAction(item);
    }
    (view_ == quorvat::BrowseView::ByFrame ? ViewByFrame : ViewBySample)->setChecked(true);
    connect(ViewBySample, &QAction::triggered, this,
            [this] { setBrowseView(quorvat::BrowseView::BySamplePosition); });
    connect(ViewByFrame, &QAction::triggered, this,
            [this] { setBrowseView(quorvat::BrowseView::ByFrame); });
    MnuView->addSeparator();
    ViewBackToFollowed = MnuView->addAction(QStringLiteral("&Back to Followed Log"));
    ViewBackToFollowed->setObjectName(QStringLiteral("ViewBackToFollowed"));
    ViewBackToFollowed->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    ViewBackToFollowed->setEnabled(false);
    connect(ViewBackToFollowed, &QAction::triggered, this, &Form1::backToFollowedLog);
    ViewDerived = MnuView->addAction(QStringLiteral("&Derived Values"));
    ViewDerived->setObjectName(QStringLiteral("ViewDerived"));
    ViewDerived->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    ViewDerived->setCheckable(true);
    connect(ViewDerived, &QAction::triggered, this, &Form1::setDerivedPanelShown);

    buildAlarms();

    MnuInfo = menuBar()->addAction(QStringLiteral("&Info"));
    MnuInfo->setObjectName(QStringLiteral("MnuInfo"));
    connect(MnuInfo, &QAction::triggered, this, &Form1::MnuInfo_Click);

    // F10 opens the menu bar at its first menu, as on other desktops.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(menuKey, &QShortcut::activated, this, [this] {
        if (menuBar()->isEnabled() && MnuFile->menuAction()->isEnabled())
            menuBar()->setActiveAction(MnuFile->menuAction());
    });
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
    // A tab typed here would silently change what is decoded: Tab moves on.
    Text5->setTabChangesFocus(true);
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

    MSChart1 = new ChartAdapter(Frame1);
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
    Check1->setToolTip(QStringLiteral("Chart as bars when ticked, as a line otherwise"));
    Check1->raise();
    connect(Check1, &QCheckBox::clicked, this, &Form1::Check1_Click);

    Command1 = new QPushButton(QStringLiteral("S"), client);
    Command1->setObjectName(QStringLiteral("Command1"));
    place(Command1, 120, 9720, 495, 255);
    Command1->setAccessibleName(QStringLiteral("S"));
    Command1->setAccessibleDescription(QStringLiteral("Screenshot of the window"));
    Command1->setToolTip(QStringLiteral("Save a screenshot of the window"));
    connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);

    Text4 = new QLineEdit(client);
    Text4->setObjectName(QStringLiteral("Text4"));
    place(Text4, 720, 9720, 9015, 285);
    Text4->setReadOnly(true);
    Text4->setFrame(false);
    setColors(Text4, StatusTextColor, BackgroundColor);
    Text4->setAccessibleName(QStringLiteral("Status line"));
    // The whole message, which can be longer than the box.
    connect(Text4, &QLineEdit::textChanged, Text4, &QLineEdit::setToolTip);

    Text2 = new WidestTextBox(positionText(quorvat::HistorySize, quorvat::HistorySize), client);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setReadOnly(true);
    Text2->setFrame(false);
    // At its place, widened to the left where the font needs more room for
    // its widest text; the status line gives up that room.
    place(Text2, 9960, 9720, 975, 285);
    const int widening = std::max(0, Text2->sizeHint().width() - Text2->width());
    Text2->setGeometry(Text2->geometry().adjusted(-widening, 0, 0, 0));
    Text4->resize(Text4->width() - widening, Text4->height());
    Text2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Text2->setAccessibleName(QStringLiteral("Position and count"));
    Text2->setToolTip(
        QStringLiteral("Shown sample position / number of samples of the selected channel"));

    HScroll1 = new FocusMarkedScrollBar(Qt::Horizontal, client);
    HScroll1->setObjectName(QStringLiteral("HScroll1"));
    place(HScroll1, 11040, 9720, 1095, 375);
    // Spans the selected channel's samples; one position while there are none.
    HScroll1->setRange(1, 1);
    HScroll1->setValue(1);
    HScroll1->setSingleStep(1);
    HScroll1->setPageStep(10);
    HScroll1->setFocusPolicy(Qt::StrongFocus);
    HScroll1->setAccessibleName(QStringLiteral("Sample position"));
    connect(HScroll1, &QScrollBar::valueChanged, this, &Form1::HScroll1_Change);

    Picture2 = new QLabel(client);
    Picture2->setObjectName(QStringLiteral("Picture2"));
    Picture2->setAccessibleName(QStringLiteral("Capture buffer"));
    Picture2->hide();
}

// Tab visits the controls a user works with: the paste box, the selectors,
// "B", "S" and the scroll bar. The read-only boxes take the focus only from a
// click (to select and copy their text).
void Form1::setKeyboardOrder() {
    for (QLineEdit* box : client_->findChildren<QLineEdit*>()) {
        if (box->isReadOnly()) box->setFocusPolicy(Qt::ClickFocus);
    }
    QList<QWidget*> order{Text5};
    for (QRadioButton* selector : Option1) order << selector;
    order << Check1 << Command1 << HScroll1 << DerivedList;
    for (qsizetype i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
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

            auto* selector = new SelectorButton(box, [this, ch] { Option1_Click(ch); });
            selector->setObjectName(QStringLiteral("Option1_%1").arg(ch));
            selector->setAutoExclusive(false);
            selector->setGeometry(px(spot.selectorLeft), px(spot.top), px(spot.selectorWidth),
                                  px(255));
            selector->setFont(rowFont);
            setColors(selector, Qt::black, BackgroundColor);
            selector->setAccessibleName(name);
            selector->setAccessibleDescription(groupCaption);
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
    const QWidget* client = client_;
    Picture2->hide();
    Picture2->setScaledContents(false);
    Picture2->setGeometry(client->rect());
    QPixmap buffer(client->size());
    buffer.fill(BackgroundColor);
    Picture2->setPixmap(buffer);
}

}  // namespace quorvat
