// What the command-line programs (quorvat-decode, quorvat-archive) share: the
// usage error, the stop asked for by SIGINT or SIGTERM, and the loop that
// follows a growing log, with one wording on standard error for every change
// of the followed file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "follower.h"

namespace cli {

inline constexpr int ExitUsage = 64;

// Writes "<program>: <message>" and where to find help on standard error;
// returns ExitUsage.
int usageError(const char* program, const std::string& message);

// From now on SIGINT and SIGTERM ask the program to stop.
void catchStopSignals();
// Whether a stop was asked for.
bool stopRequested();

// Whether a followed log is waited for: it does not exist yet, in a folder
// that does (its receiver may not have started; a missing folder is more
// likely a typing error).
bool awaitable(const std::filesystem::path& log);

// Starts `follower` and follows its file until a stop is asked for. Every
// poll is handed to `took` once the frame lines it read went to the
// follower's sink; `took` returns false to end following (after reporting
// why). Notes on standard error, "<program>: <shown> was truncated; <doing>
// it again from its beginning" and the like, name each change of the file.
// Returns false when `took` ended it.
bool followUntilStopped(quorvat::LogFollower& follower, const char* program,
                        const std::string& shown, const char* doing,
                        const std::function<bool(const quorvat::FollowPoll&)>& took);

}  // namespace cli
