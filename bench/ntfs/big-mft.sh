#!/usr/bin/env bash
# Large-MFT benchmark: grows a fresh NTFS volume into a sparse image of N MFT records (a quarter
# of its files deleted) with grow-mft.py, then runs `lazarine-cli find --mask '*'` and
# `ntfsundelete --scan` on it side by side, once each with the image in the page cache, and prints
# wall time and peak memory (`/usr/bin/time -v`).
# Usage: bench/ntfs/big-mft.sh [RECORDS] [WORKDIR]     (default 4000000, /var/tmp/lazarine-bench-big)
#        bench/ntfs/big-mft.sh --check [WORKDIR]        a small image listed by fls and
#                                                       ntfsundelete and by us, counts compared
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
check=false
if [ "${1:-}" = "--check" ]; then
    check=true
    shift
    records=3000
else
    records=${1:-4000000}
    shift || true
fi
work=${1:-/var/tmp/lazarine-bench-big}
mkdir -p "$work"

build=$root/build-bench-ntfs
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_BUILD_UI=OFF \
    -DLAZARINE_WERROR=OFF >/dev/null
cmake --build "$build" --target lazarine-cli >/dev/null
cli=$build/bin/lazarine-cli

image=$work/mft-$records.img
if [ ! -s "$image" ] || [ ! -s "$image.json" ]; then
    echo "bench: growing $image to $records MFT records" >&2
    python3 bench/ntfs/grow-mft.py "$image" --records "$records" >"$image.json"
fi
deleted=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["deleted"])' \
    "$image.json")

if $check; then
    # fls lists the deleted records as orphans under their folders' paths; ntfsundelete counts
    # them; we file them under the same paths.
    fls_count=$(fls -r -p -d "$image" | grep -c '/f[0-9]*\.txt$' || true)
    peer_count=$(ntfsundelete --scan "$image" 2>/dev/null |
        awk '/Files with potentially recoverable content/ {print $NF}')
    "$cli" --image "$image" find C: --mask '*' >"$work/ours.txt" 2>"$work/ours.err"
    ours=$(grep -c 'f[0-9]*\.txt' "$work/ours.txt" || true)
    echo "generated deleted files: $deleted; fls: $fls_count; ntfsundelete: $peer_count; ours: $ours"
    [ "$fls_count" = "$deleted" ] && [ "$peer_count" = "$deleted" ] && [ "$ours" = "$deleted" ]
    exit
fi

cat "$image" >/dev/null # every tool reads the same cached bytes
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
run() {
    local name=$1
    shift
    /usr/bin/time -v "$@" >"$work/$name.out" 2>"$work/$name.time" || true
    local wall peak
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/$name.time")
    peak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/$name.time")
    printf '| %s | %s | %s | %d |\n' "$records" "$name" "$wall" "$((peak / 1024))"
}
echo "| MFT records | Tool | Wall time | Peak memory (MiB) |"
echo "|---|---|---|---|"
run lazarine-cli "$cli" --image "$image" find C: --mask '*'
run ntfsundelete ntfsundelete --scan "$image"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg); deleted files generated: $deleted"
