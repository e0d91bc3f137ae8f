#!/usr/bin/env bash
# Probes kvt-datadir where it is hardest on it: killed (SIGKILL) at steps spread over import, copy and
# export --replace, on an SQLite store and, when the test server runs, on a server store; a full disk
# (a small tmpfs, when one can be mounted); hostile files. After every kill the command runs again,
# and the target must then hold a whole store or a whole set of tables, and nothing else.
# usage: probe-tools.sh BUILDDIR [COUNT]
#   COUNT: kills per command (default 10); the test run uses a small one.
# The server is the one KVT_TEST_PGCONN names, else the one ctest started (BUILDDIR/pgtest-server);
# each run there gets a schema of its own, dropped at the end. One line per check: ok, skip or FAIL;
# the exit status is 1 when any outcome is broken.
set -uo pipefail
build=$(cd "${1:?build folder}" && pwd)
count=${2:-10}
bin=$build/kvt-datadir
[ -x "$bin" ] || { echo "no $bin: build kvt-datadir first" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/kvt-probe.XXXXXX")
# The tool keeps its temporary work in the target folder: nothing may appear here.
export TMPDIR=$work/tmp
mkdir -p "$TMPDIR"
failed=0
ok() { echo "ok    $*"; }
bad() { echo "FAIL  $*"; failed=1; }
skip() { echo "skip  $*"; }

conn=${KVT_TEST_PGCONN:-$(head -n1 "$build/pgtest-server" 2>/dev/null || true)}
server=0
if [ -n "$conn" ] && command -v psql >/dev/null && psql "$conn" -qAtc "select 1" >/dev/null 2>&1; then
  server=1
fi
: >"$work/schemas"
mounts=()
cleanup() {
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null; done
  if [ "$server" = 1 ]; then
    while read -r s; do psql "$conn" -qAtc "drop schema if exists $s cascade" >/dev/null 2>&1; done <"$work/schemas"
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A connection string for a new, empty schema on the server.
new_conn() {
  local s="kvt_probe_$$_$(date +%s%N)"
  psql "$conn" -qAtc "create schema $s" >/dev/null || return 1
  echo "$s" >>"$work/schemas"
  echo "$conn options='-c search_path=$s'"
}

# The rows of DIR's store, one line per table (as export prints them); "unreadable" when it cannot be read.
rows_of() {
  "$bin" export "$1" "$(mktemp -u -d "$work/check.XXXXXX")" 2>/dev/null || echo unreadable
}
# The tables in PXDIR, one line per table (as import prints them), and what it finished first.
tables_in() {
  "$bin" import "$1" "$(mktemp -u -d "$work/import.XXXXXX")" 2>&1 || echo "unreadable"
}
holds_store() { [ -e "$1/KVT3.sqlite" ] || [ -L "$1/KVT3.sqlite" ] || [ -e "$1/KVT3.pgconn" ]; }
# Names a stopped run may leave; none may stay once the next run is through.
leftovers() { find "$1" -mindepth 1 -maxdepth 1 -name '.*' 2>/dev/null | sed 's|.*/||' | tr '\n' ' '; }
tmp_clean() {
  if [ -n "$(ls -A "$TMPDIR")" ]; then
    bad "$1: left in the temporary folder: $(ls -A "$TMPDIR" | tr '\n' ' ')"
    rm -rf "${TMPDIR:?}"/*
  fi
}

src=$work/src
"$bin" create "$src" --demo >/dev/null || { echo "cannot create a store" >&2; exit 2; }
reference=$(rows_of "$src")
"$bin" export "$src" "$work/px" >/dev/null || { echo "cannot export" >&2; exit 2; }
px=$work/px
px_tables=$(tables_in "$px")

# kill_probe NAME TARGET USE_SERVER COMMAND...: COMMAND (TARGET last among its words, CONN replaced
# by a new schema's connection string) killed at COUNT points spread over a whole run; after each
# kill it runs again. TARGET must then hold the whole store (its rows as the source's), and nothing
# of the stopped runs may be left.
kill_probe() {
  local name=$1 target=$2 use_server=$3
  shift 3
  local args=("$@") start end ms i broken=0
  if [ "$use_server" = 1 ] && [ "$server" = 0 ]; then
    skip "$name: no test server"
    return
  fi
  run_cmd() {
    local a out=()
    for a in "${args[@]}"; do
      if [ "$a" = CONN ]; then out+=("$(new_conn)"); else out+=("$a"); fi
    done
    "${out[@]}"
  }
  # In the background the tool itself is the process killed (not a shell above it).
  run_bg() {
    local a out=()
    for a in "${args[@]}"; do
      if [ "$a" = CONN ]; then out+=("$(new_conn)"); else out+=("$a"); fi
    done
    exec "${out[@]}" >/dev/null 2>&1
  }
  rm -rf "$target"
  start=$(date +%s%N)
  run_cmd >/dev/null 2>&1
  end=$(date +%s%N)
  ms=$(((end - start) / 1000000))
  for ((i = 1; i <= count; i++)); do
    rm -rf "$target"
    run_bg &
    local pid=$!
    sleep "$(awk -v t="$ms" -v i="$i" -v n="$count" 'BEGIN { printf "%.3f", t * i / (n + 1) / 1000 }')"
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    local whole=0
    if holds_store "$target"; then
      [ "$(rows_of "$target")" = "$reference" ] || { bad "$name: killed at $i/$((count + 1)): a store that is not whole"; broken=1; }
      whole=1
    fi
    local again
    again=$(run_cmd 2>&1)
    local rc=$?
    if [ "$whole" = 1 ]; then
      [ $rc -ne 0 ] && [[ "$again" == *"already holds a store"* ]] ||
        { bad "$name: killed at $i: the run after a whole store: $again"; broken=1; }
    elif [ $rc -ne 0 ]; then
      bad "$name: killed at $i: the next run fails: $again"
      broken=1
    fi
    [ "$(rows_of "$target")" = "$reference" ] || { bad "$name: killed at $i: the store after the next run is not whole"; broken=1; }
    local left
    left=$(leftovers "$target")
    [ -z "$left" ] || { bad "$name: killed at $i: left behind: $left"; broken=1; }
    tmp_clean "$name"
  done
  [ $broken = 0 ] && ok "$name: $count kills over ${ms} ms, each followed by a whole store"
}

kill_probe "import" "$work/t-import" 0 "$bin" import "$px" "$work/t-import"
kill_probe "import --server" "$work/t-import-s" 1 "$bin" import "$px" "$work/t-import-s" --server CONN
kill_probe "copy" "$work/t-copy" 0 "$bin" copy "$src" "$work/t-copy"
kill_probe "copy --server" "$work/t-copy-s" 1 "$bin" copy "$src" "$work/t-copy-s" --server CONN

# export --replace killed just before its Nth rename (the tool's own test hook), N spread over all
# its renames; the next import finishes or undoes the moves and reads a whole set.
export_probe() {
  local name=$1 store_a=$2 store_b=$3
  local pristine=$work/$name-pristine target=$work/$name-px broken=0 n step kills=0
  rm -rf "$pristine"
  "$bin" export "$store_a" "$pristine" >/dev/null && "$bin" export "$store_a" "$pristine" --replace >/dev/null ||
    { bad "$name: cannot export"; return; }
  local old_set new_set
  old_set=$(tables_in "$pristine")
  "$bin" export "$store_b" "$work/$name-only-b" >/dev/null
  new_set=$(tables_in "$work/$name-only-b")
  step=$(((48 + count - 1) / count))
  for ((n = 1; n < 500; n += step)); do
    rm -rf "$target"
    cp -al "$pristine" "$target"
    local rc
    rc=$(KVT_DATADIR_KILL_AT_RENAME=$n "$bin" export "$store_b" "$target" --replace >/dev/null 2>&1; echo $?) 2>/dev/null
    if [ $rc -ne 137 ]; then
      [ $rc -eq 0 ] && [ "$(tables_in "$target")" = "$new_set" ] || { bad "$name: the export not stopped ends $rc"; broken=1; }
      break
    fi
    kills=$((kills + 1))
    local next set
    next=$(tables_in "$target")
    set=$(grep -v "export --replace was stopped" <<<"$next")
    if [ "$set" != "$old_set" ] && [ "$set" != "$new_set" ]; then
      bad "$name: killed before rename $n: the next import reads neither set: $next"
      broken=1
    fi
    if [ $n -gt 1 ] && ! grep -q "export --replace was stopped" <<<"$next"; then
      bad "$name: killed before rename $n: the next import does not say it finished the moves"
      broken=1
    fi
    local left
    left=$(leftovers "$target")
    [ -z "$left" ] || { bad "$name: killed before rename $n: left behind: $left"; broken=1; }
  done
  [ $broken = 0 ] && ok "$name: killed before $kills of its renames, each time one whole set after the next run"
}
"$bin" create "$work/bench" --generate 1,2,3 >/dev/null
export_probe "export --replace" "$src" "$work/bench"
if [ "$server" = 1 ]; then
  "$bin" copy "$src" "$work/src-s" --server "$(new_conn)" >/dev/null &&
    "$bin" copy "$work/bench" "$work/bench-s" --server "$(new_conn)" >/dev/null &&
    export_probe "export --replace from a server store" "$work/src-s" "$work/bench-s"
else
  skip "export --replace from a server store: no test server"
fi
tmp_clean "export"

# A full disk: a small file system in memory, where this user may mount one.
full=$work/full
mkdir -p "$full"
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=96k tmpfs "$full" 2>/dev/null; then
  mounts+=("$full")
  out=$("$bin" export "$src" "$full/px" 2>&1)
  if [ $? -ne 0 ] && [[ "$out" == *"the disk is full. Nothing was changed."* ]] && [ -z "$(ls -A "$full")" ]; then
    ok "export onto a full disk says so and leaves nothing"
  else
    bad "export onto a full disk: $out; left: $(ls -A "$full" | tr '\n' ' ')"
  fi
  for cmd in import copy; do
    if [ $cmd = import ]; then out=$("$bin" import "$px" "$full/data" 2>&1); else out=$("$bin" copy "$src" "$full/data" 2>&1); fi
    if [ $? -ne 0 ] && [ -n "$out" ] && [ -z "$(ls -A "$full")" ]; then
      ok "$cmd onto a full disk fails with a message and leaves nothing"
    else
      bad "$cmd onto a full disk: $out; left: $(ls -A "$full" | tr '\n' ' ')"
    fi
  done
  umount "$full" && mounts=()
  # export --replace where the old set fits and the new one does not: the old set stays as it was.
  "$bin" create "$work/big" --generate 3,10,20 >/dev/null
  size=$(du -sk "$px" | cut -f1)
  if mount -t tmpfs -o size=$((size + 48))k tmpfs "$full" 2>/dev/null; then
    mounts+=("$full")
    cp -a "$px/." "$full/"
    out=$("$bin" export "$work/big" "$full" --replace 2>&1)
    if [ $? -ne 0 ] && [[ "$out" == *"the disk is full. Nothing was changed."* ]] && diff -r "$px" "$full" >/dev/null; then
      ok "export --replace onto a full disk says so and keeps the old tables"
    else
      bad "export --replace onto a full disk: $out; $(diff -rq "$px" "$full" 2>&1 | head -3)"
    fi
    umount "$full" && mounts=()
  fi
else
  skip "full disk: no small file system can be mounted here"
fi

# Hostile files: each refused with a message, nothing made, nothing written elsewhere.
hostile() { # NAME EXPECTED-TEXT COMMAND...
  local name=$1 expect=$2
  shift 2
  local out
  out=$("$@" 2>&1)
  if [ $? -ne 0 ] && [[ "$out" == *"$expect"* ]]; then ok "$name: refused"; else bad "$name: $out"; fi
}
bad_px=$work/h-truncated
cp -a "$px" "$bad_px"
truncate -s 3000 "$bad_px/RepCtrl.DB"
hostile "a truncated RepCtrl.DB" "RepCtrl.DB" "$bin" import "$bad_px" "$work/h-t-data"
[ -e "$work/h-t-data" ] && bad "a truncated RepCtrl.DB: a target was made"
mkdir -p "$work/h-link"
ln -s "$work/h-nowhere" "$work/h-link/KVT3.sqlite"
hostile "create over a KVT3.sqlite that links nowhere" "already holds a store" "$bin" create "$work/h-link"
hostile "import over a KVT3.sqlite that links nowhere" "already holds a store" "$bin" import "$px" "$work/h-link"
hostile "copy over a KVT3.sqlite that links nowhere" "already holds a store" "$bin" copy "$src" "$work/h-link"
[ -e "$work/h-nowhere" ] && bad "a KVT3.sqlite that links nowhere: written through the link"
reserved=$work/h-reserved
cp -a "$px" "$reserved"
cp "$reserved/RepCat.DB" "$reserved/EditJournal.DB"
hostile "a table named EditJournal.DB" "EditJournal.DB" "$bin" import "$reserved" "$work/h-r-data" --all
[ -e "$work/h-r-data/KVT3.sqlite" ] && bad "a table named EditJournal.DB: a store was made"
manifest=$work/h-manifest
cp -a "$px" "$manifest"
printf 'kvt-datadir export swap\nprocess 999999\nwork .kvt-export-999999-0a\nmove\tRepCat.DB\t../RepCat.DB\nend\n' \
  >"$manifest/.kvt-export-swap"
hostile "a list of moves naming a file outside the folder" "cannot be followed" "$bin" export "$src" "$manifest" --replace
[ -e "$work/RepCat.DB" ] && bad "a list of moves naming a file outside the folder: followed"
tmp_clean "hostile files"

exit $failed
