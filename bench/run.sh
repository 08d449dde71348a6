#!/usr/bin/env bash
# Benchmarks lazarine-cli against the peer tools on generated scale volumes: find, restore of one
# large file and restore of everything, on FAT32 and NTFS, with wall time and peak memory.
# Usage: bench/run.sh [--fat] [--ntfs] [--repeat N] [--regenerate]
#   neither --fat nor --ntfs: both. Each timing is the best of N runs (default 3) with the image
#   in the page cache, so every tool reads the same cached bytes.
#   Volumes are kept in $LAZARINE_BENCH_DIR (default /var/tmp/lazarine-bench) and made again only
#   when their generator changed or with --regenerate. The table is printed and written to
#   $LAZARINE_BENCH_DIR/results.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

do_fat=0
do_ntfs=0
repeat=3
regenerate=0
while [ $# -gt 0 ]; do
    case "$1" in
    --fat) do_fat=1 ;;
    --ntfs) do_ntfs=1 ;;
    --repeat) repeat=$2; shift ;;
    --regenerate) regenerate=1 ;;
    *) echo "usage: bench/run.sh [--fat] [--ntfs] [--repeat N] [--regenerate]" >&2; exit 2 ;;
    esac
    shift
done
if [ $do_fat = 0 ] && [ $do_ntfs = 0 ]; then
    do_fat=1
    do_ntfs=1
fi

work=${LAZARINE_BENCH_DIR:-/var/tmp/lazarine-bench}
out=$work/out
mkdir -p "$work"

./scripts/setup.sh
build=build-bench
# Warnings are enforced by the test builds; a benchmark build must not stop on one.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_BUILD_UI=OFF \
    -DLAZARINE_WERROR=OFF >/dev/null
build_targets=(lazarine-cli)
[ $do_ntfs = 1 ] && build_targets+=(lazarine-ntfs-maker)
cmake --build "$build" -j "$(nproc)" --target "${build_targets[@]}" >/dev/null
cli=$root/$build/bin/lazarine-cli
maker=$root/$build/bin/lazarine-ntfs-maker
fat_generator=$root/bench/fat/make-volume.py
ntfs_generator=$root/bench/common/make-volumes.py
extents=$root/bench/common/extents.py

# Makes (or reuses) one volume with the given generator files; its description (JSON) lands in
# $work/NAME.json. It is made again when a generator file changed.
volume() {
    local name=$1
    shift
    local stamp
    stamp=$(cat "$@" | sha256sum | cut -c1-16)
    if [ $regenerate = 0 ] && [ -f "$work/$name.img" ] && [ -f "$work/$name.json" ] &&
        [ "$(cat "$work/$name.stamp" 2>/dev/null)" = "$stamp" ]; then
        return
    fi
    echo "bench: generating $name (this takes a while once)" >&2
    rm -f "$work/$name.img" "$work/$name.json"
    if [ "$name" = ntfs ]; then
        python3 "$ntfs_generator" ntfs "$work/$name.img" --maker "$maker" >"$work/$name.json"
    else
        python3 "$fat_generator" "$work/$name.img" >"$work/$name.json"
    fi
    echo "$stamp" >"$work/$name.stamp"
}

json_field() { python3 -c "import json,sys; print(json.load(open(sys.argv[1]))[sys.argv[2]])" "$@"; }

# Tool output goes to a file before it is searched: a reader that stops early would break the
# pipe, and the script stops on a failed pipe.
capture() {
    local file=$1
    shift
    "$@" >"$file"
}

declare -A seconds peak
results=$work/results.md
failures=()

# measure KEY COMMAND...: best wall time of $repeat runs and that run's peak resident memory. The
# output folder is emptied before each run; standard output and error are discarded.
measure() {
    local key=$1
    shift
    local best="" best_peak="" i start end elapsed
    for ((i = 0; i < repeat; i++)); do
        rm -rf "$out"
        mkdir -p "$out"
        sync
        start=$(date +%s%N)
        if ! /usr/bin/time -f %M -o "$work/peak.txt" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt"; then
            # Some peers end non-zero after partial work; keep the timing, note it.
            [[ " ${failures[*]} " == *" $key "* ]] || failures+=("$key")
        fi
        end=$(date +%s%N)
        elapsed=$(((end - start) / 1000000))
        if [ -z "$best" ] || [ "$elapsed" -lt "$best" ]; then
            best=$elapsed
            best_peak=$(tail -n 1 "$work/peak.txt")
        fi
    done
    seconds[$key]=$best
    peak[$key]=$best_peak
    awk -v k="$key" -v ms="$best" -v kib="$best_peak" \
        'BEGIN { printf "bench: %-28s %8.3f s %8.1f MiB\n", k, ms / 1000, kib / 1024 }' >&2
}

