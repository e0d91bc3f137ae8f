#!/usr/bin/env bash
# Installs what the build needs when it is missing, then configures and builds into build/: the
# targets given as arguments, or everything without arguments.
set -euo pipefail
cd "$(dirname "$0")/.."

source scripts/packages.sh
kvt_install_missing "${kvt_build_packages[@]}"

# Prefix /usr: the Debian package is made from this same build (scripts/test-package.sh).
# KVT_WARNINGS_AS_ERRORS=ON (the CI sets it) makes every compiler warning fail the build.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_COMPILE_WARNING_AS_ERROR="${KVT_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build -j"$(nproc)" --target "$@"
else
  cmake --build build -j"$(nproc)"
fi
