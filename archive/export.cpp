// The export reads the archive in three passes inside one read transaction:
// the order (frame ids with their satellite times, sorted in memory), the
// stations of every frame (one scan of the receptions), then the rows in
// that order through a cursor that walks forward while the order follows
// the frames' ids and seeks otherwise.
// The CSV form writes export rows through the core's writer.
#include "export.h"

#include <algorithm>
#include <map>
#include <unordered_map>

#include "channeltable.h"
#include "decoder.h"
#include "framematching.h"
#include "reception.h"
#include "schema.h"

namespace quorvat::archive {

namespace {

struct Key {
    std::int64_t id;
    std::optional<std::int64_t> sat;
    std::string tie;  // digits where satellite times tie; log name and line without one
    std::int64_t line = 0;
};

}  // namespace

std::string exportFrames(Archive& archive, const ExportOptions& options,
                         const std::function<bool(const ExportRow&)>& row) {
    try {
        Database& db = archive.db();
        Transaction transaction(db, false);
        std::unordered_map<std::int64_t, std::int64_t> epochStart;
        {
            Statement q(db, "SELECT id, start_ms FROM epoch");
            while (q.step()) epochStart[q.integer(0)] = q.integer(1);
        }
        std::vector<Key> keys;
        std::int64_t maxId = 0;
        {
            Statement q(db, "SELECT id, bus_time, epoch, received_ms FROM frame");
            while (q.step()) {
                Key key{q.integer(0), std::nullopt, {}};
                maxId = std::max(maxId, key.id);
                if (!q.isNull(1) && !q.isNull(2)) {
                    const auto start = epochStart.find(q.integer(2));
                    if (start != epochStart.end()) key.sat = start->second + 1000 * q.integer(1);
                }
                if (options.fromMs && (!key.sat || *key.sat < *options.fromMs)) continue;
                if (options.toMs && (!key.sat || *key.sat > *options.toMs)) continue;
                if ((options.fromReceivedMs || options.toReceivedMs) &&
                    (q.isNull(3) ||
                     (options.fromReceivedMs && q.integer(3) < *options.fromReceivedMs) ||
                     (options.toReceivedMs && q.integer(3) > *options.toReceivedMs)))
                    continue;
                if ((options.fromBusTime || options.toBusTime) &&
                    (q.isNull(1) || (options.fromBusTime && q.integer(1) < *options.fromBusTime) ||
                     (options.toBusTime && q.integer(1) > *options.toBusTime)))
                    continue;
                keys.push_back(std::move(key));
            }
        }

        // Stations by name; each frame's stations as a set of ranks.
        std::vector<std::string> names;
        std::vector<std::size_t> rank;  // by station id
        {
            std::map<std::string, std::int64_t> byName;
            Statement q(db, "SELECT id, name FROM station");
            while (q.step()) byName.emplace(std::string(q.text(1)), q.integer(0));
            for (const auto& [name, id] : byName) {
                if (rank.size() <= static_cast<std::size_t>(id))
                    rank.resize(static_cast<std::size_t>(id) + 1, 0);
                rank[static_cast<std::size_t>(id)] = names.size();
                names.push_back(name);
            }
        }
        std::vector<std::uint64_t> mask(static_cast<std::size_t>(maxId) + 1, 0);
        std::unordered_map<std::int64_t, std::vector<std::size_t>> more;  // ranks of 64 and up
        std::vector<char> wanted(static_cast<std::size_t>(maxId) + 1, 0);
        std::unordered_map<std::int64_t, std::size_t> unsorted;  // frames without a time
        for (std::size_t i = 0; i < keys.size(); ++i) {
            wanted[static_cast<std::size_t>(keys[i].id)] = 1;
            if (!keys[i].sat) unsorted[keys[i].id] = i;
        }
        std::unordered_map<std::int64_t, std::string> sources;
        {
            Statement q(db, "SELECT id, name FROM source");
            while (q.step()) sources.emplace(q.integer(0), std::string(q.text(1)));
        }
        {
            Statement q(db, "SELECT frame, station, source, line FROM reception");
            while (q.step()) {
                const std::int64_t frame = q.integer(0);
                if (frame < 0 || frame > maxId || !wanted[static_cast<std::size_t>(frame)])
                    continue;
                const auto station = static_cast<std::size_t>(q.integer(1));
                const std::size_t r = station < rank.size() ? rank[station] : 0;
                if (r < 64)
                    mask[static_cast<std::size_t>(frame)] |= std::uint64_t{1} << r;
                else
                    more[frame].push_back(r);
                if (unsorted.empty()) continue;
                const auto loose = unsorted.find(frame);
                if (loose == unsorted.end()) continue;
                Key& key = keys[loose->second];
                const std::pair<std::string_view, std::int64_t> at{sources[q.integer(2)],
                                                                   q.integer(3)};
                if (key.tie.empty() ||
                    at < std::pair<std::string_view, std::int64_t>(key.tie, key.line)) {
                    key.tie = std::string(at.first);
                    key.line = at.second;
                }
            }
        }

        // Ties of satellite time are ordered by digits, read only for them.
        // Frames appended in time order come in order already.
        const auto before = [](const Key& a, const Key& b) {
            if (a.sat.has_value() != b.sat.has_value()) return a.sat.has_value();
            if (a.sat != b.sat) return a.sat < b.sat;
            if (!a.sat) return std::tie(a.tie, a.line, a.id) < std::tie(b.tie, b.line, b.id);
            return a.id < b.id;
        };
        if (!std::is_sorted(keys.begin(), keys.end(), before))
            std::sort(keys.begin(), keys.end(), before);
        const std::size_t timed = static_cast<std::size_t>(
            std::find_if(keys.begin(), keys.end(), [](const Key& k) { return !k.sat; }) -
            keys.begin());
        orderTiesByDigits(
            db, keys, timed, [](const Key& a, const Key& b) { return a.sat == b.sat; },
            [](const Key& k) { return k.id; }, [](Key& k) -> std::string& { return k.tie; });

        std::vector<int> channels = options.channels;
        if (channels.empty())
            for (int ch = 0; ch < ChannelCount; ++ch) channels.push_back(ch);
        std::string sql =
            "SELECT id, received_ms, bus_time, epoch, page, quality, digits, digits_hash";
        for (int ch : channels) sql += ", " + channelColumn(ch);
        sql += " FROM frame WHERE id >= ?1 ORDER BY id";
        Statement cursor(db, sql);
        bool onRow = false;
        ExportRow out;
        for (const Key& key : keys) {
            // Walk forward a few rows while the order follows the ids, else seek.
            int walked = 0;
            while (onRow && cursor.integer(0) < key.id && walked < 8) {
                onRow = cursor.step();
                ++walked;
            }
            if (!onRow || cursor.integer(0) != key.id) {
                cursor.reset();
                cursor.bind(1, key.id);
                onRow = cursor.step();
                if (!onRow || cursor.integer(0) != key.id) continue;
            }
            out.id = key.id;
            out.receivedMs = cursor.optionalInteger(1);
            out.satelliteMs = key.sat;
            out.busTime = cursor.optionalInteger(2);
            out.epoch = key.sat ? cursor.optionalInteger(3) : std::nullopt;
            out.page = cursor.optionalInteger(4);
            const std::string_view quality = cursor.text(5);
            out.quality = quality == qualityText(FrameQuality::NotHex)  ? FrameQuality::NotHex
                          : quality == qualityText(FrameQuality::Short) ? FrameQuality::Short
                                                                        : FrameQuality::Good;
            digitsText(cursor.blob(6), cursor.isBlob(6), out.digits);
            out.digitsHash = cursor.integer(7);
            out.values.fill(std::nullopt);
            bool reading = false;
            for (std::size_t c = 0; c < channels.size(); ++c)
                if (!cursor.isNull(8 + static_cast<int>(c))) {
                    out.values[channels[c]] = cursor.real(8 + static_cast<int>(c));
                    reading = true;
                }
            if (options.withValues && !reading) continue;
            out.stations.clear();
            std::vector<std::size_t> ranks;
            const std::uint64_t m = mask[static_cast<std::size_t>(key.id)];
            for (std::size_t r = 0; r < 64 && r < names.size(); ++r)
                if (m >> r & 1) ranks.push_back(r);
            if (const auto extra = more.find(key.id); extra != more.end()) {
                ranks.insert(ranks.end(), extra->second.begin(), extra->second.end());
                std::sort(ranks.begin(), ranks.end());
                ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
            }
            for (std::size_t r : ranks) {
                if (!out.stations.empty()) out.stations.push_back(';');
                out.stations += names[r];
            }
            if (!row(out)) break;
        }
        cursor.reset();
        return {};
    } catch (const SqlError& e) {
        return e.what();
    }
}

namespace {

template <typename F>
void forChannels(const std::vector<int>& channels, F f) {
    if (channels.empty()) {
        for (int ch = 0; ch < ChannelCount; ++ch) f(ch);
    } else {
        for (int ch : channels) f(ch);
    }
}

void optionalInteger(CsvWriter& csv, const std::optional<std::int64_t>& value) {
    if (value)
        csv.integer(*value);
    else
        csv.emptyField();
}

void optionalTime(CsvWriter& csv, const std::optional<std::int64_t>& ms) {
    if (ms)
        csv.field(formatUtcMs(*ms));
    else
        csv.emptyField();
}

}  // namespace

void writeExportHeader(CsvWriter& csv, const std::vector<int>& channels, bool limitsColumn,
                       const std::vector<std::string>& extraColumns) {
    for (const char* name : {"utc", "satellite_time", "bus_time_s", "epoch", "page"})
        csv.field(name);
    forChannels(channels, [&](int ch) { csv.field(csvColumnHeader(ch)); });
    for (const std::string& column : extraColumns) csv.field(column);
    for (const char* name : {"stations", "quality", "digits"}) csv.field(name);
    if (limitsColumn) csv.field("limits");
    csv.endRow();
}

void writeExportRow(CsvWriter& csv, const ExportRow& row, const std::vector<int>& channels,
                    LimitsTally* limits, const ExtraCells* extra) {
    optionalTime(csv, row.receivedMs);
    optionalTime(csv, row.satelliteMs);
    optionalInteger(csv, row.busTime);
    optionalInteger(csv, row.epoch);
    optionalInteger(csv, row.page);
    forChannels(channels, [&](int ch) {
        if (row.values[ch])
            csv.number(*row.values[ch]);
        else
            csv.emptyField();
    });
    if (extra) {
        for (const std::optional<double>& value : extra->values) {
            if (value)
                csv.number(*value);
            else
                csv.emptyField();
        }
    }
    csv.field(row.stations);
    csv.field(qualityText(row.quality));
    csv.field(row.digits);
    if (limits) {
        std::string field;
        limits->judge(decodeFrame(std::string(FrameMarker) + row.digits), field);
        if (extra && !extra->limits.empty()) {
            if (!field.empty()) field.append("; ");
            field.append(extra->limits);
        }
        csv.field(field);
    }
    csv.endRow();
}

}  // namespace quorvat::archive
