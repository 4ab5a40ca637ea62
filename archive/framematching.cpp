// Frames from receptions: the chain rule and the rewrite that applies it.
#include "framematching.h"

#include <algorithm>
#include <numeric>
#include <set>

#include "schema.h"

namespace quorvat::archive {

// Sorts the indices of the timed receptions by time and walks them in that order, starting a new
// group whenever the gap to the previous one exceeds MergeGapMs. For example, times {0, 100000,
// 250000, none} give {0, 0, 1, 0}. The gap of 100000 keeps the second reception with the first,
// the gap of 150000 opens group 1, and the untimed one stays in group 0.
std::vector<int> groupReceptions(const std::vector<std::optional<std::int64_t>>& times) {
    std::vector<std::size_t> timed;
    for (std::size_t i = 0; i < times.size(); ++i)
        if (times[i]) timed.push_back(i);
    std::stable_sort(timed.begin(), timed.end(),
                     [&](std::size_t a, std::size_t b) { return *times[a] < *times[b]; });
    std::vector<int> group(times.size(), 0);
    int current = 0;
    for (std::size_t k = 0; k < timed.size(); ++k) {
        // Only neighbours are compared, so the rule chains. The times 0, 120000 and 240000 form
        // one group even though its ends lie 240000 apart.
        if (k > 0 && *times[timed[k]] - *times[timed[k - 1]] > MergeGapMs) ++current;
        group[timed[k]] = current;
    }
    // Receptions without a time are in group 0: the earliest frame, or their own.
    return group;
}

// A key built from a full frame's bytes is bound as a BLOB and any other key as TEXT. The stored
// type must match for the digits = ?2 lookups to find it.
void bindKey(Statement& statement, int index, const StoredFrame& record) {
    if (record.keyIsBlob)
        statement.bindBlob(index, record.key);
    else
        statement.bind(index, std::string_view(record.key));
}

void bindKeyLookup(Statement& statement, const StoredFrame& record) {
    statement.bind(1, record.hash);
    bindKey(statement, 2, record);
}

namespace {

std::string insertFrameSql() {
    std::string sql =
        "INSERT INTO frame (digits, received_ms, bus_time, page, epoch, quality, digits_hash";
    // ?37 is the slot insertFrame fills with 7 + ChannelCount. It holds the hash while the
    // channels take ?7 to ?36, which holds for 30 channels.
    std::string values = "?1, ?2, ?3, ?4, ?5, ?6, ?37";
    for (int ch = 0; ch < ChannelCount; ++ch) {
        sql += ", " + channelColumn(ch);
        values += ", ?" + std::to_string(7 + ch);
    }
    return sql + ") VALUES (" + values + ")";
}

}  // namespace

Regrouper::Regrouper(Database& db)
    : db_(db),
      load_(db,
            "SELECT f.id, f.received_ms, r.source, r.line, r.station, r.received_ms FROM frame f "
            "JOIN reception r ON r.frame = f.id WHERE f.digits_hash = ?1 AND f.digits = ?2"),
      moveReception_(db,
                     "UPDATE OR REPLACE reception SET frame = ?1 "
                     "WHERE source = ?2 AND line = ?3 AND frame = ?4 AND station = ?5"),
      setTime_(db, "UPDATE frame SET received_ms = ?1 WHERE id = ?2"),
      remove_(db, "DELETE FROM frame WHERE id = ?1"),
      insert_(db, insertFrameSql()) {}

std::int64_t Regrouper::insertFrame(const StoredFrame& record,
                                    std::optional<std::int64_t> receivedMs,
                                    std::optional<std::int64_t> epoch) {
    // Every parameter starts as NULL: a frame carries 12 of the 30 channels.
    insert_.clearBindings();
    bindKey(insert_, 1, record);
    insert_.bind(2, receivedMs).bind(3, record.busTime);
    insert_.bind(4, record.page ? std::optional<std::int64_t>(*record.page) : std::nullopt);
    insert_.bind(5, epoch);
    if (record.quality == FrameQuality::Good)
        insert_.bindNull(6);
    else
        insert_.bind(6, qualityText(record.quality));
    // Only the channels the record holds a reading for are bound. The rest stay NULL because of
    // the clearBindings above, and without it they would keep the previous frame's values.
    for (int ch = 0; ch < ChannelCount; ++ch)
        if (record.values[ch]) insert_.bind(7 + ch, *record.values[ch]);
    insert_.bind(7 + ChannelCount, record.hash);
    insert_.run();
    // The id is read right after the insert, before any other statement of this connection inserts
    // a row.
    return db_.lastInsertId();
}

RegroupResult Regrouper::regroup(const StoredFrame& record,
                                 const std::optional<ReceptionPlace>& watch) {
    struct Row {
        std::int64_t frame;
        std::optional<std::int64_t> frameMs;
        ReceptionPlace place;
        std::optional<std::int64_t> ms;
    };
    std::vector<Row> rows;
    // Loads every reception of frames with these digits, together with its frame's id and stored
    // time. The grouping is then recomputed from these rows alone.
    bindKeyLookup(load_, record);
    while (load_.step())
        rows.push_back({load_.integer(0),
                        load_.optionalInteger(1),
                        {load_.integer(2), load_.integer(3), load_.integer(4)},
                        load_.optionalInteger(5)});
    std::vector<std::optional<std::int64_t>> times;
    for (const Row& row : rows) times.push_back(row.ms);
    const std::vector<int> group = groupReceptions(times);
    // Group numbers run without gaps from 0, so the largest one plus one is the count. With no
    // rows, no group is made.
    const int groups = rows.empty() ? 0 : *std::max_element(group.begin(), group.end()) + 1;

    RegroupResult result;
    // Each group keeps the smallest frame id among its receptions' frames that
    // no earlier group took; a group without one gets a new frame.
    std::set<std::int64_t> before, taken;
    // Every frame these digits had before the regroup is noted here. Any frame that no group takes
    // is deleted at the end.
    for (const Row& row : rows) before.insert(row.frame);
    for (int g = 0; g < groups; ++g) {
        std::optional<std::int64_t> earliest;
        std::set<std::int64_t> candidates;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (group[i] != g) continue;
            candidates.insert(rows[i].frame);
            // Only timed receptions set the group's time, so a group of untimed receptions gives
            // its frame a NULL receive time.
            if (rows[i].ms && (!earliest || *rows[i].ms < *earliest)) earliest = rows[i].ms;
        }
        std::optional<std::int64_t> id;
        // A std::set iterates in ascending order, so the first id not yet taken is the smallest
        // one that is free.
        for (std::int64_t c : candidates)
            if (!taken.count(c)) {
                id = c;
                break;
            }
        if (!id) {
            // A frame made here gets no epoch.
            id = insertFrame(record, earliest, std::nullopt);
            result.newFrames.push_back(*id);
            result.changed = true;
        } else {
            // This always finds a row, because the id was drawn from the candidates, which come
            // from these rows.
            const auto old = std::find_if(rows.begin(), rows.end(),
                                          [&](const Row& r) { return r.frame == *id; });
            if (old->frameMs != earliest) {
                setTime_.bind(1, earliest).bind(2, *id).run();
                result.changed = true;
            }
        }
        taken.insert(*id);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (group[i] != g) continue;
            // The watch is checked before the skip below, so a reception that stays in its frame
            // still reports that frame.
            if (watch && rows[i].place == *watch) result.watchedFrame = *id;
            if (rows[i].frame == *id) continue;
            const ReceptionPlace& p = rows[i].place;
            // The reception is found by its place and its old frame id, then moved to the group's
            // frame.
            moveReception_.bind(1, *id).bind(2, p.source).bind(3, p.line);
            moveReception_.bind(4, rows[i].frame).bind(5, p.station).run();
            result.changed = true;
        }
    }
    for (std::int64_t id : before) {
        if (taken.count(id)) continue;
        remove_.bind(1, id).run();
        result.changed = true;
    }
    return result;
}

}  // namespace quorvat::archive