# A table row: file system, task, tool, key; the last column is our time over the tool's.
row() {
    local fs=$1 task=$2 tool=$3 key=$4 ours=$5
    local note=""
    [[ " ${failures[*]} " == *" $key "* ]] && note=" (exit ≠ 0)"
    awk -v fs="$fs" -v task="$task" -v tool="$tool$note" -v ms="${seconds[$key]}" \
        -v kib="${peak[$key]}" -v ours="${seconds[$ours]}" -v same="$([ "$key" = "$ours" ] && echo 1)" \
        'BEGIN { ratio = (same || ms == 0) ? "-" : sprintf("%.2f", ours / ms)
                 printf "| %s | %s | %s | %.3f | %.0f | %s |\n", fs, task, tool, ms / 1000, kib / 1024, ratio }' \
        >>"$results"
}

# Reads the given extents ("offset length" lines) of the image with dd into one file.
dd_extents() {
    local image=$1 list=$2 target=$3
    : >"$target"
    while read -r offset length; do
        dd if="$image" of="$target" bs=1M iflag=skip_bytes,count_bytes oflag=append conv=notrunc \
            skip="$offset" count="$length" status=none
    done <"$list"
}
export -f dd_extents

# The inode of the deleted file NAME in the root folder of IMAGE, as fls lists it.
root_inode() {
    capture "$work/root.fls" fls -d "$1"
    awk -F'\t' -v name="$2" '$2 == name { sub(/.* /, "", $1); sub(/:$/, "", $1); print $1; exit }' \
        "$work/root.fls"
}

# Our name of the deleted large file in the root folder (FAT shows the deletion mark in it).
our_large_name() {
    capture "$work/finds.json" "$cli" --image "$1" --json find C: --mask '*' 2>/dev/null
    python3 -c '
import json, sys
finds = json.load(open(sys.argv[1]))
finds = finds["files"] if isinstance(finds, dict) else finds  # NTFS: an object with "files"
size = int(sys.argv[2])
print(next(e["name"] for e in finds if e["folder"] == "C:\\" and e["size"] == size))
' "$work/finds.json" "$2"
}

# Folder and name (two lines) of a small deleted file outside the root folder, from the finds
# our_large_name read: restoring it costs what locating a file costs.
our_small_find() {
    python3 -c '
import json, sys
finds = json.load(open(sys.argv[1]))
finds = finds["files"] if isinstance(finds, dict) else finds
find = next(e for e in finds if e["folder"] != "C:\\" and 0 < e["size"] <= 16384)
print(find["folder"])
print(find["name"])
' "$work/finds.json"
}

check_same() {
    if ! cmp -s "$1" "$2"; then
        echo "bench: WARNING: $1 and $2 differ" >&2
        failures+=("content:$(basename "$1")")
    fi
}

count_files() { find "$1" -type f | wc -l; }

{
    echo "| File system | Task | Tool | Time (s) | Peak memory (MiB) | Ours ÷ tool |"
    echo "|---|---|---|---|---|---|"
} >"$results"
notes=()

