// The alarm_action table: rows in, rows out, rows onto a board.
#include "alarmactions.h"

#include "channeltable.h"
#include "limitstable.h"

namespace quorvat::archive {

namespace {

// These texts are what the action and shelf columns store. Each name's position is the enum value
// it stands for, so the order must match AlarmAction::What and ShelfLength.
constexpr const char* WhatNames[] = {"acknowledge", "shelve", "unshelve"};
constexpr const char* ShelfNames[] = {"15 minutes", "1 hour", "end of pass"};

// Looks up `text` among `names` and stores its index, cast to the enum. It returns false and
// leaves `value` untouched when no name matches.
template <typename E, std::size_t N>
bool fromName(std::string_view text, const char* const (&names)[N], E& value) {
    for (std::size_t i = 0; i < N; ++i)
        if (text == names[i]) {
            value = static_cast<E>(i);
            return true;
        }
    return false;
}

// An archive of an older schema has no alarm_action table. Looking in sqlite_master first lets a
// reader find no actions instead of failing on the SELECT.
bool hasActionTable(Database& db) {
    Statement q(db, "SELECT count(*) FROM sqlite_master WHERE name = 'alarm_action'");
    q.step();
    const bool has = q.integer(0) > 0;
    q.reset();
    return has;
}

// The alarm channel a row names, or -1.
int alarmChannelNamed(std::string_view name, const std::vector<std::string>& derivedNames) {
    // The names of the stored channels are tried first. Only after that is `derivedNames`
    // searched, and a match's index is turned into its derived alarm channel.
    const int channel = channelForColumnName(name);
    if (channel >= 0) return channel;
    for (std::size_t i = 0; i < derivedNames.size(); ++i)
        if (derivedNames[i] == name) return derivedAlarmChannel(static_cast<int>(i));
    return -1;
}

}  // namespace

std::string recordAlarmAction(Archive& archive, const AlarmAction& action,
                              const std::vector<std::string>& derivedNames) {
    // Rows name their channel by text. When alarmChannelName gives no name, nothing is written and
    // the returned text says why.
    const std::string channel = alarmChannelName(action.channel, derivedNames);
    if (channel.empty()) return "the alarm's channel has no name";
    try {
        Database& db = archive.db();
        Transaction transaction(db);
        Statement q(db,
                    "INSERT INTO alarm_action (at_ms, user, action, channel, kind, first_frame, "
                    "severity, shelf) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        q.bind(1, action.atMs).bind(2, std::string_view(action.user));
        q.bind(3, std::string_view(WhatNames[static_cast<int>(action.what)]));
        q.bind(4, std::string_view(channel));
        q.bind(5, std::string_view(action.kind == AlarmKind::Change ? "change" : "limit"));
        q.bind(6, action.firstFrame);
        q.bind(7, severityName(action.severity));
        // Only a shelf carries a length; acknowledgements and unshelves store NULL in that column.
        if (action.what == AlarmAction::What::Shelve)
            q.bind(8, std::string_view(ShelfNames[static_cast<int>(action.shelf)]));
        else
            q.bindNull(8);
        q.run();
        transaction.commit();
        return {};
    } catch (const SqlError& e) {
        return e.what();
    }
}

std::string readAlarmActions(Archive& archive, std::int64_t afterId,
                             std::vector<AlarmAction>& actions,
                             const std::vector<std::string>& derivedNames) {
    try {
        Database& db = archive.db();
        Transaction reading(db, false);
        if (!hasActionTable(db)) return {};
        Statement q(db,
                    "SELECT id, at_ms, user, action, channel, kind, first_frame, severity, shelf "
                    "FROM alarm_action WHERE id > ?1 ORDER BY id");
        // A caller that keeps the largest id it has read passes it back and gets only the rows
        // added since then, in id order.
        q.bind(1, afterId);
        while (q.step()) {
            AlarmAction a;
            a.id = q.integer(0);
            a.atMs = q.integer(1);
            a.user = std::string(q.text(2));
            a.channel = alarmChannelNamed(q.text(4), derivedNames);
            // Any kind text other than "change" reads as a limit alarm, and any severity other
            // than "red" reads as yellow.
            a.kind = q.text(5) == "change" ? AlarmKind::Change : AlarmKind::Limit;
            a.firstFrame = q.integer(6);
            a.severity = q.text(7) == "red" ? AlarmSeverity::Red : AlarmSeverity::Yellow;
            // A row this program cannot read (written by a later one) is passed over.
            if (a.channel < 0 || !fromName(q.text(3), WhatNames, a.what)) continue;
            // A shelf whose length text is unknown is skipped, just like an unknown action.
            if (a.what == AlarmAction::What::Shelve && !fromName(q.text(8), ShelfNames, a.shelf))
                continue;
            actions.push_back(std::move(a));
        }
        return {};
    } catch (const SqlError& e) {
        return e.what();
    }
}

// Actions are applied in the order they come in the vector, which readAlarmActions fills in row
// order.
void applyAlarmActions(const std::vector<AlarmAction>& actions, AlarmBoard& board) {
    for (const AlarmAction& a : actions) {
        switch (a.what) {
            case AlarmAction::What::Acknowledge:
                board.restoreAcknowledgement({a.channel, a.kind, a.firstFrame},
                                             {a.user, a.atMs, a.severity});
                break;
            case AlarmAction::What::Shelve:
                board.restoreShelf({a.channel, a.kind}, {a.user, a.atMs, a.shelf});
                break;
            case AlarmAction::What::Unshelve:
                board.restoreUnshelve({a.channel, a.kind}, a.atMs);
                break;
        }
    }
}

}  // namespace quorvat::archive
