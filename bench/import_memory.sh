#!/bin/bash
# Peak memory of `quorvat-archive import` of a synthetic mission's logs into a
# new archive, printed beside its goal, with the logs' size and the time taken.
#   bash bench/import_memory.sh DAYS [FOLDER] [QUORVAT_ARCHIVE]
# The logs (three stations, scripts/make_mission_logs.py) are made in FOLDER
# once and kept there; the archive is made afresh on each run. FOLDER defaults
# to a temporary folder removed at the end, the program to build/app's.
set -euo pipefail

goal_mb=256
days=${1:?usage: import_memory.sh DAYS [FOLDER] [QUORVAT_ARCHIVE]}
here=$(cd "$(dirname "$0")/.." && pwd)
folder=${2:-}
program=${3:-$here/build/app/quorvat-archive}
if [ -z "$folder" ]; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
fi
logs="$folder/logs-$days"
if [ ! -f "$logs/PA-3.log" ]; then
    python3 "$here/scripts/make_mission_logs.py" "$days" "$logs"
fi
archive="$folder/import-memory.sqlite"
rm -f "$archive" "$archive-wal" "$archive-shm"

lines=$(cat "$logs"/*.log | wc -l)
bytes=$(cat "$logs"/*.log | wc -c)
report="$folder/time.txt"
/usr/bin/time -v "$program" --archive "$archive" import "$logs"/KV-1.log "$logs"/OZ-2.log \
    "$logs"/PA-3.log 2>"$report" >/dev/null || {
    cat "$report" >&2
    exit 1
}
peak_kb=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$report")
user=$(awk -F': ' '/User time/ {print $2}' "$report")
sys=$(awk -F': ' '/System time/ {print $2}' "$report")
frames=$(sqlite3 "$archive" "SELECT count(*) FROM frame")

echo "days: $days, 3 station logs, $lines lines, $((bytes / 1000000)) MB; $frames frames stored"
echo "import: $wall wall, ${user} s user, ${sys} s system; load $(cut -d' ' -f1-3 /proc/loadavg)"
peak_mb=$((peak_kb * 1024 / 1000000))
printf 'peak memory: %d MB (goal: at most %d MB) %s\n' "$peak_mb" "$goal_mb" \
    "$([ "$peak_mb" -le "$goal_mb" ] && echo met || echo MISSED)"
