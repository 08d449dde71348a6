#!/usr/bin/env bash
# Builds the window screenshot driver, runs it under a virtual X display on two demo volumes and
# saves a PNG of every window of the application frame.
# Each language's folder gets texts-that-do-not-fit.txt when a window cuts a text off.
# Usage: scripts/screenshots.sh [--check] [OUTPUT_FOLDER]     (default: build-ui/screenshots)
#   --check: use the already built driver on the offscreen platform (no display needed) and fail
#            when any text does not fit; the test suite runs it this way.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
if [ "${1:-}" = --check ]; then
    check=true
    shift
fi
build=${LAZARINE_BUILD_DIR:-build-ui}
output=$(realpath -m "${1:-$build/screenshots}")

if ! $check; then
    if [ ! -f "$build/build.ninja" ]; then
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug
    fi
    cmake --build "$build" --target lazarine_screenshots lazarine-ntfs-maker
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
truncate -s 8M "$work/fat16.img"
mkfs.fat -F 16 -s 1 -n DEMO "$work/fat16.img" >/dev/null
# Deleted files for the FAT recovery windows: some in a live folder, some in a deleted one.
export MTOOLS_SKIP_CHECK=1
for name in "Holiday Photo.jpg" "Annual Report.doc" "Budget 2006.xls" notes.txt; do
    head -c 30000 /dev/urandom >"$work/$name"
    mcopy -i "$work/fat16.img" "$work/$name" "::/$name"
done
mmd -i "$work/fat16.img" ::/docs ::/lost ::/Music
mcopy -i "$work/fat16.img" "$work/Annual Report.doc" "$work/notes.txt" ::/docs/
mcopy -i "$work/fat16.img" "$work/Budget 2006.xls" ::/lost/
mdel -i "$work/fat16.img" "::/Holiday Photo.jpg" "::/Annual Report.doc" ::/docs/notes.txt
mdeltree -i "$work/fat16.img" ::/lost
truncate -s 16M "$work/ntfs.img"
mkntfs -F -Q -q -L DEMO "$work/ntfs.img" >/dev/null 2>&1

# Deleted files for the NTFS recovery windows: the demo volume in place of the empty one.
scripts/make-demo-ntfs.sh "$work/ntfs.img" "$build/bin/lazarine-ntfs-maker" >/dev/null
# English in the folder itself, the other languages in subfolders.
languages=(1:. 2:German 3:French 4:Spanish 5:Italian)
for entry in "${languages[@]}"; do
    language=${entry%%:*}
    folder="$output/${entry#*:}"
    mkdir -p "$folder" "$work/registry-$language"
    run=(xvfb-run -a -s "-screen 0 1024x768x24")
    if $check; then
        run=(env QT_QPA_PLATFORM=offscreen)
    fi
    LAZARINE_REGISTRY_DIR="$work/registry-$language" \
        LAZARINE_IMAGES="$work/fat16.img:$work/ntfs.img" \
        "${run[@]}" "$build/bin/lazarine_screenshots" "$folder" "$language" >/dev/null
done
echo "Screenshots in $output"

reports=$(find "$output" -name texts-that-do-not-fit.txt)
if [ -n "$reports" ]; then
    for report in $reports; do
        echo "== ${report#"$output"/}"
        cat "$report"
    done
    $check && exit 1
fi
exit 0
