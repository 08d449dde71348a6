#!/usr/bin/env bash
# Sets up the machine, builds, makes three small demo volumes with deleted files (FAT32, NTFS and
# exFAT) and starts the program with them attached. Without a display it shows the same finds through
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
# The exFAT volume is written through a FUSE driver on a loop device, which needs root (or sudo);
# without them the other two volumes are shown alone.
demo_exfat="$PWD/build/demo/demo-exfat.img"
if ! ./scripts/make-demo-exfat.sh "$demo_exfat"; then
    echo "The exFAT demo volume could not be made; going on without it." >&2
    demo_exfat=""
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
    # The FAT32 volume takes the first free letter, the NTFS volume the next, then exFAT.
    export LAZARINE_IMAGES="$demo:$demo_ntfs${demo_exfat:+:$demo_exfat}${LAZARINE_IMAGES:+:$LAZARINE_IMAGES}"
    exec build/bin/lazarine "$@"
fi

echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)."
cli=build/bin/lazarine-cli
echo "Deleted files on the FAT32 demo volume, found by lazarine-cli:"
"$cli" --image "$demo" find C: --mask '*' --free-space
echo
echo "Deleted files on the NTFS demo volume, found by lazarine-cli:"
"$cli" --image "$demo_ntfs" find C: --mask '*'
if [ -n "$demo_exfat" ]; then
    echo
    echo "Deleted files on the exFAT demo volume, found by lazarine-cli:"
    "$cli" --image "$demo_exfat" find C: --mask '*'
fi
