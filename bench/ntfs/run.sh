#!/usr/bin/env bash
# NTFS benchmark: generates the scale volume (about 200 000 files in 2 000 folders, 50 000 of them
# deleted, and one large deleted file) with the libntfs-3g fixture maker, then times
# `lazarine-cli find --mask '*'` against `fls -r -d -p`, `ntfsundelete --scan` and reading the
# MFT's bytes with dd, and the restore of the large file against dd of its bytes; wall time is the
# best of N runs with the image in the page cache, peak memory that run's maximum resident size.
# Usage: bench/ntfs/run.sh [WORKDIR]      (LAZARINE_BENCH_REPEAT=N, default 3)
# The image is kept in WORKDIR (default /var/tmp/lazarine-bench-ntfs) and made again only when
# it is missing. Prints a table and writes it to WORKDIR/results.md.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
work=${1:-/var/tmp/lazarine-bench-ntfs}
repeat=${LAZARINE_BENCH_REPEAT:-3}
mkdir -p "$work"
out=$work/out

build=$root/build-bench-ntfs
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_BUILD_UI=OFF \
    -DLAZARINE_WERROR=OFF >/dev/null
cmake --build "$build" --target lazarine-cli lazarine-ntfs-maker >/dev/null
cli=$build/bin/lazarine-cli

image=$work/ntfs.img
if [ ! -s "$image" ] || [ ! -s "$work/ntfs.json" ]; then
    echo "bench: generating $image (a minute or two)" >&2
    python3 bench/common/make-volumes.py ntfs "$image" --maker "$build/bin/lazarine-ntfs-maker" \
        >"$work/ntfs.json"
fi
large_bytes=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["largeBytes"])' \
    "$work/ntfs.json")
cluster=$(fsstat "$image" | awk '/^Cluster Size:/ {print $3}')

# Byte extents of the MFT and of the large file, for dd. (istat goes to a file first: a reader
# that stops early would break the pipe.)
istat "$image" 0 >"$work/mft.istat"
mft_bytes=$(awk '/^Type: \$DATA \(128-[0-9]+\) +Name: N\/A/ {print $NF; exit}' "$work/mft.istat")
python3 bench/common/extents.py "$cluster" "$mft_bytes" <"$work/mft.istat" >"$work/mft.extents"
fls -d "$image" >"$work/root.fls"
large_inode=$(awk -F'\t' '/large\.bin$/ { sub(/.* /, "", $1); sub(/:$/, "", $1); print $1; exit }' \
    "$work/root.fls")
istat "$image" "$large_inode" >"$work/large.istat"
python3 bench/common/extents.py "$cluster" "$large_bytes" <"$work/large.istat" >"$work/large.extents"

dd_extents() {
    local source=$1 list=$2 target=$3
    : >"$target"
    while read -r offset length; do
        dd if="$source" of="$target" bs=4M iflag=skip_bytes,count_bytes oflag=append \
            conv=notrunc skip="$offset" count="$length" status=none
    done <"$list"
}
export -f dd_extents

cat "$image" >/dev/null # every tool reads the same cached bytes

declare -A seconds peak
# measure KEY COMMAND...: best wall time of $repeat runs, with that run's peak memory (KiB).
measure() {
    local key=$1
    shift
    local i start end elapsed best=""
    for ((i = 0; i < repeat; i++)); do
        rm -rf "$out"
        mkdir -p "$out"
        start=$(date +%s%N)
        /usr/bin/time -f %M -o "$work/peak.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" ||
            echo "bench: $key ended with a non-zero status" >&2
        end=$(date +%s%N)
        elapsed=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then
            best=$elapsed
            peak[$key]=$(tail -n 1 "$work/peak.txt")
        fi
    done
    seconds[$key]=$best
}

measure find "$cli" --image "$image" find C: --mask '*'
found=$(tail -n 1 "$work/stderr.txt")
measure fls fls -r -d -p "$image"
measure ntfsundelete ntfsundelete --scan "$image"
measure mftread bash -c 'dd_extents "$0" "$1" /dev/null' "$image" "$work/mft.extents"
measure scanone "$cli" --image "$image" find C: --mask large.bin
measure restore "$cli" --image "$image" restore C: --to "$out" 'C:\' large.bin
cmp -s "$out/large.bin" <(dd_extents "$image" "$work/large.extents" /dev/stdout) ||
    echo "bench: WARNING: the restored large file differs from its bytes on the volume" >&2
measure dd bash -c 'dd_extents "$0" "$1" "$2/large.bin"' "$image" "$work/large.extents" "$out"
rm -rf "$out"

row() { # label key reference-key
    awk -v label="$1" -v ms="${seconds[$2]}" -v kib="${peak[$2]}" -v ref="${seconds[$3]:-0}" \
        'BEGIN { ratio = ref > 0 ? sprintf("%.2f", ms / ref) : "-"
                 printf "| %s | %.3f | %.0f | %s |\n", label, ms / 1000, kib / 1024, ratio }'
}
{
    echo "| Task | Time (s) | Peak memory (MiB) | ÷ lazarine-cli |"
    echo "|---|---|---|---|"
    row "lazarine-cli find --mask '*'" find find
    row "fls -r -d -p" fls find
    row "ntfsundelete --scan" ntfsundelete find
    row "dd of the MFT ($((mft_bytes >> 20)) MiB)" mftread find
    row "lazarine-cli restore of the $((large_bytes >> 20)) MiB file (with the MFT scan)" restore restore
    row "of which the MFT scan for its name (find --mask large.bin)" scanone restore
    row "dd of its bytes" dd restore
    echo
    echo "find: $found. MFT $mft_bytes bytes: peak memory goal $(((mft_bytes >> 20) + 100)) MiB."
    awk -v r="${seconds[restore]}" -v s="${seconds[scanone]}" -v d="${seconds[dd]}" \
        'BEGIN { if (r > s) printf "restore copy alone (restore - scan): %.3f s, %.0f%% of dd speed\n", (r - s) / 1000, 100 * d / (r - s) }'
    echo "$(nproc) cores, best of $repeat runs, image in the page cache."
} | tee "$work/results.md"