# restore_one_large FS PREFIX IMAGE INODE EXTENTS SIZE: our restore of the large deleted file
# against icat and dd of its bytes. Our command first locates the file (FAT: reads its folder;
# NTFS: scans the MFT for the name); the restore of a small file measures that cost, and the
# difference is the copy alone.
restore_one_large() {
    local fs=$1 prefix=$2 image=$3 inode=$4 extents_file=$5 size=$6
    local name small_folder small_name task="restore one ${size}-byte file"
    name=$(our_large_name "$image" "$size")
    { read -r small_folder; read -r small_name; } < <(our_small_find)
    measure "$prefix.small.ours" "$cli" --image "$image" restore C: --to "$out" "$small_folder" "$small_name"
    measure "$prefix.large.ours" "$cli" --image "$image" restore C: --to "$out" 'C:\' "$name"
    cp "$out"/* "$work/large.ours" 2>/dev/null || : >"$work/large.ours"
    seconds[$prefix.copy.ours]=$((seconds[$prefix.large.ours] - seconds[$prefix.small.ours]))
    peak[$prefix.copy.ours]=${peak[$prefix.large.ours]}
    measure "$prefix.large.icat" bash -c 'icat "$0" "$1" >"$2/large.bin"' "$image" "$inode" "$out"
    measure "$prefix.large.dd" bash -c 'dd_extents "$0" "$1" "$2/large.bin"' "$image" "$extents_file" "$out"
    check_same "$work/large.ours" "$out/large.bin"
    row "$fs" "$task" lazarine-cli "$prefix.large.ours" "$prefix.large.ours"
    row "$fs" "$task" "lazarine-cli, copy alone (less a small file's restore)" "$prefix.copy.ours" "$prefix.copy.ours"
    row "$fs" "$task" icat "$prefix.large.icat" "$prefix.copy.ours"
    row "$fs" "$task" "dd of its bytes" "$prefix.large.dd" "$prefix.copy.ours"
}

bench_fat() {
    volume fat32 "$fat_generator"
    local image=$work/fat32.img json=$work/fat32.json
    local size inode sector
    size=$(json_field "$json" bigBytes)
    inode=$(root_inode "$image" "$(json_field "$json" big)")
    capture "$work/fat.fsstat" fsstat "$image"
    sector=$(awk '/^Sector Size:/ {print $3}' "$work/fat.fsstat")
    capture "$work/large.istat" istat "$image" "$inode"
    python3 "$extents" "$sector" "$size" <"$work/large.istat" >"$work/fat.extents"
    cat "$image" >/dev/null # into the page cache

    measure fat.find.ours "$cli" --image "$image" find C: --mask '*'
    measure fat.find.fls fls -r -d -p "$image"
    row FAT32 find lazarine-cli fat.find.ours fat.find.ours
    row FAT32 find "fls -r -d -p" fat.find.fls fat.find.ours

    restore_one_large FAT32 fat "$image" "$inode" "$work/fat.extents" "$size"

    measure fat.all.ours "$cli" --image "$image" restore C: --to "$out" --all
    local ours_count
    ours_count=$(count_files "$out")
    measure fat.all.tsk tsk_recover "$image" "$out"
    notes+=("FAT32 restore of everything: lazarine-cli wrote $ours_count files, tsk_recover $(count_files "$out").")
    row FAT32 "restore everything" lazarine-cli fat.all.ours fat.all.ours
    row FAT32 "restore everything" tsk_recover fat.all.tsk fat.all.ours
}

bench_ntfs() {
    volume ntfs "$ntfs_generator" "$root/tests/support/ntfs-maker/NtfsMaker.c"
    local image=$work/ntfs.img json=$work/ntfs.json
    local size inode cluster mft_bytes
    size=$(json_field "$json" largeBytes)
    inode=$(root_inode "$image" large.bin)
    capture "$work/ntfs.fsstat" fsstat "$image"
    cluster=$(awk '/^Cluster Size:/ {print $3}' "$work/ntfs.fsstat")
    capture "$work/large.istat" istat "$image" "$inode"
    python3 "$extents" "$cluster" "$size" <"$work/large.istat" >"$work/ntfs.extents"
    capture "$work/mft.istat" istat "$image" 0
    mft_bytes=$(awk '/^Type: \$DATA \(128-[0-9]+\) +Name: N\/A/ {print $NF; exit}' "$work/mft.istat")
    python3 "$extents" "$cluster" "$mft_bytes" <"$work/mft.istat" >"$work/mft.extents"
    cat "$image" >/dev/null

    measure ntfs.find.ours "$cli" --image "$image" find C: --mask '*'
    measure ntfs.find.fls fls -r -d -p "$image"
    measure ntfs.find.ntfsundelete ntfsundelete --scan "$image"
    measure ntfs.find.mftread bash -c 'dd_extents "$0" "$1" /dev/null' "$image" "$work/mft.extents"
    row NTFS find lazarine-cli ntfs.find.ours ntfs.find.ours
    row NTFS find "fls -r -d -p" ntfs.find.fls ntfs.find.ours
    row NTFS find "ntfsundelete --scan" ntfs.find.ntfsundelete ntfs.find.ours
    row NTFS find "dd of the MFT ($((mft_bytes / 1048576)) MiB)" ntfs.find.mftread ntfs.find.ours

    restore_one_large NTFS ntfs "$image" "$inode" "$work/ntfs.extents" "$size"

    measure ntfs.all.ours "$cli" --image "$image" restore C: --to "$out" --all
    local ours_count undelete_count
    ours_count=$(count_files "$out")
    measure ntfs.all.ntfsundelete ntfsundelete -u -m '*' -d "$out" "$image"
    undelete_count=$(count_files "$out")
    measure ntfs.all.tsk tsk_recover "$image" "$out"
    notes+=("NTFS restore of everything: lazarine-cli wrote $ours_count files, ntfsundelete -u $undelete_count, tsk_recover $(count_files "$out").")
    notes+=("NTFS MFT: $mft_bytes bytes; find peak memory must stay under $(((mft_bytes >> 20) + 100)) MiB.")
    row NTFS "restore everything" lazarine-cli ntfs.all.ours ntfs.all.ours
    row NTFS "restore everything" "ntfsundelete -u -m '*'" ntfs.all.ntfsundelete ntfs.all.ours
    row NTFS "restore everything" tsk_recover ntfs.all.tsk ntfs.all.ours
}

# The FAT search reads working tables from the current folder when they exist there.
cd "$work"
rm -f tmp.ini find.ini opt.ini
[ $do_fat = 1 ] && bench_fat
[ $do_ntfs = 1 ] && bench_ntfs
rm -rf "$out"

{
    echo
    echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo), $(uname -r); best of $repeat runs, image in the page cache."
    for note in "${notes[@]}"; do echo "$note"; done
    [ ${#failures[@]} -gt 0 ] && echo "Runs that ended non-zero or differed: ${failures[*]}."
} >>"$results"
cat "$results"
