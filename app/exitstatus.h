// The exit statuses of the programs (quorvat, quorvat-decode, quorvat-archive):
// one list, one name for each number, shared by the programs, their help texts
// and their tests.
#pragma once

namespace quorvat {

// Everything asked for was done.
inline constexpr int ExitSuccess = 0;
// The window program only: there is no display to open the window on.
inline constexpr int ExitNoDisplay = 1;
// What was asked for could not be done: an input, an output or the archive
// could not be read or written, or was refused.
inline constexpr int ExitFailed = 2;
// Done as far as it could be for now: something is left waiting to be done
// by a later run.
inline constexpr int ExitWaiting = 3;
// The command line was wrong (the number BSD's sysexits.h gives EX_USAGE).
inline constexpr int ExitUsage = 64;

}  // namespace quorvat
