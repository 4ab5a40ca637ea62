// What the command-line programs (quorvat-decode, quorvat-archive) share: the
// usage error, the stop asked for by SIGINT or SIGTERM, a broken pipe that
// must not end a network command, and the loop that
// follows a growing log, with one wording on standard error for every change
// of the followed file.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "exitstatus.h"
#include "follower.h"

namespace cli {

// Writes "<program>: <message>" and where to find help on standard error;
// returns quorvat::ExitUsage.
int usageError(const char* program, const std::string& message);

// From now on the first SIGINT or SIGTERM asks the program to stop and also
// calls `also` when given (which a signal handler may call: it may only set
// a flag or an atomic); a second one ends the program at once. A blocking
// read of a pipe or a terminal is cut short by the first (EINTR).
void catchStopSignals(void (*also)() = nullptr);
// Whether a stop was asked for.
bool stopRequested();
// From now on a peer that hangs up while the program writes to it (an HTTP
// client or server, a pipe) makes the write fail instead of ending the
// program by SIGPIPE. For the programs that talk to the network.
void ignoreBrokenPipes();
// The signal that asked to stop, 0 while none did.
int stopSignal();
// Ends the program by the signal that asked it to stop, as the shell expects
// of a program that signal interrupted (its status reads 128 + the signal:
// 130 for SIGINT, 143 for SIGTERM), once the caller has cleaned up.
[[noreturn]] void endByStopSignal();

// Whether a followed log is waited for: it does not exist yet, in a folder
// that does (its receiver may not have started; a missing folder is more
// likely a typing error).
bool awaitable(const std::filesystem::path& log);
// Why a log to follow cannot be opened: `reason`, and where its folder is
// missing too, that it is not waited for there.
std::string followOpenReason(const std::filesystem::path& log, std::string reason);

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
