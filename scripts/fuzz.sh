#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default 60)
# on a working copy of its committed seed corpus. Exits non-zero on a finding.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
build="${QUORVAT_FUZZ_BUILD:-build-fuzz}"
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORVAT_FUZZ=ON -DQUORVAT_TESTS=OFF -DQUORVAT_BENCH=OFF -DQUORVAT_WERROR=ON >/dev/null
cmake --build "$build" --target fuzz_targets
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=()
  for t in frame_line intake limits config; do
    [[ -x "$build/fuzz/fuzz_$t" ]] && targets+=("$t")
  done
fi
for t in "${targets[@]}"; do
  work="$build/fuzz/work/$t"
  mkdir -p "$work" "$build/fuzz/artifacts"
  echo "== fuzz_$t for ${seconds}s"
  log="$build/fuzz/$t.log"
  status=0
  QT_QPA_PLATFORM=offscreen "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/fuzz/artifacts/$t-" "$work" "fuzz/corpus/$t" \
    >"$log" 2>&1 || status=$?
  grep -E "^(stat::number_of_executed_units|Done |==[0-9]+==ERROR|SUMMARY)" "$log" || true
  if ((status != 0)); then
    echo "fuzz_$t failed (status $status); the end of its log:"
    tail -40 "$log"
    exit 1
  fi
done
