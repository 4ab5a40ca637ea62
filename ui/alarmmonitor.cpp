// The window's alarm engine, board and notices.
#include "alarmmonitor.h"

#include <QtGlobal>
#include <algorithm>

#include "decoder.h"
#include "derivedalarms.h"
#include "engine.h"
#include "storedframe.h"
#include "valuetext.h"

namespace quorvat {

namespace {

// Tries USER, then USERNAME, and falls back to "unknown".
std::string loginName() {
    QString name = qEnvironmentVariable("USER");
    if (name.isEmpty()) name = qEnvironmentVariable("USERNAME");
    return name.isEmpty() ? std::string("unknown") : name.toStdString();
}

}  // namespace

// rules_ is declared before engine_, so it is built before the engine is made over it.
AlarmMonitor::AlarmMonitor(std::function<std::int64_t()> clock, QObject* parent)
    : QObject(parent), engine_(rules_), board_(std::move(clock)), user_(loginName()) {}

AlarmMonitor::~AlarmMonitor() = default;

void AlarmMonitor::setRules(const quorvat::LimitsTable& rules) {
    // New rules drop the saved engine state, which was judged against the old ones; the new engine
    // stays empty until the next setFrames.
    if (rules == rules_) return;
    beforeLastFrame_.reset();
    rules_ = rules;
    engine_ = quorvat::AlarmEngine(rules_);
}

void AlarmMonitor::setDerived(const quorvat::derived::DerivedFile& file) {
    // The saved state is dropped because derived values cannot resume from it; names are rebuilt
    // in file order for channelName.
    beforeLastFrame_.reset();
    derivedChannels_ = file.channels;
    derived_ = std::make_unique<quorvat::derived::DerivedEngine>(file);
    derivedNames_.clear();
    for (const quorvat::derived::DerivedChannel& channel : file.channels)
        derivedNames_.push_back(channel.columnName());
}

void AlarmMonitor::setFrames(std::span<const std::string> lines, bool arrived) {
    // Each call judges afresh: the engine and the frame numbers are cleared first.
    engine_.clear();
    frameNumbers_.clear();
    if (arrived) board_.frameArrived();
    // Derived values are made from every frame, in order, only when judged.
    const bool derived = derived_ && engine_.judgesDerived();
    if (derived) derived_->reset();
    if (engine_.judgesAny()) {
        std::vector<std::string_view> texts(lines.size());
        std::vector<JudgedLine> judged(lines.size());
        // The first line that is not what it was, and the last frame line.
        std::size_t firstChanged = std::min(lines.size(), judged_.size());
        // lines.size() stands for no frame line found.
        std::size_t lastFrame = lines.size();
        // The earlier lines by text, made once a line is not where it was.
        std::unordered_map<std::string_view, std::size_t> earlier;
        bool indexed = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string_view line = lines[i];
            const std::size_t marker = line.find(quorvat::FrameMarker);
            if (marker == std::string_view::npos) continue;
            // The text from the marker on is what is compared and decoded; lines without a marker
            // keep empty text and isFrame false.
            line.remove_prefix(marker);
            texts[i] = line;
            JudgedLine& now = judged[i];
            lastFrame = i;
            if (i < judged_.size() && judged_[i].isFrame && judgedTexts_[i] == line) {
                now = judged_[i];
            } else {
                firstChanged = std::min(firstChanged, i);
                // The index of earlier lines is built once, and only when a line moved or changed;
                // emplace keeps the first index of duplicate texts.
                if (!indexed) {
                    indexed = true;
                    for (std::size_t k = 0; k < judged_.size(); ++k)
                        if (judged_[k].isFrame) earlier.emplace(judgedTexts_[k], k);
                }
                // A line that moved, for example after a line was inserted above it, reuses its
                // earlier decode.
                if (const auto at = earlier.find(line); at != earlier.end()) {
                    now = judged_[at->second];
                } else {
                    // A new text is decoded and placed by the hash of its stored key.
                    now.frame = quorvat::decodeFrame(line);
                    const quorvat::archive::StoredFrame record =
                        quorvat::archive::recordFrame(line);
                    now.place = quorvat::logFramePlace(
                        quorvat::archive::keyHash(record.key, record.keyIsBlob), now.frame);
                }
            }
            now.isFrame = true;
            // Frame numbers are 1-based line positions; a repeated place keeps the last line.
            frameNumbers_[now.place.frame] = static_cast<int>(i) + 1;
        }
        // A line that lost its frame marker changed too.
        for (std::size_t i = 0; i < firstChanged; ++i)
            if (judged_[i].isFrame && texts[i].empty()) firstChanged = i;
        // The engine goes on from before the last frame line when only that
        // line (or nothing) changed; derived values have no such point to go on from.
        std::size_t from = 0;
        if (!derived && beforeLastFrame_ && lastFrame == lastFrame_ && firstChanged >= lastFrame) {
            engine_ = *beforeLastFrame_;
            from = lastFrame;
        } else {
            beforeLastFrame_.reset();
        }
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (!judged[i].isFrame) continue;
            // The state is saved just before the last frame is added, and only on a full run.
            if (i == lastFrame && !derived && !beforeLastFrame_) {
                beforeLastFrame_ = engine_;
                lastFrame_ = lastFrame;
            }
            engine_.addFrame(judged[i].frame, judged[i].place);
            if (derived)
                quorvat::derived::addDerivedReadings(*derived_, engine_, judged[i].frame,
                                                     judged[i].place);
        }
        // The texts are views into lines, so they are copied into owned strings; assign runs only
        // where the text differs.
        judgedTexts_.resize(lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (judgedTexts_[i] != texts[i]) judgedTexts_[i].assign(texts[i]);
        judged_ = std::move(judged);
    }
    // Red alarms are collected afresh. Only one not red on the previous call, arriving while
    // following, not shelved and with a notifier set raises a notice.
    std::set<quorvat::AlarmKey> red;
    for (const quorvat::Alarm& alarm : engine_.alarms()) {
        if (alarm.severity != quorvat::AlarmSeverity::Red) continue;
        red.insert(alarm.key());
        if (!arrived || redSeen_.count(alarm.key()) || !notifier) continue;
        if (board_.state(alarm) == quorvat::AlarmState::Shelved) continue;
        notifier(QStringLiteral("Red alarm"), channelName(alarm.channel) + QStringLiteral(": ") +
                                                  limitText(alarm.channel, alarm.worstLimit));
    }
    // redSeen_ is updated even when not following, so red alarms already present on a load are not
    // announced later.
    redSeen_ = std::move(red);
    emit changed();
}

