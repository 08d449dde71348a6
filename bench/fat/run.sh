#!/usr/bin/env bash
# FAT benchmark: on a generated FAT32 volume (about 50 000 files in about 2 000 folders, 10 000
# of them deleted, plus a large deleted file) times `lazarine-cli find --mask '*'` against
# `fls -r -d -p`, and the restore of the large contiguous file against `dd` of the same bytes.
#
# usage: bench/fat/run.sh [WORKDIR]
#   WORKDIR keeps the image between runs (default: a new folder under /tmp).
#   LAZARINE_CLI=path uses that binary; otherwise a Release build is made in
#   LAZARINE_BUILD_DIR (default: build-release in the source tree).
#   BENCH_RUNS (default 5) runs per figure; the best time is kept.
# Writes results.json and results.txt into WORKDIR and prints the table.
set -euo pipefail
trap 'echo "bench/fat: failed at line $LINENO" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-$(mktemp -d /tmp/lazarine-fat-bench-XXXXXX)}
mkdir -p "$work"
work=$(cd "$work" && pwd)
runs=${BENCH_RUNS:-5}

for tool in mkfs.fat mcopy fls dd python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench/fat: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

cli=${LAZARINE_CLI:-}
if [ -z "$cli" ]; then
    build=${LAZARINE_BUILD_DIR:-$root/build-release}
    # Optimiser warnings of some compilers are false alarms; they must not stop a timing build.
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_BUILD_UI=OFF \
        -DLAZARINE_WERROR=OFF >/dev/null
    if ! log=$(cmake --build "$build" --target lazarine-cli 2>&1); then
        echo "$log" >&2
        exit 1
    fi
    cli=$build/bin/lazarine-cli
fi

image=$work/fat32-scale.img
if [ ! -f "$image" ] || [ ! -f "$work/volume.json" ] || [ "$here/make-volume.py" -nt "$image" ]; then
    echo "bench/fat: generating $image ..." >&2
    python3 "$here/make-volume.py" "$image" > "$work/volume.json"
fi

# Where the large deleted file starts in the image, from our listing of the root.
read -r offset length < <("$cli" --image "$image" --json browse C: / | python3 -c '
import json, struct, sys
finds = [f for f in json.load(sys.stdin) if f["name"] == "Big Archive.bin"]
boot = open(sys.argv[1], "rb").read(512)
bps, spc, reserved, fats = struct.unpack_from("<HBHB", boot, 11)
fat_sectors = struct.unpack_from("<I", boot, 36)[0]
first_data = reserved + fats * fat_sectors
f = finds[0]
print((first_data + (f["firstCluster"] - 2) * spc) * bps, f["size"])
' "$image")

cd "$work"  # the command-line tool reads working tables from the current folder
rm -f tmp.ini find.ini opt.ini
out=$work/out
measure() { python3 "$here/measure.py" "$runs" "$@"; }

# One untimed pass of each warms the page cache, so both sides read from memory.
"$cli" --image "$image" find C: --mask '*' >/dev/null 2>&1
fls -r -d -p "$image" >/dev/null
cat "$image" >/dev/null

ours_find=$(measure -- "$cli" --image "$image" find C: --mask '*')
fls_find=$(measure -- fls -r -d -p "$image")
ours_restore=$(measure --before "rm -rf '$out'" -- "$cli" --image "$image" restore C: --to "$out" / "Big Archive.bin")
dd_copy=$(measure --before "rm -rf '$out'; mkdir -p '$out'" -- dd if="$image" of="$out/dd.bin" bs=4M \
    iflag=skip_bytes,count_bytes skip="$offset" count="$length" status=none)
rm -rf "$out"

python3 - "$work" "$(cat volume.json)" "$ours_find" "$fls_find" "$ours_restore" "$dd_copy" "$length" <<'PY'
import json, sys
work, volume, ours_find, fls_find, ours_restore, dd_copy, length = sys.argv[1:]
volume, ours_find, fls_find = json.loads(volume), json.loads(ours_find), json.loads(fls_find)
ours_restore, dd_copy, length = json.loads(ours_restore), json.loads(dd_copy), int(length)
mib = length / 1048576
results = {
    "volume": volume,
    "find": {"lazarine": ours_find, "fls": fls_find,
             "speedup": round(fls_find["seconds"] / ours_find["seconds"], 2), "goal": 2.0},
    "restore": {"lazarine": ours_restore, "dd": dd_copy, "bytes": length,
                "lazarineMiBps": round(mib / ours_restore["seconds"], 1),
                "ddMiBps": round(mib / dd_copy["seconds"], 1),
                "ratio": round(dd_copy["seconds"] / ours_restore["seconds"], 2), "goal": 0.8},
}
lines = [
    "FAT32 scale volume: %(files)d files in %(folders)d folders, %(deleted)d deleted" % volume,
    "find --mask '*'      %.3f s  (peak %d KiB)   fls -r -d -p  %.3f s   speed-up %.2fx (goal >= 2x)"
    % (ours_find["seconds"], ours_find["peakKiB"], fls_find["seconds"], results["find"]["speedup"]),
    "restore %4.0f MiB     %.3f s  %.0f MiB/s (peak %d KiB)   dd %.3f s  %.0f MiB/s   ratio %.2f (goal >= 0.80)"
    % (mib, ours_restore["seconds"], results["restore"]["lazarineMiBps"], ours_restore["peakKiB"],
       dd_copy["seconds"], results["restore"]["ddMiBps"], results["restore"]["ratio"]),
]
open(work + "/results.json", "w").write(json.dumps(results, indent=2) + "\n")
open(work + "/results.txt", "w").write("\n".join(lines) + "\n")
print("\n".join(lines))
PY
