// What each side holds of a log, told in a few numbers, and the lines of it
// that the other side should be sent: none, those after the other's last
// line (a log that grew), or all (dedup on the taking side keeps that right).
// The receive times tell apart logs of the same name on two machines.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>

namespace quorvat::sync {

inline constexpr std::int64_t TimeModulus = 1000000007;
inline constexpr std::int64_t AllLines = std::numeric_limits<std::int64_t>::min();

// Receptions, the sum of their lines and of their receive times (each modulo
// TimeModulus, so that the sum stays small), and the last line.
struct LineTally {
    std::int64_t count = 0, lineSum = 0, lastLine = 0, timeSum = 0;
    bool operator==(const LineTally&) const = default;
};

// The SQL that tallies receptions (columns named `prefix`line and
// `prefix`received_ms) as count, lineSum, lastLine, timeSum: the same in
// SQLite and PostgreSQL.
std::string tallySql(const std::string& prefix);

// The lines to send of a log: nothing when the two sides hold the same,
// else those after the returned line (AllLines: every line). `giverUpTo(line)` tallies the
// giving side's receptions of that log up to the line.
std::optional<std::int64_t> linesToSend(const LineTally& giver, const LineTally& taker,
                                        const std::function<LineTally(std::int64_t)>& giverUpTo);

}  // namespace quorvat::sync
