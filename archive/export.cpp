// The export reads the archive in three passes inside one read transaction:
// the order (frame ids with their satellite times, from the bus-time index
// where the archive has one, sorted in memory), the stations of every frame
// (one scan of the receptions' frame index, left out when no stations are
// asked and every frame has a satellite time), then the rows in that order
// through a cursor that walks forward while the order follows the frames'
// ids and seeks otherwise: the frame table itself is read once.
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

constexpr std::uint32_t None = 0xFFFFFFFF;

struct Key {
    std::int64_t id;
    std::int64_t sat = 0;        // when it has an epoch
    std::uint32_t epoch = None;  // index of its epoch, where the frame has a satellite time
    std::uint32_t tie = None;    // index of its tie text, given only where one is needed
    bool timed() const { return epoch != None; }
};

// Digits where satellite times tie; log name and line of the first reception
// for frames without a time.
struct Tie {
    std::string text;
    std::int64_t line = 0;
};

// The export reads the whole file: mapped into memory, its pages are read
// without being copied into the connection's cache. The setting is the
// connection's and is put back afterwards.
class MappedReads {
  public:
    explicit MappedReads(Database& db) : db_(db) {
        Statement q(db, "PRAGMA mmap_size");
        if (q.step()) before_ = q.integer(0);
        db.exec("PRAGMA mmap_size = " + std::to_string(std::int64_t{1} << 40));
    }
    ~MappedReads() {
        try {
            db_.exec("PRAGMA mmap_size = " + std::to_string(before_));
        } catch (const SqlError&) {
            // The mapping stays; reads are the same either way.
        }
    }
    MappedReads(const MappedReads&) = delete;
    MappedReads& operator=(const MappedReads&) = delete;

  private:
    Database& db_;
    std::int64_t before_ = 0;
};

}  // namespace

