#!/usr/bin/env bash
# Large-MFT benchmark: grows a fresh NTFS volume into a sparse image of N MFT records (a quarter
# of its files deleted) with grow-mft.py, then runs `lazarine-cli find --mask '*'` and
# `ntfsundelete --scan` on it side by side, once each with the image in the page cache, and prints
# wall time and peak memory (`/usr/bin/time -v`).
# Usage: bench/ntfs/big-mft.sh [RECORDS] [WORKDIR]     (default 4000000, /var/tmp/lazarine-bench-big)
#        bench/ntfs/big-mft.sh --check [WORKDIR]        a small image listed by fls and
#                                                       ntfsundelete and by us, paths compared
# LAZARINE_CLI=path uses a lazarine-cli already built instead of building one in Release.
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
if [ -z "${LAZARINE_CLI:-}" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_BUILD_UI=OFF \
        -DLAZARINE_WERROR=OFF >/dev/null
    cmake --build "$build" --target lazarine-cli >/dev/null
fi
cli=${LAZARINE_CLI:-$build/bin/lazarine-cli}

image=$work/mft-$records.img
if [ ! -s "$image" ] || [ ! -s "$image.json" ]; then
    echo "bench: growing $image to $records MFT records" >&2
    python3 bench/ntfs/grow-mft.py "$image" --records "$records" >"$image.json"
fi
deleted=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["deleted"])' \
    "$image.json")

if $check; then
    # fls lists the deleted records as orphans under their folders' paths; ntfsundelete counts
    # them; we must list the same paths.
    fls -r -p -d "$image" | grep '/f[0-9]*\.txt$' | sed 's/.*\t//' | sort >"$work/fls.paths"
    peer_count=$(ntfsundelete --scan "$image" 2>/dev/null |
        awk '/Files with potentially recoverable content/ {print $NF}')
    "$cli" --image "$image" find C: --mask '*' 2>/dev/null |
        awk 'NR > 1 {sub(/^C:\\/, "", $1); gsub(/\\/, "/", $1); print $1 $2}' |
        sort >"$work/ours.paths"
    echo "generated deleted files: $deleted; fls: $(wc -l <"$work/fls.paths");" \
        "ntfsundelete: $peer_count; ours: $(wc -l <"$work/ours.paths")"
    diff "$work/fls.paths" "$work/ours.paths" && [ "$peer_count" = "$deleted" ] &&
        [ "$(wc -l <"$work/ours.paths")" = "$deleted" ] && echo "same paths as fls"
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
