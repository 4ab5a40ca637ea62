#!/usr/bin/env bash
# Installs what is missing and runs every check; exits non-zero on any failure.
#  1. Quick checks: every tracked C++ file matches .clang-format; every
#     include keeps to the floors of docs/architecture.md; the core and
#     quorvat-decode build and pass their tests without Qt; they cross-build
#     for 64-bit Windows with MinGW-w64 and pass their checks there under Wine.
#  2. The Release build of everything and every test through CTest.
#  3. The tests under AddressSanitizer and UndefinedBehaviorSanitizer.
#  4. Each fuzz target for a minute on its corpus.
# QUORVAT_QUICK=1 stops after stage 2.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

echo "== Source format (.clang-format)"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z '*.cpp' '*.h'
else
  find app bench core fuzz io tests tools ui \( -name '*.cpp' -o -name '*.h' \) -print0
fi | xargs -0 clang-format --dry-run -Werror

echo "== Includes against the floors (docs/architecture.md)"
bash scripts/check_layers.sh

echo "== Core and quorvat-decode without Qt"
cmake -S . -B build-noqt -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVAT_GUI=OFF \
  -DQUORVAT_BENCH=OFF -DQUORVAT_WERROR=ON >/dev/null
if grep -q '^Qt6' build-noqt/CMakeCache.txt; then
  echo "The build without the window looked for Qt." >&2
  exit 1
fi
cmake --build build-noqt
ctest --test-dir build-noqt -j"$jobs" --output-on-failure

echo "== Core and quorvat-decode cross-built for Windows (MinGW-w64), run under Wine"
cmake -S . -B build-mingw -G Ninja -DCMAKE_BUILD_TYPE=Release \
  --toolchain cmake/mingw-w64.cmake \
  -DQUORVAT_GUI=OFF -DQUORVAT_TESTS=ON -DQUORVAT_BENCH=OFF -DQUORVAT_WERROR=ON >/dev/null
cmake --build build-mingw
bash scripts/windows_checks.sh build-mingw build-noqt/app/quorvat-decode

echo "== Release build and tests"
# The programs as one unity build each, as scripts/run.sh builds them; the
# sanitizer build below compiles every file on its own.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVAT_WERROR=ON \
  -DCMAKE_UNITY_BUILD=ON >/dev/null
cmake --build build
ctest --test-dir build -j"$jobs" --output-on-failure

[[ "${QUORVAT_QUICK:-0}" == 1 ]] && exit 0

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVAT_SANITIZE=ON \
  -DQUORVAT_BENCH=OFF -DQUORVAT_WERROR=ON -DCMAKE_UNITY_BUILD=OFF >/dev/null
cmake --build build-asan
ASAN_OPTIONS="abort_on_error=1:detect_leaks=1" \
  LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== Fuzz targets, ${QUORVAT_FUZZ_SECONDS:-60}s each"
bash scripts/fuzz.sh "${QUORVAT_FUZZ_SECONDS:-60}"
