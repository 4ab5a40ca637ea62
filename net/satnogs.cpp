// SatNOGS DB records read with nlohmann-json and fetched with cpp-httplib.
#include "satnogs.h"

#include <httplib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "archive.h"
#include "importer.h"
#include "reception.h"
#include "sidsclient.h"
#include "sidsfields.h"
#include "sqlitedb.h"

namespace quorvat::net {

namespace {

using nlohmann::json;

// One record ready for the importer: station and grid from the observer, receivedMs from the
// timestamp in UTC milliseconds, frameLine from the hex frame.
struct Record {
    std::string station, grid;
    std::int64_t receivedMs = 0;
    std::string frameLine;
};

// A missing field and a field that is not a JSON string both read as empty text, which the checks
// in readRecords then treat as absent.
std::string stringField(const json& record, const char* name) {
    const auto it = record.find(name);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The records of a list, those that cannot be stored counted as skipped.
std::vector<Record> readRecords(const json& list, SatnogsCounts& counts) {
    std::vector<Record> records;
    // Every skip is counted but only the first reason is kept; counts carries over from page to
    // page of a pull, so it is the first reason of the whole pull.
    const auto skip = [&](const std::string& why) {
        ++counts.skipped;
        if (counts.firstSkip.empty()) counts.firstSkip = why;
    };
    for (const json& item : list) {
        // records counts every item read, including the ones skipped below.
        ++counts.records;
        if (!item.is_object()) {
            skip("a record that is no JSON object");
            continue;
        }
        Record r;
        const std::string observer = stringField(item, "observer");
        // The last dash splits the observer, so "AB-1-XY12" gives station "AB-1" and grid "XY12";
        // with no dash, substr up to npos keeps the whole text as the station and the grid stays
        // empty.
        const std::size_t dash = observer.rfind('-');
        r.station = observer.substr(0, dash);
        if (dash != std::string::npos) r.grid = observer.substr(dash + 1);
        // An observer such as "-XY12" leaves an empty station and is skipped, as is a missing
        // observer.
        if (r.station.empty()) {
            skip("a record without an observer");
            continue;
        }
        const std::string timestamp = stringField(item, "timestamp");
        const std::optional<std::int64_t> ms = parseUtcTime(timestamp);
        if (!ms) {
            skip("timestamp '" + timestamp + "' is not a UTC time");
            continue;
        }
        r.receivedMs = *ms;
        std::string error;
        // frameLineFromHex reports failure by an empty result, with the reason in error, which
        // becomes the skip reason.
        r.frameLine = frameLineFromHex(stringField(item, "frame"), error);
        if (r.frameLine.empty()) {
            skip(error);
            continue;
        }
        records.push_back(std::move(r));
    }
    return records;
}

// Adds each record, and places its station by grid square when there is one. Commits only after
// the whole list and returns false at the first failure, leaving the importer's error for the
// caller.
bool store(archive::Importer& importer, const std::vector<Record>& records) {
    for (const Record& r : records) {
        if (!importer.add(archive::IncomingReception{r.station, r.receivedMs, r.frameLine,
                                                     static_cast<std::uint64_t>(r.receivedMs)}))
            return false;
        if (!r.grid.empty() && !importer.placeStation(r.station, {}, {}, r.grid)) return false;
    }
    return importer.commit();
}

// Copies the importer's running totals instead of adding to them, so calling it after every page
// leaves counts at the totals so far.
void takeCounts(const archive::Importer& importer, SatnogsCounts& counts) {
    counts.receptionsAdded = importer.counts().receptionsAdded;
    counts.framesNew = importer.counts().framesNew;
}

// A missing row and a NULL value both give nothing; the statement is reset after its single step.
std::optional<std::string> metaValue(archive::Archive& archive, const std::string& key) {
    archive::Statement q(archive.db(), "SELECT value FROM meta WHERE key = ?1");
    q.bind(1, std::string_view(key));
    std::optional<std::string> value;
    if (q.step() && !q.isNull(0)) value = std::string(q.text(0));
    q.reset();
    return value;
}

// With a value the key is written or replaced; with std::nullopt its row is deleted.
void setMeta(archive::Archive& archive, const std::string& key,
             const std::optional<std::string>& value) {
    if (value) {
        archive::Statement q(archive.db(),
                             "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)");
        q.bind(1, std::string_view(key)).bind(2, std::string_view(*value)).run();
    } else {
        archive::Statement q(archive.db(), "DELETE FROM meta WHERE key = ?1");
        q.bind(1, std::string_view(key)).run();
    }
}

}  // namespace

std::string importSatnogsFile(archive::Archive& archive, const std::string& path,
                              SatnogsCounts& counts) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read '" + path + "'";
    std::stringstream text;
    text << in.rdbuf();
    // Parsing without exceptions: malformed text gives a discarded value, checked on the next
    // line, instead of throwing.
    const json parsed = json::parse(text.str(), nullptr, false);
    if (parsed.is_discarded()) return path + " is not JSON";
    const json* list = &parsed;
    // Takes either a bare list or one API page with its records under "results".
    if (parsed.is_object() && parsed.contains("results")) list = &parsed["results"];
    if (!list->is_array()) return path + " holds no list of telemetry records";
    archive::Importer importer(archive);
    // SatNOGS stations keep their clocks by NTP, and SatNOGS checked nothing we could.
    importer.beginSource(SatnogsSourceName, archive::ClockCheckMode::Off);
    const std::vector<Record> records = readRecords(*list, counts);
    // Skipped records are only counted, so an error comes only from the importer storing or
    // finishing.
    if (!store(importer, records) || !importer.finish()) return importer.error();
    takeCounts(importer, counts);
    return {};
}

std::string pullSatnogs(archive::Archive& archive, const SatnogsPull& pull, SatnogsCounts& counts) {
    std::string api = pull.url;
    while (!api.empty() && api.back() == '/') api.pop_back();
    if (api.find("/api/telemetry") == std::string::npos) api += "/api/telemetry";
    api += "/";
    // The meta keys hold both the satellite and the API URL, so pulls of other satellites or from
    // other servers keep places of their own.
    const std::string nextKey = "satnogs_next " + pull.norad + " " + api;
    const std::string afterKey = "satnogs_after " + pull.norad + " " + api;
    std::string url;
    std::optional<std::int64_t> newest;
    try {
        const std::optional<std::string> cursor = metaValue(archive, nextKey);
        // A stored next-page URL is followed only by a pull with no range of its own; a pull with
        // fromMs or toMs starts a fresh query and, since resumable is false, leaves the stored
        // place alone.
        if (cursor && !pull.fromMs && !pull.toMs) {
            url = *cursor;
            // The newest time seen so far by the interrupted pull comes back too, so the mark
            // saved on its last page covers the pages of both runs.
            if (const auto after = metaValue(archive, "satnogs_newest " + pull.norad + " " + api))
                newest = parseUtcTime(*after);
        } else {
            std::optional<std::int64_t> from = pull.fromMs;
            // With no range and no stored page, the pull starts after the newest frame of the last
            // whole pull; a pull given only toMs starts from the beginning.
            if (!from && !pull.toMs)
                if (const auto after = metaValue(archive, afterKey)) from = parseUtcTime(*after);
            url = api + "?satellite=" + formEncode(pull.norad);
            if (from) url += "&start=" + formEncode(formatUtcMs(*from));
            if (pull.toMs) url += "&end=" + formEncode(formatUtcMs(*pull.toMs));
        }
    } catch (const std::exception& e) {
        // An exception while reading the stored place comes back as the error text, before
        // anything is imported.
        return e.what();
    }
    archive::Importer importer(archive);
    importer.beginSource(SatnogsSourceName, archive::ClockCheckMode::Off);
    const bool resumable = !pull.fromMs && !pull.toMs;
    while (!url.empty()) {
        // A stop is checked only between pages; the pages already stored are still finished below.
        if (pull.stopRequested && pull.stopRequested()) break;
        std::string base, target;
        if (!splitHttpUrl(url, base, target))
            return "'" + url + "' is not an http:// or https:// URL";
        // A new client is made for each page, because the next URL may name another host.
        httplib::Client client(base);
        client.set_connection_timeout(30, 0);
        client.set_read_timeout(60, 0);
        client.set_follow_location(true);
        const httplib::Headers headers = {{"Authorization", "Token " + pull.token},
                                          {"Accept", "application/json"}};
        const httplib::Result r = client.Get(target, headers);
        if (!r) return url + ": no answer: " + httplib::to_string(r.error());
        // Any status but 200 is an error, quoting at most 200 characters of the body.
        if (r->status != 200)
            return url + ": the API answered " + std::to_string(r->status) +
                   (r->body.empty() ? "" : ": " + r->body.substr(0, 200));
        const json page = json::parse(r->body, nullptr, false);
        if (page.is_discarded()) return url + ": the answer is not JSON";
        const json* list = &page;
        std::string next;
        if (page.is_object()) {
            if (!page.contains("results") || !page["results"].is_array())
                return url + ": the answer holds no results";
            list = &page["results"];
            // A page without a string "next" is the last one; a bare-array page also ends the pull
            // after itself.
            if (page.contains("next") && page["next"].is_string()) next = page["next"];
        } else if (!page.is_array()) {
            return url + ": the answer holds no results";
        }
        const std::vector<Record> records = readRecords(*list, counts);
        // newest follows the latest receive time among the records read, whether or not they were
        // new to the archive.
        for (const Record& rec : records)
            if (!newest || rec.receivedMs > *newest) newest = rec.receivedMs;
        // The page is committed before the place after it is saved; if saving fails, the next pull
        // asks for this page again.
        if (!store(importer, records)) return importer.error();
        takeCounts(importer, counts);
        ++counts.pages;
        try {
            // Where to go on from, once this page is kept.
            if (resumable) {
                // The meta updates share one transaction, so the next-page URL and the newest time
                // are saved together or not at all.
                archive::Transaction transaction(archive.db());
                setMeta(archive, nextKey, next.empty() ? std::nullopt : std::optional(next));
                const std::optional<std::string> newestText =
                    newest ? std::optional(formatUtcMs(*newest)) : std::nullopt;
                // On the last page the stored next URL is deleted, the newest frame's time becomes
                // the start of the next pull, and the interim newest mark is dropped.
                if (next.empty()) {
                    if (newestText) setMeta(archive, afterKey, newestText);
                    setMeta(archive, "satnogs_newest " + pull.norad + " " + api, std::nullopt);
                } else if (newestText) {
                    setMeta(archive, "satnogs_newest " + pull.norad + " " + api, newestText);
                }
                transaction.commit();
            }
        } catch (const std::exception& e) {
            return e.what();
        }
        // An empty next ends the loop.
        url = next;
    }
    // finish runs once, after the last page or after a stop.
    if (!importer.finish()) return importer.error();
    takeCounts(importer, counts);
    return {};
}

}  // namespace quorvat::net
