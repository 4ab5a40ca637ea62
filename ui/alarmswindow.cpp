// The Alarms window's table and buttons.
#include "alarmswindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "alarmmonitor.h"

namespace quorvat {

namespace {

// Any severity other than Red reads as Yellow.
QString severityText(quorvat::AlarmSeverity severity) {
    return severity == quorvat::AlarmSeverity::Red ? QStringLiteral("Red")
                                                   : QStringLiteral("Yellow");
}

QColor severityColour(quorvat::AlarmSeverity severity) {
    return severity == quorvat::AlarmSeverity::Red ? QColor(0xC0, 0x00, 0x00)
                                                   : QColor(0xB0, 0x70, 0x00);
}

}  // namespace

AlarmsWindow::AlarmsWindow(AlarmMonitor* monitor, QWidget* parent)
    : QWidget(parent, Qt::Window), monitor_(monitor) {
    setObjectName(QStringLiteral("AlarmsWindow"));
    setAccessibleName(QStringLiteral("Alarms"));
    // Six columns, matching the six cells refresh fills per row.
    table_ = new QTableWidget(0, 6, this);
    table_->setObjectName(QStringLiteral("AlarmsTable"));
    table_->setAccessibleName(QStringLiteral("Alarms"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Channel"), QStringLiteral("Severity"),
                                       QStringLiteral("Since"),
                                       QStringLiteral("Worst value and limit"),
                                       QStringLiteral("Readings beyond"), QStringLiteral("State")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    const auto button = [this](const QString& text, const char* name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        // The accessible name drops the mnemonic marker: "Acknowledge A&ll" becomes "Acknowledge
        // All".
        b->setAccessibleName(QString(text).remove(QLatin1Char('&')));
        return b;
    };
    acknowledge_ = button(QStringLiteral("&Acknowledge"), "AcknowledgeButton");
    acknowledgeAll_ = button(QStringLiteral("Acknowledge A&ll"), "AcknowledgeAllButton");
    showShelved_ = button(QStringLiteral("Show S&helved"), "ShowShelvedButton");
    showShelved_->setCheckable(true);
    unshelve_ = button(QStringLiteral("&Unshelve"), "UnshelveButton");
    shelve_ = new QToolButton(this);
    shelve_->setObjectName(QStringLiteral("ShelveButton"));
    shelve_->setText(QStringLiteral("&Shelve"));
    shelve_->setAccessibleName(QStringLiteral("Shelve"));
    shelve_->setPopupMode(QToolButton::InstantPopup);
    auto* shelfMenu = new QMenu(shelve_);
    // Three shelf lengths; Pass gets its own wording instead of "For …".
    for (quorvat::ShelfLength length : {quorvat::ShelfLength::Minutes15, quorvat::ShelfLength::Hour,
                                        quorvat::ShelfLength::Pass}) {
        const QString text =
            QStringLiteral("For ") + QString::fromUtf8(quorvat::shelfLengthText(length).data());
        QAction* action = shelfMenu->addAction(length == quorvat::ShelfLength::Pass
                                                   ? QStringLiteral("Until the End of the Pass")
                                                   : text);
        // Each menu action captures its own length and shelves the selected alarm only when one is
        // selected.
        connect(action, &QAction::triggered, this, [this, length] {
            if (const long a = selectedAlarm(); a >= 0)
                monitor_->shelve(static_cast<std::size_t>(a), length);
        });
    }
    shelve_->setMenu(shelfMenu);
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("AlarmsNote"));
    note_->setWordWrap(true);
    // The note stays hidden until setNote gives it text.
    note_->hide();

    auto* buttons = new QHBoxLayout;
    for (QWidget* w : {static_cast<QWidget*>(acknowledge_), static_cast<QWidget*>(acknowledgeAll_),
                       static_cast<QWidget*>(shelve_), static_cast<QWidget*>(showShelved_),
                       static_cast<QWidget*>(unshelve_)})
        buttons->addWidget(w);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_);
    layout->addLayout(buttons);
    layout->addWidget(note_);
    resize(720, 320);

    connect(acknowledge_, &QPushButton::clicked, this, [this] {
        if (const long a = selectedAlarm(); a >= 0)
            monitor_->acknowledge(static_cast<std::size_t>(a));
    });
    // Acknowledge All goes straight to the monitor and does not depend on the selection.
    connect(acknowledgeAll_, &QPushButton::clicked, monitor_, &AlarmMonitor::acknowledgeAll);
    connect(unshelve_, &QPushButton::clicked, this, [this] {
        if (const long a = selectedAlarm(); a >= 0) monitor_->unshelve(static_cast<std::size_t>(a));
    });
    // Toggling Show Shelved rebuilds the rows, since shelved alarms are listed only when it is
    // checked.
    connect(showShelved_, &QPushButton::toggled, this, &AlarmsWindow::refresh);
    // A row maps to an alarm through rows_; the frame number is 0 when the window no longer holds
    // that frame.
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row < 0 || row >= static_cast<int>(rows_.size()) || !showAlarm) return;
        const quorvat::Alarm& alarm = monitor_->alarms()[rows_[static_cast<std::size_t>(row)]];
        showAlarm(alarm.channel, monitor_->frameNumber(alarm.triggered.place));
    });
    // Acknowledge, Shelve and Unshelve are enabled only while an alarm row is selected.
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        const bool any = selectedAlarm() >= 0;
        acknowledge_->setEnabled(any);
        shelve_->setEnabled(any);
        unshelve_->setEnabled(any);
    });
    // Every monitor change rebuilds the table.
    connect(monitor_, &AlarmMonitor::changed, this, &AlarmsWindow::refresh);
    refresh();
}

