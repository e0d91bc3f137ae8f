#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for the tests: pg-test-cluster.sh start|stop|halt|resume|promote
# STATEFILE, or standby STATEFILE NEWSTATEFILE.
# start makes a cluster in a new temporary folder (initdb), starts it on a Unix socket in that folder
# with no TCP port, and writes its connection string into STATEFILE; stop stops it and removes the
# folder. halt stops the server at once (its clients are cut off), resume starts it again on the same data
# (tests of a server that goes away under a running editor). standby makes a streaming standby of
# the cluster in a folder of its own and writes its connection string into NEWSTATEFILE (stop it as
# any cluster); promote makes a standby the primary. Without the server binaries start
# writes nothing, and the server tests skip themselves.
# initdb refuses to run as root, so as root the server runs as the unprivileged user "nobody".
set -euo pipefail
action=${1:?start or stop}
state=${2:?state file}

# KVT_PG_BINDIR names the server binaries' folder (the newest installed one by default).
bindir=""
for d in ${KVT_PG_BINDIR:-/usr/lib/postgresql/*/bin}; do
  [ -x "$d/initdb" ] && [ -x "$d/pg_ctl" ] && bindir=$d
done

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

start_server() {
  as_server "$bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -w -s \
    -o "-c listen_addresses='' -k $1 -c fsync=off -c synchronous_commit=off -c max_connections=200" start
}

cluster_dir() {
  [ -f "$state" ] || { echo "no cluster in $state" >&2; exit 1; }
  sed -n 's/^host=\([^ ]*\) .*/\1/p' "$state"
}

case "$action" in
start)
  rm -f "$state"
  if [ -z "$bindir" ]; then
    echo "PostgreSQL server binaries not found (Debian package postgresql): the server tests are skipped"
    exit 0
  fi
  dir=$(mktemp -d /tmp/kvt-pgtest.XXXXXX)
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
  # The server's user may not be able to enter the caller's folder.
  cd "$dir"
  if ! as_server "$bindir/initdb" -D "$dir/data" -A trust -U kvt -E UTF8 --no-locale >"$dir/initdb.log" 2>&1; then
    cat "$dir/initdb.log" >&2
    rm -rf "$dir"
    exit 1
  fi
  if ! start_server "$dir"; then
    cat "$dir/server.log" >&2 || true
    rm -rf "$dir"
    exit 1
  fi
  echo "host=$dir user=kvt dbname=postgres" >"$state"
  echo "Test server started in $dir"
  ;;
stop)
  [ -f "$state" ] || exit 0
  dir=$(sed -n 's/^host=\([^ ]*\) .*/\1/p' "$state")
  rm -f "$state"
  case "$dir" in /tmp/kvt-pgtest.*) ;; *) exit 0 ;; esac
  if [ -n "$bindir" ] && [ -d "$dir/data" ]; then
    cd "$dir"
    as_server "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -s stop || true
  fi
  rm -rf "$dir"
  echo "Test server stopped"
  ;;
halt)
  dir=$(cluster_dir)
  cd "$dir"
  # Fast, not immediate: the data written without a sync (see start) is kept.
  as_server "$bindir/pg_ctl" -D "$dir/data" -m fast -w -s stop
  ;;
resume)
  dir=$(cluster_dir)
  cd "$dir"
  start_server "$dir"
  ;;
standby)
  primary=$(cluster_dir)
  newstate=${3:?new state file}
  dir=$(mktemp -d /tmp/kvt-pgtest.XXXXXX)
  [ "$(id -u)" -eq 0 ] && chown nobody "$dir"
  cd "$dir"
  if ! as_server "$bindir/pg_basebackup" -D "$dir/data" -R -X stream -h "$primary" -U kvt >"$dir/basebackup.log" 2>&1 ||
     ! start_server "$dir"; then
    cat "$dir/basebackup.log" "$dir/server.log" >&2 2>/dev/null || true
    rm -rf "$dir"
    exit 1
  fi
  echo "host=$dir user=kvt dbname=postgres" >"$newstate"
  ;;
promote)
  dir=$(cluster_dir)
  cd "$dir"
  as_server "$bindir/pg_ctl" -D "$dir/data" -w -s promote
  ;;
*)
  echo "usage: $0 start|stop|halt|resume|promote STATEFILE | standby STATEFILE NEWSTATEFILE" >&2
  exit 2
  ;;
esac
