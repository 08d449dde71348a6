#!/usr/bin/env bash
# Image container benchmark: `lazarine-cli find C: --mask '*'` on the NTFS benchmark volume as a
# raw image and as QCOW2 and E01 copies of it (the containers are read through their libraries),
# best of N runs with every file in the page cache, and the ratio to the raw image's time.
# Usage: bench/images/run.sh [--files N] [--repeat N] [WORKDIR]
#   --files: files of the generated volume (default 50 000, a quarter of them deleted).
#   The volume and its copies are kept in WORKDIR (default /var/tmp/lazarine-bench-images) and made
#   again only when missing. LAZARINE_CLI and LAZARINE_NTFS_MAKER name binaries built elsewhere;
#   by default they are built in Release in build-bench/. Prints a table and writes it to
#   WORKDIR/results.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

files=50000
repeat=3
work=/var/tmp/lazarine-bench-images
while [ $# -gt 0 ]; do
    case "$1" in
    --files) files=$2; shift ;;
    --repeat) repeat=$2; shift ;;
    -*) echo "usage: bench/images/run.sh [--files N] [--repeat N] [WORKDIR]" >&2; exit 2 ;;
    *) work=$1 ;;
    esac
    shift
done
mkdir -p "$work"

cli=${LAZARINE_CLI:-}
maker=${LAZARINE_NTFS_MAKER:-}
if [ -z "$cli" ] || [ -z "$maker" ]; then
    build=$root/build-bench
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_BUILD_UI=OFF \
        -DLAZARINE_WERROR=OFF >/dev/null
    cmake --build "$build" --target lazarine-cli lazarine-ntfs-maker >/dev/null
    cli=$build/bin/lazarine-cli
    maker=$build/bin/lazarine-ntfs-maker
fi

raw=$work/ntfs-$files.img
if [ ! -s "$raw" ]; then
    echo "bench: generating $raw" >&2
    python3 bench/common/make-volumes.py ntfs "$raw" --maker "$maker" --files "$files" \
        --deleted $((files / 4)) --folders 500 --large-mib 64 >"$work/ntfs-$files.json"
fi
qcow=$work/ntfs-$files.qcow2
if [ ! -s "$qcow" ]; then
    echo "bench: converting to QCOW2" >&2
    qemu-img convert -O qcow2 "$raw" "$qcow"
fi
e01=$work/ntfs-$files.E01
if [ ! -s "$e01" ]; then
    echo "bench: acquiring as E01 (deflate, fast)" >&2
    ewfacquire -u -q -c fast -t "${e01%.E01}" "$raw" >/dev/null
fi
cat "$work"/ntfs-"$files".* >/dev/null # into the page cache

# best_ms IMAGE: the best wall time of $repeat finds, in milliseconds.
best_ms() {
    local best="" i start end elapsed
    for ((i = 0; i < repeat; i++)); do
        start=$(date +%s%N)
        "$cli" --image "$1" find C: --mask '*' >"$work/finds.txt" 2>/dev/null
        end=$(date +%s%N)
        elapsed=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
    done
    echo "$best"
}

declare -A ms
for image in "$raw" "$qcow" "$e01"; do
    ms[$image]=$(best_ms "$image")
    sha256sum <"$work/finds.txt" >"$work/finds-$(basename "$image").sha"
done
results=$work/results.md
{
    echo "| Image | Size on disk (MiB) | find (s) | ÷ raw | finds |"
    echo "|---|---|---|---|---|"
    for image in "$raw" "$qcow" "$e01"; do
        awk -v name="$(basename "$image")" -v ms="${ms[$image]}" -v raw="${ms[$raw]}" \
            -v kib="$(du -k "$image" | cut -f1)" \
            -v same="$(cmp -s "$work/finds-$(basename "$image").sha" \
                "$work/finds-$(basename "$raw").sha" && echo "same as raw" || echo DIFFERENT)" \
            'BEGIN { printf "| %s | %.0f | %.3f | %.2f | %s |\n", name, kib / 1024, ms / 1000,
                     ms / raw, same }'
    done
} | tee "$results"
