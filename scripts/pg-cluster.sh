#!/usr/bin/env bash
# A throw-away PostgreSQL server for tests, benchmarks and trying several services on one
# database, run by an unprivileged user in a folder of its own.
#   scripts/pg-cluster.sh start DIR   make the cluster in DIR (when new) and start it; prints
#                                     the port, also kept in DIR/port
#   scripts/pg-cluster.sh stop DIR    stop it (the data stays until DIR is removed)
# The server listens on 127.0.0.1 only; the role "pelora" connects without a password (trust on
# loopback) and owns the database "pelora". Nothing outside DIR is touched.
set -euo pipefail

action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
    echo "usage: $0 start|stop DIR" >&2
    exit 2
fi

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ]; then
    echo "PostgreSQL is not installed (Debian package postgresql)." >&2
    exit 1
fi

# PostgreSQL refuses to run as root: root hands the cluster to the postgres account.
owner=
if [ "$(id -u)" -eq 0 ]; then
    owner=postgres
    id "$owner" >/dev/null 2>&1 || owner=nobody
fi

as_owner() {
    if [ -n "$owner" ]; then
        runuser -u "$owner" -- "$@"
    else
        "$@"
    fi
}

free_port() {
    local port
    for _ in $(seq 1 200); do
        port=$((20000 + RANDOM % 30000))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || {
            echo "$port"
            return
        }
    done
    echo "no free port found" >&2
    exit 1
}

case "$action" in
start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    # The server's files live where its account can reach them: in DIR, or, when DIR lies in
    # folders closed to that account, in a folder of the temporary space named after DIR.
    home=$dir
    if [ -n "$owner" ] && ! runuser -u "$owner" -- test -x "$dir"; then
        home=${TMPDIR:-/tmp}/pelora-pg-$(echo "$dir" | sha256sum | cut -c1-16)
        mkdir -p "$home"
    fi
    [ -n "$owner" ] && chown "$owner" "$home"
    echo "$home" >"$dir/home"
    if [ ! -f "$home/data/PG_VERSION" ]; then
        as_owner "$bin/initdb" -D "$home/data" -U pelora -A trust -E UTF8 --locale=C.UTF-8 \
            --no-sync >"$dir/initdb.log" 2>&1 || {
            cat "$dir/initdb.log" >&2
            exit 1
        }
    fi
    if as_owner "$bin/pg_ctl" -D "$home/data" status >/dev/null 2>&1; then
        cat "$dir/port"
        exit 0
    fi
    port=$(free_port)
    echo "$port" >"$dir/port"
    # Enough connections for a few services and their tests at once.
    as_owner "$bin/pg_ctl" -D "$home/data" -l "$home/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $home -c max_connections=300" start \
        >/dev/null || {
        cat "$home/server.log" >&2
        exit 1
    }
    if ! as_owner "$bin/psql" -h 127.0.0.1 -p "$port" -U pelora -d postgres -tAc \
        "SELECT 1 FROM pg_database WHERE datname = 'pelora'" | grep -q 1; then
        as_owner "$bin/createdb" -h 127.0.0.1 -p "$port" -U pelora pelora
    fi
    echo "$port"
    ;;
stop)
    [ -f "$dir/home" ] || exit 0
    home=$(cat "$dir/home")
    as_owner "$bin/pg_ctl" -D "$home/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
