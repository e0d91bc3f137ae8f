#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the product sources of the build in build/ (configured by
# scripts/setup.sh, which writes compile_commands.json); fails on any finding. Files may be given.
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-tidy >/dev/null || { source scripts/packages.sh; kvt_install_missing clang-tidy; }
[ -f build/compile_commands.json ] || { echo "build/compile_commands.json is missing: run scripts/setup.sh"; exit 1; }
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files -- 'engine/*.cpp' 'reportdef/*.cpp' 'paradox/*.cpp' 'common/*.cpp' \
    'datamodule/*.cpp' 'dbwidgets/*.cpp' 'labels/*.cpp' 'editor/*.cpp' 'tools/*.cpp' 'app/*.cpp' | grep -v '/mutation/')
fi
printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -n 4 clang-tidy -p build --quiet 2>/dev/null | tee build/clang-tidy.log
if grep -q 'error:\|warning:' build/clang-tidy.log; then
  echo "clang-tidy found $(grep -c 'error:\|warning:' build/clang-tidy.log) problem(s); see build/clang-tidy.log"
  exit 1
fi
echo "clang-tidy: nothing found in ${#files[@]} files."
