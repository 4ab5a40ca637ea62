#!/usr/bin/env bash
# Builds the Debian package quorvat_<version>_<arch>.deb with CPack in a
# Release build folder of its own (build-package/) and copies it to the
# project's folder. dpkg-shlibdeps finds the libraries it depends on.
# Install it with: sudo apt-get install ./quorvat_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh test  # dpkg-dev, file and the packaging checks are among them
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUORVAT_TESTS=OFF \
  -DQUORVAT_BENCH=OFF ${CMAKE_CXX_COMPILER_LAUNCHER:+-DCMAKE_CXX_COMPILER_LAUNCHER=$CMAKE_CXX_COMPILER_LAUNCHER} >/dev/null
cmake --build build-package
(cd build-package && cpack -G DEB)
package=$(ls -t build-package/quorvat_*.deb | head -1)
cp "$package" .
echo "Built $(basename "$package"):"
dpkg-deb --info "$(basename "$package")" | grep -E '^ (Package|Version|Architecture|Depends):'