std::string exportFrames(Archive& archive, const ExportOptions& options,
                         const std::function<bool(const ExportRow&)>& row) {
    try {
        Database& db = archive.db();
        const MappedReads mapped(db);
        Transaction transaction(db, false);
        // The epochs by id: their index in `epochs` and start.
        std::unordered_map<std::int64_t, std::uint32_t> epochIndex;
        std::vector<std::pair<std::int64_t, std::int64_t>> epochs;  // id, start_ms
        {
            Statement q(db, "SELECT id, start_ms FROM epoch");
            while (q.step()) {
                epochIndex.emplace(q.integer(0), static_cast<std::uint32_t>(epochs.size()));
                epochs.emplace_back(q.integer(0), q.integer(1));
            }
        }
        std::vector<Key> keys;
        std::int64_t maxId = 0;
        {
            Statement last(db, "SELECT max(id) FROM frame");
            if (last.step())
                keys.reserve(static_cast<std::size_t>(std::max<std::int64_t>(0, last.integer(0))));
        }
        {
            // Without a receive-time bound the order is read from the bus-time
            // index alone, which SQLite chooses for these columns.
            const bool received = options.fromReceivedMs || options.toReceivedMs;
            Statement q(db, received ? "SELECT id, bus_time, epoch, received_ms FROM frame"
                                     : "SELECT id, bus_time, epoch FROM frame");
            // The epoch of the row before, found once for the rows that share it.
            std::optional<std::int64_t> lastEpoch;
            std::uint32_t lastIndex = None;
            while (q.step()) {
                Key key{q.integer(0)};
                maxId = std::max(maxId, key.id);
                const std::optional<std::int64_t> busTime = q.optionalInteger(1);
                const std::optional<std::int64_t> epoch = q.optionalInteger(2);
                if (busTime && epoch) {
                    if (epoch != lastEpoch) {
                        const auto found = epochIndex.find(*epoch);
                        lastEpoch = epoch;
                        lastIndex = found == epochIndex.end() ? None : found->second;
                    }
                    if (lastIndex != None) {
                        key.epoch = lastIndex;
                        key.sat = epochs[lastIndex].second + 1000 * *busTime;
                    }
                }
                if (options.fromMs && (!key.timed() || key.sat < *options.fromMs)) continue;
                if (options.toMs && (!key.timed() || key.sat > *options.toMs)) continue;
                if (received &&
                    (q.isNull(3) ||
                     (options.fromReceivedMs && q.integer(3) < *options.fromReceivedMs) ||
                     (options.toReceivedMs && q.integer(3) > *options.toReceivedMs)))
                    continue;
                if ((options.fromBusTime || options.toBusTime) &&
                    (!busTime || (options.fromBusTime && *busTime < *options.fromBusTime) ||
                     (options.toBusTime && *busTime > *options.toBusTime)))
                    continue;
                keys.push_back(key);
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
        std::vector<std::uint64_t> mask(options.withStations ? static_cast<std::size_t>(maxId) + 1
                                                             : 0);
        std::unordered_map<std::int64_t, std::vector<std::size_t>> more;  // ranks of 64 and up
        std::vector<char> wanted(static_cast<std::size_t>(maxId) + 1, 0);
        std::unordered_map<std::int64_t, std::size_t> unsorted;  // frames without a time
        std::vector<Tie> ties;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            wanted[static_cast<std::size_t>(keys[i].id)] = 1;
            if (!keys[i].timed()) {
                unsorted[keys[i].id] = i;
                keys[i].tie = static_cast<std::uint32_t>(ties.size());
                ties.emplace_back();
            }
        }
        std::unordered_map<std::int64_t, std::string> sources;
        if (!unsorted.empty()) {
            Statement q(db, "SELECT id, name FROM source");
            while (q.step()) sources.emplace(q.integer(0), std::string(q.text(1)));
        }
        if (options.withStations || !unsorted.empty()) {
            // Source and line only where frames without a time are ordered by
            // them; the station only where there are two or more to tell apart
            // (a station of no name counts as the first name).
            const bool oneName = names.size() <= 1 || !options.withStations;
            Statement q(db, !unsorted.empty() ? "SELECT frame, station, source, line FROM reception"
                            : oneName         ? "SELECT frame FROM reception"
                                              : "SELECT frame, station FROM reception");
            while (q.step()) {
                const std::int64_t frame = q.integer(0);
                if (frame < 0 || frame > maxId || !wanted[static_cast<std::size_t>(frame)])
                    continue;
                if (options.withStations) {
                    const auto station = oneName ? 0 : static_cast<std::size_t>(q.integer(1));
                    const std::size_t r = station < rank.size() ? rank[station] : 0;
                    if (r < 64)
                        mask[static_cast<std::size_t>(frame)] |= std::uint64_t{1} << r;
                    else
                        more[frame].push_back(r);
                }
                if (unsorted.empty()) continue;
                const auto loose = unsorted.find(frame);
                if (loose == unsorted.end()) continue;
                Tie& tie = ties[keys[loose->second].tie];
                const std::pair<std::string_view, std::int64_t> at{sources[q.integer(2)],
                                                                   q.integer(3)};
                if (tie.text.empty() ||
                    at < std::pair<std::string_view, std::int64_t>(tie.text, tie.line)) {
                    tie.text = std::string(at.first);
                    tie.line = at.second;
                }
            }
        }

        // Ties of satellite time are ordered by digits, read only for them.
        // Frames appended in time order come in order already.
        const auto before = [&ties](const Key& a, const Key& b) {
            if (a.timed() != b.timed()) return a.timed();
            if (a.timed()) return a.sat != b.sat ? a.sat < b.sat : a.id < b.id;
            const Tie& x = ties[a.tie];
            const Tie& y = ties[b.tie];
            return std::tie(x.text, x.line, a.id) < std::tie(y.text, y.line, b.id);
        };
        if (!std::is_sorted(keys.begin(), keys.end(), before))
            std::sort(keys.begin(), keys.end(), before);
        const std::size_t timed = static_cast<std::size_t>(
            std::find_if(keys.begin(), keys.end(), [](const Key& k) { return !k.timed(); }) -
            keys.begin());
        orderTiesByDigits(
            db, keys, timed, [](const Key& a, const Key& b) { return a.sat == b.sat; },
            [](const Key& k) { return k.id; },
            [&ties](Key& k) -> std::string& {
                if (k.tie == None) {
                    k.tie = static_cast<std::uint32_t>(ties.size());
                    ties.emplace_back();
                }
                return ties[k.tie].text;
            });

        std::vector<int> channels = options.channels;
        if (channels.empty())
            for (int ch = 0; ch < ChannelCount; ++ch) channels.push_back(ch);
        // The bus time and epoch of a frame with a satellite time are its key's:
        // the bus time is read only where frames have none.
        const bool untimed = timed < keys.size();
        // The quality is the digits': stored bytes are only made of a frame
        // whose digits are all there and hexadecimal, and the digits stored as
        // text are the line's from the marker on.
        std::string sql = "SELECT id, received_ms, page";
        int next = 3;
        const int digitsColumn = options.withDigits ? next++ : -1;
        if (options.withDigits) sql += ", digits";
        const int hashColumn = options.withDigitsHash ? next++ : -1;
        if (options.withDigitsHash) sql += ", digits_hash";
        const int busTimeColumn = untimed ? next++ : -1;
        if (untimed) sql += ", bus_time";
        const int firstChannel = next;
        for (int ch : channels) sql += ", " + channelColumn(ch);
        sql += " FROM frame WHERE id >= ?1 ORDER BY id";
        Statement cursor(db, sql);
        bool onRow = false;
        std::int64_t at = 0;  // the id of the cursor's row
        ExportRow out;
        std::uint64_t namedMask = 0;  // the mask `out.stations` names, when no rank is 64 or more
        bool named = false;
        for (const Key& key : keys) {
            // Walk forward a few rows while the order follows the ids, else seek.
            int walked = 0;
            while (onRow && at < key.id && walked < 8) {
                onRow = cursor.step();
                if (onRow) at = cursor.integer(0);
                ++walked;
            }
            if (!onRow || at != key.id) {
                cursor.reset();
                cursor.bind(1, key.id);
                onRow = cursor.step();
                if (onRow) at = cursor.integer(0);
                if (!onRow || at != key.id) continue;
            }
            bool reading = false;
            for (std::size_t c = 0; c < channels.size(); ++c) {
                std::optional<double>& value = out.values[channels[c]];
                value = cursor.column(firstChannel + static_cast<int>(c)).optionalReal();
                reading = reading || value.has_value();
            }
            if (options.withValues && !reading) continue;
            out.id = key.id;
            out.receivedMs = cursor.optionalInteger(1);
            if (key.timed()) {
                const auto& [epoch, start] = epochs[key.epoch];
                out.satelliteMs = key.sat;
                out.busTime = (key.sat - start) / 1000;
                out.epoch = epoch;
            } else {
                out.satelliteMs.reset();
                out.busTime = cursor.optionalInteger(busTimeColumn);
                out.epoch.reset();
            }
            out.page = cursor.column(2).optionalInteger();
            if (options.withDigits) {
                const Column digits = cursor.column(digitsColumn);
                out.digitsHex = digits.isBlob();
                digitsText(digits.bytes(), out.digitsHex, out.digits);
                out.quality = out.digitsHex ? FrameQuality::Good
                                            : frameQuality(std::string(FrameMarker) + out.digits);
            }
            if (hashColumn >= 0) out.digitsHash = cursor.integer(hashColumn);
            if (!options.withStations) {
                if (!row(out)) break;
                continue;
            }
            const std::uint64_t m = mask[static_cast<std::size_t>(key.id)];
            const auto extra = more.empty() ? more.end() : more.find(key.id);
            // Neighbouring frames were mostly heard by the same stations.
            if (extra != more.end() || !named || m != namedMask) {
                out.stations.clear();
                std::vector<std::size_t> ranks;
                for (std::size_t r = 0; r < 64 && r < names.size(); ++r)
                    if (m >> r & 1) ranks.push_back(r);
                if (extra != more.end()) {
                    ranks.insert(ranks.end(), extra->second.begin(), extra->second.end());
                    std::sort(ranks.begin(), ranks.end());
                    ranks.erase(std::unique(ranks.begin(), ranks.end()), ranks.end());
                }
                for (std::size_t r : ranks) {
                    if (!out.stations.empty()) out.stations.push_back(';');
                    out.stations += names[r];
                }
                named = extra == more.end();
                namedMask = m;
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

void optionalTime(CsvWriter& csv, const std::optional<std::int64_t>& ms, UtcText& text) {
    if (ms)
        csv.plainField(formatUtcMs(*ms, text));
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
    // Rows come in time order: each column's date is mostly the row before's.
    thread_local UtcText received, satellite;
    optionalTime(csv, row.receivedMs, received);
    optionalTime(csv, row.satelliteMs, satellite);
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
    csv.plainField(qualityText(row.quality));
    if (row.digitsHex)
        csv.plainField(row.digits);
    else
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
