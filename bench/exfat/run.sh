#!/usr/bin/env bash
# exFAT benchmark: on a generated exFAT volume (10 000 files in 100 folders, 2 000 of them
# deleted, written through the exfat-fuse driver) times `lazarine-cli find --mask '*'` against
# `fls -r -d -p`, best of N runs with the image in the page cache.
#
# usage: bench/exfat/run.sh [WORKDIR]
#   WORKDIR keeps the image between runs (default: /var/tmp/lazarine-bench/exfat); it is made
#   again when make-volume.sh changes. Making it needs root (sudo otherwise) and a loop device.
#   LAZARINE_CLI=path uses that binary; otherwise a Release build is made in
#   LAZARINE_BUILD_DIR (default: build-release in the source tree).
#   BENCH_RUNS (default 5) runs per figure; the best time is kept.
# Writes results.json and results.txt into WORKDIR and prints them.
set -euo pipefail
trap 'echo "bench/exfat: failed at line $LINENO" >&2' ERR

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=${1:-/var/tmp/lazarine-bench/exfat}
mkdir -p "$work"
work=$(cd "$work" && pwd)
runs=${BENCH_RUNS:-5}

for tool in mkfs.exfat fls python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] ||
        { echo "bench/exfat: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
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

image=$work/exfat-scale.img
if [ ! -f "$image" ] || [ ! -f "$work/volume.json" ] || [ "$here/make-volume.sh" -nt "$image" ]; then
    echo "bench/exfat: generating $image (through exfat-fuse, about half a minute) ..." >&2
    "$here/make-volume.sh" "$image" > "$work/volume.json"
fi

cd "$work"
measure() { python3 "$root/bench/fat/measure.py" "$runs" "$@"; }

# One untimed pass of each warms the page cache and counts the finds.
ours_count=$("$cli" --image "$image" --json find C: --mask '*' 2>/dev/null |
    python3 -c 'import json, sys; print(len(json.load(sys.stdin)))')
fls_count=$(fls -r -d -p "$image" | grep -vc '\$OrphanFiles' || true)

ours_find=$(measure -- "$cli" --image "$image" find C: --mask '*')
fls_find=$(measure -- fls -r -d -p "$image")

python3 - "$work" "$(cat volume.json)" "$ours_find" "$fls_find" "$ours_count" "$fls_count" <<'PY'
import json, sys
work, volume, ours_find, fls_find, ours_count, fls_count = sys.argv[1:]
volume, ours_find, fls_find = json.loads(volume), json.loads(ours_find), json.loads(fls_find)
results = {
    "volume": volume,
    "find": {"lazarine": ours_find, "fls": fls_find, "lazarineFinds": int(ours_count),
             "flsFinds": int(fls_count),
             "ratio": round(ours_find["seconds"] / fls_find["seconds"], 2)},
}
lines = [
    "exFAT scale volume: %(files)d files in %(folders)d folders, %(deleted)d deleted" % volume,
    "find --mask '*'   %.3f s  (peak %d KiB, %d finds)   fls -r -d -p  %.3f s  (peak %d KiB, %d "
    "entries)   ours / fls %.2f"
    % (ours_find["seconds"], ours_find["peakKiB"], int(ours_count), fls_find["seconds"],
       fls_find["peakKiB"], int(fls_count), results["find"]["ratio"]),
]
open(work + "/results.json", "w").write(json.dumps(results, indent=2) + "\n")
open(work + "/results.txt", "w").write("\n".join(lines) + "\n")
print("\n".join(lines))
PY
