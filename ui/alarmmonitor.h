// The window's alarms: the alarm engine over the frames the main window holds
// (the followed pass while following) and their derived channels' values,
// computed afresh with the frames, the board of acknowledgements and
// shelves, the wording of the status line's part and the notice of a red
// alarm that triggers while following. No widget: the Alarms window shows it
// and the main window feeds it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "alarmboard.h"
#include "alarms.h"
#include "decoder.h"
#include "definitions.h"
#include "limitstable.h"

namespace quorvat::derived {
class DerivedEngine;
}

namespace quorvat {

class AlarmMonitor : public QObject {
    Q_OBJECT

  public:
    // `clock`: milliseconds since 1970 UTC; replaceable for tests.
    explicit AlarmMonitor(std::function<std::int64_t()> clock, QObject* parent = nullptr);
    ~AlarmMonitor() override;

    void setRules(const quorvat::LimitsTable& rules);
    // The derived channels the rules' `Derived:` lines name, in their order.
    void setDerived(const quorvat::derived::DerivedFile& file);
    // Who acknowledges and shelves (the user's login name by default).
    void setUser(const QString& user) { user_ = user.toStdString(); }

    // The frames the window holds now, frame n at lines[n - 1] (a line from
    // the frame marker on). `arrived`: they came while following, so a red
    // alarm among them that was not red before is news.
    void setFrames(std::span<const std::string> lines, bool arrived);

    const std::vector<quorvat::Alarm>& alarms() const { return engine_.alarms(); }
    const quorvat::AlarmBoard& board() const { return board_; }
    // The window's frame number (1-based) of a place, 0 when not held.
    int frameNumber(const quorvat::AlarmPlace& place) const;

    void acknowledge(std::size_t index);
    void acknowledgeAll();
    void shelve(std::size_t index, quorvat::ShelfLength length);
    void unshelve(std::size_t index);

    // Takes in what another window recorded (see the archive's alarm actions);
    // restored() then tells the views.
    quorvat::AlarmBoard& boardForRestoring() { return board_; }
    void restored() { emit changed(); }

    // "2 alarms (1 red) unacknowledged", empty when none is.
    QString statusText() const;

    // An alarm channel's name: "Counters: Well Number", "Derived: Battery Power".
    QString channelName(int channel) const;
    // An alarm's worst value and the limit it broke: "7 (above red high 6)".
    QString worstText(const quorvat::Alarm& alarm) const;

    // Told of a red alarm that triggered while following: a title and a line.
    std::function<void(const QString& title, const QString& text)> notifier;
    // Told of each acknowledgement and shelf, for keeping them.
    enum class Action { Acknowledge, Shelve, Unshelve };
    std::function<void(Action, const quorvat::Alarm&, const std::string& user, std::int64_t atMs,
                       quorvat::ShelfLength)>
        recorder;

  signals:
    void changed();

  private:
    // "above red high 6", "below yellow low 3.50 W".
    QString limitText(int channel, const quorvat::LimitCheck& check) const;

    quorvat::LimitsTable rules_;
    quorvat::AlarmEngine engine_;
    std::vector<quorvat::derived::DerivedChannel> derivedChannels_;
    std::unique_ptr<quorvat::derived::DerivedEngine> derived_;
    std::vector<std::string> derivedNames_;  // "Derived: Battery Power"
    quorvat::AlarmBoard board_;
    std::string user_;
    std::unordered_map<std::int64_t, int> frameNumbers_;  // by digits hash
    // The last lines judged, their text from the marker on (empty for a line
    // without one) and their frames decoded and placed: a change to the text
    // that leaves most lines as they were decodes only the lines that changed.
    struct JudgedLine {
        bool isFrame = false;
        quorvat::DecodedFrame frame;
        quorvat::AlarmPlace place;
    };
    std::vector<std::string> judgedTexts_;
    std::vector<JudgedLine> judged_;
    // The engine as it stood before the last frame line was judged, which is
    // line `lastFrame_`: a change to that line alone (a keystroke at the end
    // of the pasted text) judges that line again, not every frame.
    std::optional<quorvat::AlarmEngine> beforeLastFrame_;
    std::size_t lastFrame_ = 0;
    std::set<quorvat::AlarmKey> redSeen_;
};

// The text of an alarm's time in the window: bus time text, else empty.
QString alarmPlaceText(const quorvat::AlarmPlace& place);

}  // namespace quorvat
