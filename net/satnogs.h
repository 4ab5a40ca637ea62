// Frames from the SatNOGS DB: its telemetry records (a JSON export, or the
// pages its API returns) made into receptions of the archive through its
// importer. A record's observer "CALLSIGN-GRIDSQUARE" gives the station
// CALLSIGN, whose grid square is kept beside it; its timestamp is the
// receive time and its frame the bytes heard. A pull from the API goes page
// after page, each committed before the next is asked for, and keeps in the
// archive's meta where it stopped: the next pull goes on from there, or,
// after a whole pull, from the newest frame it brought.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvat::archive {
class Archive;
}

namespace quorvat::net {

// The source name SatNOGS's receptions are kept under.
inline constexpr const char* SatnogsSourceName = "satnogs";

struct SatnogsCounts {
    std::uint64_t records = 0;          // read
    std::uint64_t receptionsAdded = 0;  // new to the archive
    std::uint64_t framesNew = 0;
    std::uint64_t skipped = 0;  // without a usable frame, timestamp or observer
    std::string firstSkip;      // why the first one was skipped
    std::uint64_t pages = 0;
};

// Imports a SatNOGS DB telemetry export: a JSON list of records (or one
// page of the API). Returns an error text, empty on success.
std::string importSatnogsFile(archive::Archive& archive, const std::string& path,
                              SatnogsCounts& counts);

struct SatnogsPull {
    std::string url;    // the API's base ("https://db.satnogs.org") or its telemetry URL
    std::string token;  // sent as "Authorization: Token <token>"
    std::string norad;
    std::optional<std::int64_t> fromMs, toMs;  // UTC ms; none: from where the last pull stopped
    std::function<bool()> stopRequested;
};

// Pulls the records of the satellite from the API. Returns an error text,
// empty on success; what was committed before an error stays, and the next
// pull goes on from there.
std::string pullSatnogs(archive::Archive& archive, const SatnogsPull& pull, SatnogsCounts& counts);

}  // namespace quorvat::net
