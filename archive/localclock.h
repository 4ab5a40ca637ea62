// A station's local clock: the named time zone (IANA, with its summer time,
// from the system's time zone database through Howard Hinnant's date/tz) or
// the fixed offset from UTC that a station's log was written in, and the
// turning of its wall-clock times into UTC. The archive keeps each station's
// clock by the text it was given as ("Europe/Berlin", "+03:00").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace date {
class time_zone;
}

namespace quorvat::archive {

class LocalClock {
  public:
    // How a wall-clock time met the zone's rules.
    enum class Reading {
        Unique,
        Ambiguous,  // the hour repeated when summer time ended: taken as the earlier
        Skipped,    // the hour skipped when summer time began: taken as the change's moment
    };

    // The clock named by `text`: an offset ("+03:00", "-05:30") or a zone
    // name ("Europe/Berlin"); nothing, with `error` saying why, for any other.
    static std::optional<LocalClock> named(const std::string& text, std::string& error);

    // UTC ms of the wall-clock time `localMs` (written as if it were UTC).
    std::int64_t toUtcMs(std::int64_t localMs, Reading& reading) const;

    const std::string& name() const { return name_; }
    bool isZone() const { return zone_ != nullptr; }

  private:
    std::string name_;
    const date::time_zone* zone_ = nullptr;
    int offsetMinutes_ = 0;
};

// "the zone Europe/Berlin", "the offset +03:00": a clock by its name, in words.
std::string clockText(const std::string& name);

}  // namespace quorvat::archive
