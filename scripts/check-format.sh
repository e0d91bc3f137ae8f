#!/usr/bin/env bash
# Fails when a source file does not follow the repository's .clang-format; lists the files.
# Run `git ls-files '*.cpp' '*.h' | xargs clang-format -i` to format them.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "clang-format is not installed (scripts/setup.sh installs it)"
  exit 1
fi
bad=$(git ls-files -- '*.cpp' '*.h' | while IFS= read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$bad" ]; then
  echo "Not formatted as .clang-format says:"
  echo "$bad"
  exit 1
fi
echo "Every source file is formatted."
