#!/usr/bin/env bash
# The project's front door:
#   ./pelora.sh run    install what is missing, build, start the service and the console
#   ./pelora.sh test   install what is missing, build, run the whole test suite headless
#   ./pelora.sh fuzz   build the libFuzzer targets with clang and run each for a minute
# Options for test: --sanitizers builds and tests in build-asan with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$PWD

PACKAGES=(
    cmake ninja-build g++ pkg-config ccache
    qt6-base-dev qt6-base-dev-tools qt6-5compat-dev qt6-webengine-dev qt6-webengine-dev-tools
    qt6-multimedia-dev qt6-httpserver-dev qt6-websockets-dev
    libqt6sql6-sqlite libqt6sql6-psql postgresql qt6-qpa-plugins qt6-translations-l10n libgl-dev
    fonts-noto-cjk xvfb xauth curl nginx-light libnginx-mod-stream clang libclang-rt-14-dev libssl-dev
    node-dompurify libxml2-utils
)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

install_deps() {
    local missing=()
    for p in "${PACKAGES[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "Installing: ${missing[*]}"
        as_root apt-get update
        as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
    fi
}

# build DIR [cmake options...]; BUILD_TARGETS limits what is built.
build() {
    local dir=$1
    shift
    local launcher=()
    command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFATAL_WARNINGS=ON \
        "${launcher[@]}" "$@"
    local targets=()
    [ -n "${BUILD_TARGETS:-}" ] && read -r -a targets <<<"--target $BUILD_TARGETS"
    cmake --build "$dir" -j"$(nproc)" "${targets[@]}"
}

run_tests() {
    local dir=$1
    (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest -j2 --output-on-failure)
}

HTTP_PORT=8080
RELAY_PORT=1728

port_taken() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# The console's own port: Port in its Setting.ini, 2817 when the file or the key is missing.
console_port() {
    local ini="$1/Setting.ini" port=
    [ -f "$ini" ] && port=$(tr -d '\r' <"$ini" | sed -n 's/^[Pp][Oo][Rr][Tt][[:space:]]*=[[:space:]]*\([0-9][0-9]*\).*/\1/p' | head -n 1)
    echo "${port:-2817}"
}

# The service on this machine, then the console against it; the service ends with the console.
run_desk() {
    local data="$ROOT/build/service-data"
    local home="$ROOT/build/console-home"
    local port
    for port in "$HTTP_PORT" "$RELAY_PORT"; do
        if port_taken "$port"; then
            echo "Port $port on 127.0.0.1 is already in use (another pelora-service?)." >&2
            echo "Stop the program that holds it, then run again." >&2
            exit 1
        fi
    done
    port=$(console_port "$home")
    if port_taken "$port"; then
        echo "Port $port, where the console takes visitors' direct connections, is already in use" >&2
        echo "(another console?). Stop the program that holds it, or give the console another" >&2
        echo "port: Port=<number> in section [Config] of $home/Setting.ini." >&2
        exit 1
    fi
    mkdir -p "$data" "$home"
    local log="$data/service.log"
    "$ROOT/build/service/pelora-service" --http-port "$HTTP_PORT" --relay-port "$RELAY_PORT" \
        --data-dir "$data" >"$log" 2>&1 &
    SERVICE_PID=$!
    trap 'kill "$SERVICE_PID" 2>/dev/null; wait "$SERVICE_PID" 2>/dev/null' EXIT
    local waited=0
    until grep -q '^demo-page ' "$log"; do
        if ! kill -0 "$SERVICE_PID" 2>/dev/null; then
            echo "pelora-service did not start:" >&2
            cat "$log" >&2
            exit 1
        fi
        if [ "$waited" -ge 300 ]; then
            echo "pelora-service did not announce itself within 30 s; see $log" >&2
            exit 1
        fi
        sleep 0.1
        waited=$((waited + 1))
    done
    echo "pelora-service is running (web 127.0.0.1:$HTTP_PORT, relay 127.0.0.1:$RELAY_PORT, data $data)."
    echo "Demo page for visitors: $(sed -n 's/^demo-page //p' "$log")"
    echo "Starting the console (program folder $home); the service stops when it ends."
    # server.xml is read from the current folder; the console's own folder holds none, so the
    # relay beside the web host (127.0.0.1:1728) is used.
    # The web views' renderer refuses to start as root inside its sandbox, and wants no GPU
    # where the machine has none.
    local webengine=()
    [ "$(id -u)" -eq 0 ] && webengine+=(QTWEBENGINE_DISABLE_SANDBOX=1)
    [ -e /dev/dri ] || webengine+=("QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu")
    (cd "$home" && env "${webengine[@]}" "$ROOT/build/app/pelora" --home "$home" \
        --web-host "http://127.0.0.1:$HTTP_PORT/" "$@")
}

cmd=${1:-}
shift || true
case "$cmd" in
run)
    install_deps
    BUILD_TARGETS="pelora pelora-service pelora-visitor" build "$ROOT/build"
    run_desk "$@"
    ;;
test)
    install_deps
    if [ "${1:-}" = "--sanitizers" ]; then
        # Unoptimised: GCC's inlining under ASan reports out-of-bounds reads it cannot rule out.
        build "$ROOT/build-asan" -DENABLE_SANITIZERS=ON -DBUILD_BENCHMARKS=OFF \
            -DCMAKE_BUILD_TYPE=Debug
        run_tests "$ROOT/build-asan"
    else
        build "$ROOT/build"
        run_tests "$ROOT/build"
    fi
    ;;
fuzz)
    install_deps
    BUILD_TARGETS="fuzz_visitors_urldecode fuzz_visitors_searchkeyword fuzz_visitors_checkdata" \
        build "$ROOT/build-fuzz" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DENABLE_FUZZING=ON -DENABLE_SANITIZERS=ON -DBUILD_BENCHMARKS=OFF
    for f in urldecode searchkeyword checkdata; do
        mkdir -p "$ROOT/build-fuzz/corpus-$f"
        "$ROOT/build-fuzz/fuzz/visitors/fuzz_visitors_$f" -max_total_time=60 \
            "$ROOT/build-fuzz/corpus-$f" "$ROOT/fuzz/visitors/corpus/$f"
    done
    ;;
*)
    echo "usage: $0 run|test [--sanitizers]|fuzz" >&2
    exit 2
    ;;
esac
