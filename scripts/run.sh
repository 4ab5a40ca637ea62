#!/usr/bin/env bash
# Installs what building and starting the programs needs (only that: the test
# command installs the rest), builds the Release programs in build-run/ and
# starts the window. Without a display it decodes the sample log with the
# command-line decoder instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh run
cmake --preset run >/dev/null
cmake --build build-run --target quorvat quorvat-decode quorvat-archive nconvert
if [[ -n "${DISPLAY:-}" || -n "${WAYLAND_DISPLAY:-}" ]]; then
  exec build-run/app/quorvat "$@"
fi
echo "No display found (DISPLAY is not set): decoding samples/beacon_sample.log on the command line instead." >&2
# sed reads the whole output, so the decoder never writes into a closed pipe.
build-run/app/quorvat-decode --summary samples/beacon_sample.log | cut -c1-150 | sed -n '1,12p'
echo "(first rows, cut at 150 characters; the whole CSV: build-run/app/quorvat-decode samples/beacon_sample.log)"