int AlarmMonitor::frameNumber(const quorvat::AlarmPlace& place) const {
    const auto it = frameNumbers_.find(place.frame);
    return it == frameNumbers_.end() ? 0 : it->second;
}

void AlarmMonitor::acknowledge(std::size_t index) {
    // at() throws on an index outside the alarm list.
    const quorvat::Alarm& alarm = engine_.alarms().at(index);
    const quorvat::Acknowledgement ack = board_.acknowledge(alarm, user_);
    // The recorder gets the user and time the board stored.
    if (recorder) recorder(Action::Acknowledge, alarm, ack.by, ack.atMs, {});
    emit changed();
}

void AlarmMonitor::acknowledgeAll() {
    const std::vector<quorvat::Alarm>& all = engine_.alarms();
    for (std::size_t i : board_.listedAlarms(all)) {
        const quorvat::AlarmState s = board_.state(all[i]);
        // Only alarms still unacknowledged are acknowledged, and each one is recorded on its own.
        if (s != quorvat::AlarmState::ActiveUnacknowledged &&
            s != quorvat::AlarmState::ReturnedUnacknowledged)
            continue;
        const quorvat::Acknowledgement ack = board_.acknowledge(all[i], user_);
        if (recorder) recorder(Action::Acknowledge, all[i], ack.by, ack.atMs, {});
    }
    emit changed();
}

void AlarmMonitor::shelve(std::size_t index, quorvat::ShelfLength length) {
    const quorvat::Alarm& alarm = engine_.alarms().at(index);
    // The shelf is keyed by channel and kind, so it covers every alarm with that pair.
    const quorvat::Shelf shelf = board_.shelve({alarm.channel, alarm.kind}, length, user_);
    if (recorder) recorder(Action::Shelve, alarm, shelf.by, shelf.atMs, length);
    emit changed();
}

void AlarmMonitor::unshelve(std::size_t index) {
    const quorvat::Alarm& alarm = engine_.alarms().at(index);
    board_.unshelve({alarm.channel, alarm.kind});
    // Unshelving stores no time of its own, so the board's current time is recorded.
    if (recorder) recorder(Action::Unshelve, alarm, user_, board_.now(), {});
    emit changed();
}

QString AlarmMonitor::statusText() const {
    return QString::fromStdString(
        quorvat::unacknowledgedAlarmsText(board_.unacknowledged(engine_.alarms())));
}

QString AlarmMonitor::channelName(int channel) const {
    return QString::fromStdString(quorvat::alarmChannelName(channel, derivedNames_));
}

QString AlarmMonitor::limitText(int channel, const quorvat::LimitCheck& check) const {
    if (!quorvat::isDerivedAlarmChannel(channel))
        return QString::fromStdString(quorvat::limitDescription(channel, check));
    // Derived channels are numbered from ChannelCount on; an index past the known channels gives
    // an empty unit.
    const auto index = static_cast<std::size_t>(channel - quorvat::ChannelCount);
    const std::string unit = index < derivedChannels_.size() ? derivedChannels_[index].unit : "";
    return QString::fromStdString(quorvat::limitDescription(check, unit));
}

QString AlarmMonitor::worstText(const quorvat::Alarm& alarm) const {
    // Derived values show in format F, as the Derived Values panel shows them.
    const quorvat::ValueFormat format = quorvat::isDerivedAlarmChannel(alarm.channel)
                                            ? quorvat::ValueFormat::Fixed
                                            : quorvat::ChannelTable.at(alarm.channel).format;
    const QString value = QString::fromStdString(quorvat::valueText(format, alarm.worst.value));
    // Change alarms describe their limit from the alarm itself, not from the worst limit check.
    if (alarm.kind == quorvat::AlarmKind::Change)
        return value + QStringLiteral(" (") +
               QString::fromStdString(quorvat::alarmLimitText(alarm)) + QLatin1Char(')');
    return value + QStringLiteral(" (") + limitText(alarm.channel, alarm.worstLimit) +
           QLatin1Char(')');
}

QString alarmPlaceText(const quorvat::AlarmPlace& place) {
    // Only bus time has text; other time kinds show empty.
    if (place.timeKind != quorvat::AlarmTimeKind::Bus) return {};
    return QString::fromStdString(quorvat::FormatBusTime(static_cast<std::int32_t>(place.time)));
}

}  // namespace quorvat
