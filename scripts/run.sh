#!/usr/bin/env bash
# Sets up the machine, builds, makes a small demo volume with deleted files and starts the program
# with it attached. Without a display it shows the same finds through lazarine-cli instead.
# Usage: scripts/run.sh [program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The program and the command-line tool only; scripts/test.sh builds the tests.
cmake --build build -j "$(nproc)" --target lazarine lazarine-cli

demo="$PWD/build/demo/demo.img"
./scripts/make-demo-image.sh "$demo"

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    export LAZARINE_IMAGES="$demo${LAZARINE_IMAGES:+:$LAZARINE_IMAGES}"
    exec build/bin/lazarine "$@"
fi

echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)."
echo "Deleted files on the demo volume, found by lazarine-cli:"
cli=build/bin/lazarine-cli
if ! "$cli" --image "$demo" find C: --mask '*' --free-space; then
    echo "(the search is not available in this build; the demo volume as a drive:)"
    "$cli" --image "$demo" drives
fi
