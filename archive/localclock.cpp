/*
 * Builds a station's clock from text and turns its wall-clock times into UTC milliseconds. named
 * tries a fixed offset first, writing it back as ±HH:MM, and only otherwise looks the text up as a
 * date/tz zone. toUtcMs subtracts the offset, or applies the zone's rules and reports through
 * `reading` whether the time was unique, repeated or skipped.
 */
#include "localclock.h"

#include <date/tz.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "reception.h"

namespace quorvat::archive {

std::string clockText(const std::string& name) {
    // The wording is chosen by parsing the name again: what reads as an offset is called one,
    // anything else a zone.
    return (parseUtcOffset(name) ? "the offset " : "the zone ") + name;
}

std::optional<LocalClock> LocalClock::named(const std::string& text, std::string& error) {
    LocalClock clock;
    if (const std::optional<int> offset = parseUtcOffset(text)) {
        char normal[16];
        // Works on the magnitude so the sign is printed once: -330 gives 330, then "-05:30".
        const int minutes = *offset < 0 ? -*offset : *offset;
        std::snprintf(normal, sizeof normal, "%c%02d:%02d", *offset < 0 ? '-' : '+', minutes / 60,
                      minutes % 60);
        clock.name_ = normal;
        clock.offsetMinutes_ = *offset;
        return clock;
    }
    try {
        clock.zone_ = date::locate_zone(text);
    } catch (const std::exception&) {
        error = "no time zone is named '" + text + "' (zones are named like Europe/Berlin)";
        return std::nullopt;
    }
    clock.name_ = clock.zone_->name();
    return clock;
}

std::int64_t LocalClock::toUtcMs(std::int64_t localMs, Reading& reading) const {
    reading = Reading::Unique;
    // A fixed offset needs no rules: 12:00 local at +180 minutes is 12:00 minus 180 × 60000 ms, so
    // 09:00 UTC.
    if (!zone_) return localMs - std::int64_t{offsetMinutes_} * 60000;
    using namespace std::chrono;
    const date::local_time<milliseconds> local{milliseconds(localMs)};
    // get_info is asked at whole seconds, so the milliseconds are floored off for the lookup only.
    const date::local_info info = zone_->get_info(floor<seconds>(local));
    if (info.result == date::local_info::ambiguous) reading = Reading::Ambiguous;
    if (info.result == date::local_info::nonexistent) reading = Reading::Skipped;
    // choose::earliest takes the earlier of a repeated hour's two instants, and the transition
    // moment for a skipped one.
    return zone_->to_sys(local, date::choose::earliest).time_since_epoch().count();
}

}  // namespace quorvat::archive