void AlarmsWindow::setNote(const QString& note) {
    note_->setText(note);
    note_->setVisible(!note.isEmpty());
}

// Returns an index into the monitor's alarms, not a row, or -1. currentRow can stay set after the
// selection is cleared, hence the selectedItems check.
long AlarmsWindow::selectedAlarm() const {
    const int row = table_->currentRow();
    if (row < 0 || row >= static_cast<int>(rows_.size()) || table_->selectedItems().isEmpty())
        return -1;
    return static_cast<long>(rows_[static_cast<std::size_t>(row)]);
}

void AlarmsWindow::refresh() {
    // The selection is taken as an alarm index before rows_ is rebuilt, so it follows the alarm
    // when its row moves: alarm 4 at row 2 goes to row 1 when row 0 drops out.
    const long selected = selectedAlarm();
    const std::vector<quorvat::Alarm>& alarms = monitor_->alarms();
    const quorvat::AlarmBoard& board = monitor_->board();
    // rows_ holds the alarm indexes the board lists, one per table row.
    rows_ = board.listedAlarms(alarms, showShelved_->isChecked());
    table_->setRowCount(static_cast<int>(rows_.size()));
    int selectRow = -1;
    for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
        const quorvat::Alarm& alarm = alarms[rows_[static_cast<std::size_t>(row)]];
        const QString cells[] = {
            monitor_->channelName(alarm.channel),
            severityText(alarm.severity),
            alarmPlaceText(alarm.first.place),
            monitor_->worstText(alarm),
            QString::number(alarm.readingsBeyond),
            QString::fromUtf8(quorvat::alarmStateText(board.state(alarm)).data())};
        for (int c = 0; c < 6; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 1) item->setForeground(severityColour(alarm.severity));
            // setItem deletes the item it replaces, so each refresh does not pile up old items.
            table_->setItem(row, c, item);
        }
        if (static_cast<long>(rows_[static_cast<std::size_t>(row)]) == selected) selectRow = row;
    }
    if (selectRow >= 0) table_->selectRow(selectRow);
    // The worst value with its limit is read whole, not cut short.
    table_->resizeColumnsToContents();
    const quorvat::AlarmBoard::Unacknowledged count = board.unacknowledged(alarms);
    // The title counts unacknowledged alarms, for example "Alarms (2 unacknowledged)".
    setWindowTitle(count.alarms == 0
                       ? QStringLiteral("Alarms")
                       : QStringLiteral("Alarms (%1 unacknowledged)").arg(count.alarms));
    // The selection may be gone after the rebuild, so the button state is worked out again here.
    const bool any = selectedAlarm() >= 0;
    acknowledge_->setEnabled(any);
    shelve_->setEnabled(any);
    unshelve_->setEnabled(any);
}

}  // namespace quorvat
