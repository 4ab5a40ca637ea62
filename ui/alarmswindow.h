// The Alarms window: a table of the alarms among the frames the main window
// holds that are active or unacknowledged (red first, then the newest), with
// the commands that acknowledge, shelve and unshelve them. It reads and
// changes the AlarmMonitor it is given; its title counts the unacknowledged.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class QToolButton;

namespace quorvat {

class AlarmMonitor;

class AlarmsWindow : public QWidget {
    Q_OBJECT

  public:
    explicit AlarmsWindow(AlarmMonitor* monitor, QWidget* parent = nullptr);

    // A line under the table, e.g. why acknowledgements last for this run only.
    void setNote(const QString& note);
    // Called on a double-click with the alarm's channel and the window's
    // frame number of its triggering reading (0 when no longer held).
    std::function<void(int channel, int frame)> showAlarm;

    QTableWidget* table() const { return table_; }
    // The alarm index of each row, in the order shown.
    const std::vector<std::size_t>& rows() const { return rows_; }
    QPushButton* acknowledgeButton() const { return acknowledge_; }
    QPushButton* acknowledgeAllButton() const { return acknowledgeAll_; }
    QToolButton* shelveButton() const { return shelve_; }
    QPushButton* showShelvedButton() const { return showShelved_; }
    QPushButton* unshelveButton() const { return unshelve_; }

    // Shows the monitor's alarms afresh.
    void refresh();

  private:
    // The alarm of the current row, or -1.
    long selectedAlarm() const;

    AlarmMonitor* monitor_;
    QTableWidget* table_;
    QPushButton* acknowledge_;
    QPushButton* acknowledgeAll_;
    QToolButton* shelve_;
    QPushButton* showShelved_;
    QPushButton* unshelve_;
    QLabel* note_;
    std::vector<std::size_t> rows_;
};

}  // namespace quorvat
