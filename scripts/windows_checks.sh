#!/usr/bin/env bash
# Runs the Windows build under Wine: the core's and the command line's tests,
# and quorvat-decode on the sample log (named, piped and followed) compared
# byte for byte with the Linux build's output.
#   bash scripts/windows_checks.sh BUILD_MINGW LINUX_QUORVAT_DECODE
# BUILD_MINGW is a cross-build with the tests (cmake/mingw-w64.cmake,
# -DQUORVAT_TESTS=ON). Works without a network and without a display.
set -euo pipefail
cd "$(dirname "$0")/.."
mingw="$(realpath "$1")"
linux_decode="$(realpath "$2")"
windows_decode="$mingw/app/quorvat-decode.exe"

# A prefix of its own, made afresh in the build folder; without Mono and Gecko,
# which Wine would otherwise offer to download.
export WINEPREFIX="$mingw/wineprefix"
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEDEBUG=-all
export LANG=C.UTF-8
rm -rf "$WINEPREFIX"
work="$mingw/windows-checks"
rm -rf "$work"
mkdir -p "$work"
trap 'wineserver -k 2>/dev/null || true' EXIT

fail() {
  echo "Windows: $*" >&2
  exit 1
}

echo "-- Core and command-line tests"
# Wine's start-up notes (a missing 32-bit part, a fresh prefix) go to the log.
wine wineboot --init >"$work/wineboot.log" 2>&1 || fail "wineboot failed: $(cat "$work/wineboot.log")"
# The follower keeps the followed log open. Under Wine, as with Windows'
# classic file semantics, a file held open cannot be replaced by renaming
# another file over it, and a deleted one keeps its name until its last reader
# closes it: the tests that do either to a followed log are left out.
wine "$mingw/tests/core_tests.exe" --gtest_brief=1 \
  --gtest_filter='-FollowDir.ReplacementStartsOverWithTheNewFile:FollowDir.ALogReplacedDuringTheLoadIsReadFromItsBeginning:FollowDir.DeletedFileIsReportedOnceAndReadAgainWhenItReturns:FollowDir.TheRestOfARotatedOrDeletedLogIsReadFirst'
wine "$mingw/tests/cli_tests.exe" --gtest_brief=1

echo "-- quorvat-decode against the Linux build"
# Decodes $1 on both systems (the Windows one given $2 as the log's name and
# $4, if given, as the limits file's) and compares standard output byte for byte.
same_csv() {
  local log="$1" name="$2" what="$3" limits="${4:-samples/limits.ini}"
  "$linux_decode" --limits samples/limits.ini "$log" >"$work/linux.csv"
  wine "$windows_decode" --limits "$limits" "$name" >"$work/windows.csv" ||
    fail "quorvat-decode failed on $what"
  [[ $(wc -l <"$work/linux.csv") -gt 100 ]] || fail "too few rows from $what"
  cmp "$work/linux.csv" "$work/windows.csv" || fail "the CSV of $what differs from Linux's"
  echo "$what: same CSV"
}
crlf=samples/beacon_sample.log
grep -q $'\r$' "$crlf" || fail "the sample log has no CR LF line ends"
tr -d '\r' <"$crlf" >"$work/lf.log"
same_csv "$crlf" "$crlf" "the CR LF sample"
same_csv "$work/lf.log" "$work/lf.log" "the LF sample"

# Greek and CJK letters are outside every Windows ANSI code page but UTF-8.
folder="$work/Ωμέγα 観測"
mkdir -p "$folder"
cp "$crlf" "$folder/πέρασμα_軌道.log"
cp samples/limits.ini "$folder/όρια_限界.ini"
same_csv "$crlf" "$(winepath -w "$folder/πέρασμα_軌道.log")" "names outside the code page" \
  "$(winepath -w "$folder/όρια_限界.ini")"

# A Ctrl-Z byte ends text-mode input on Windows; through a pipe the decoder
# reads as the bytes come.
{
  head -n 40 "$crlf"
  printf 'noise \x1a\r\n'
  tail -n +41 "$crlf"
} >"$work/ctrl-z.log"
"$linux_decode" - <"$work/ctrl-z.log" >"$work/linux.csv"
# shellcheck disable=SC2002  # a pipe, not a file, on standard input
cat "$work/ctrl-z.log" | wine "$windows_decode" - >"$work/windows.csv" ||
  fail "quorvat-decode failed on standard input"
cmp "$work/linux.csv" "$work/windows.csv" || fail "standard input is not read as it is"
echo "a CR LF log with a Ctrl-Z byte through a pipe: same CSV"

set +e
wine "$windows_decode" "$work/none.log" >/dev/null 2>"$work/err.txt"
status=$?
set -e
[[ $status -eq 2 && $(wc -l <"$work/err.txt") -eq 1 ]] ||
  fail "a missing log gave status $status and: $(cat "$work/err.txt")"
echo "a missing log: status 2 and one line on standard error"

# This build has no derived channels (no muparser for MinGW): a usage error.
set +e
wine "$windows_decode" --derived samples/limits.ini "$crlf" >/dev/null 2>"$work/err.txt"
status=$?
set -e
[[ $status -eq 64 ]] && grep -q -- "--derived" "$work/err.txt" ||
  fail "--derived gave status $status and: $(cat "$work/err.txt")"
echo "--derived: status 64, a usage error"

# Following: the lines appended to a followed log arrive as rows. Wine cannot
# hand the program a Ctrl+C from here, so a signal to its process ends it.
# Waits up to 30 s for file $1 to hold as many lines as file $2.
wait_for_lines() {
  local deadline=$((SECONDS + 30))
  until [[ $(wc -l <"$1") -ge $(wc -l <"$2") ]]; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
head -n 40 "$crlf" >"$work/followed.log"
"$linux_decode" "$work/followed.log" >"$work/linux.csv"
wine "$windows_decode" --follow "$work/followed.log" >"$work/windows.csv" 2>"$work/err.txt" &
follower=$!
trap 'kill "$follower" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
wait_for_lines "$work/windows.csv" "$work/linux.csv" ||
  fail "no rows from the followed log: $(cat "$work/err.txt")"
tail -n +41 "$crlf" >>"$work/followed.log"
"$linux_decode" "$crlf" >"$work/linux.csv"
wait_for_lines "$work/windows.csv" "$work/linux.csv" ||
  fail "the appended lines did not arrive: $(cat "$work/err.txt")"
kill "$follower"
wait "$follower" 2>/dev/null || true
cmp "$work/linux.csv" "$work/windows.csv" || fail "the followed log's CSV differs from Linux's"
echo "a followed log: the appended lines arrive, the same CSV as on Linux"
