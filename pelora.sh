#!/usr/bin/env bash
# The project's front door:
#   ./pelora.sh run    install what is missing, build, start the console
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
    libqt6sql6-sqlite libqt6sql6-psql qt6-qpa-plugins qt6-translations-l10n libgl-dev
    fonts-noto-cjk xvfb xauth curl nginx-light clang libclang-rt-14-dev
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

cmd=${1:-}
shift || true
case "$cmd" in
run)
    install_deps
    build "$ROOT/build"
    exec "$ROOT/build/app/pelora" "$@"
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
