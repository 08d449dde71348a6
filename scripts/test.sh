#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test (engine, windows, command-line tool).
# Usage: scripts/test.sh            normal build in build/
#        LAZARINE_SANITIZE=1 scripts/test.sh   AddressSanitizer + UBSan build of the engine in build-asan/
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

jobs=$(nproc)
# CI makes warnings errors; a hand build only shows them.
werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
if [ "${LAZARINE_SANITIZE:-0}" = "1" ]; then
    build=build-asan
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAZARINE_SANITIZE=ON \
        -DLAZARINE_BUILD_UI=OFF -DLAZARINE_WERROR="$werror"
else
    build=build
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DLAZARINE_WERROR="$werror"
fi
cmake --build "$build" -j "$jobs"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 900
