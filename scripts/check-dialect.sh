#!/usr/bin/env bash
# Fails when SQL dialect, driver or store kind is named outside the store implementations
# (engine/*store*): the code above them must run unchanged on every kind of store.
set -euo pipefail
cd "$(dirname "$0")/.."
pattern='rowid|kvt_rowid|sqlite3_|\bPQ[a-zA-Z_]|QSQLITE|QPSQL'
found=$(grep -rnE "$pattern" --include='*.cpp' --include='*.h' --include='CMakeLists.txt' \
          app common datamodule dbwidgets editor engine labels paradox reportdef tools 2>/dev/null |
        grep -vE '^engine/[^/]*store[^/]*:' || true)
if [ -n "$found" ]; then
  echo "Dialect named outside the stores (engine/*store*):"
  echo "$found"
  exit 1
fi
echo "No dialect outside the stores."
