#!/usr/bin/env bash
# Installs the Debian packages that are missing, for one of two purposes:
#   scripts/deps.sh run   what building and starting the programs needs
#   scripts/deps.sh test  that, and what the tests, the Windows cross-build
#                         with its checks under Wine, the sanitizer and fuzz
#                         builds and the benchmarks need
set -euo pipefail
run=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libqcustomplot-dev libqcustomplot2.1-qt6 fonts-dejavu-core
  libsqlite3-dev
  libcpp-httplib-dev nlohmann-json3-dev libssl-dev
  libmuparser-dev
  libhowardhinnant-date-dev tzdata
  libpq-dev
)
test=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  sqlite3 postgresql-15
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-x86-64 wine wine64 fonts-wine
  xvfb xauth imagemagick fonts-liberation
  desktop-file-utils appstream man-db dpkg-dev file
  ripgrep
  qt6-charts-dev libqt6opengl6-dev
)
case "${1:-}" in
  run) packages=("${run[@]}") ;;
  test) packages=("${run[@]}" "${test[@]}") ;;
  *)
    echo "Usage: scripts/deps.sh run|test" >&2
    exit 64
    ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
