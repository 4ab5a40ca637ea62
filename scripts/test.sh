#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest;
# then the same suite under AddressSanitizer and UndefinedBehaviorSanitizer, and
# each fuzz target for a minute on its corpus. Exits non-zero on any failure.
# QUORVAT_QUICK=1 runs the first stage only.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
export QT_QPA_PLATFORM=offscreen

echo "== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build
ctest --test-dir build --output-on-failure

[[ "${QUORVAT_QUICK:-0}" == 1 ]] && exit 0

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAT_SANITIZE=ON \
  -DQUORVAT_BENCH=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir build-asan --output-on-failure

echo "== Fuzz targets, ${QUORVAT_FUZZ_SECONDS:-60}s each"
bash scripts/fuzz.sh "${QUORVAT_FUZZ_SECONDS:-60}"
