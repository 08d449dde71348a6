#!/usr/bin/env bash
# Sets up the machine, builds, makes two small demo volumes with deleted files (FAT32 and NTFS)
# and starts the program with both attached. Without a display it shows the same finds through
# lazarine-cli instead.
# Usage: scripts/run.sh [program arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The program, the command-line tool and the NTFS volume maker only; scripts/test.sh builds the
# tests.
cmake --build build -j "$(nproc)" --target lazarine lazarine-cli lazarine-ntfs-maker

demo="$PWD/build/demo/demo.img"
demo_ntfs="$PWD/build/demo/demo-ntfs.img"
./scripts/make-demo-image.sh "$demo"
./scripts/make-demo-ntfs.sh "$demo_ntfs" build/bin/lazarine-ntfs-maker

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    # The FAT32 volume takes the first free letter, the NTFS volume the next.
    export LAZARINE_IMAGES="$demo:$demo_ntfs${LAZARINE_IMAGES:+:$LAZARINE_IMAGES}"
    exec build/bin/lazarine "$@"
fi

echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)."
cli=build/bin/lazarine-cli
echo "Deleted files on the FAT32 demo volume, found by lazarine-cli:"
"$cli" --image "$demo" find C: --mask '*' --free-space
echo
echo "Deleted files on the NTFS demo volume, found by lazarine-cli:"
"$cli" --image "$demo_ntfs" find C: --mask '*'
