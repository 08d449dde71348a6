#!/usr/bin/env bash
# Makes the exFAT benchmark volume: 256 MiB, 4 KiB clusters, 10 000 files of 0.2-6 KB in 100
# folders written through the exfat-fuse driver, then every fifth file deleted (2 000), so a find
# lists 2 000 deleted files among 8 000 live ones. Prints the volume's figures as JSON.
# Needs root (sudo otherwise) and a loop device.
# usage: bench/exfat/make-volume.sh OUT.img
set -euo pipefail
out=$1
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
work=$(mktemp -d)
mnt=$work/mnt
loop=""
cleanup() {
    if mountpoint -q "$mnt" 2>/dev/null; then
        for _ in $(seq 20); do $SUDO umount "$mnt" 2>/dev/null && break; sleep 0.2; done
    fi
    [ -n "$loop" ] && $SUDO losetup -d "$loop" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

rm -f "$out.part"
truncate -s 256M "$out.part"
PATH="$PATH:/usr/sbin:/sbin" mkfs.exfat -c 4096 "$out.part" >/dev/null
mkdir -p "$mnt"
loop=$($SUDO losetup --find --show "$out.part")
PATH="$PATH:/usr/sbin:/sbin" $SUDO mount.exfat-fuse "$loop" "$mnt" >/dev/null
$SUDO python3 - "$mnt" <<'PY'
import json, os, random, sys
mnt = sys.argv[1]
rng = random.Random(26)
files = folders = deleted = 0
for folder in range(100):
    path = os.path.join(mnt, "folder%03d" % folder)
    os.mkdir(path)
    folders += 1
    for n in range(100):
        name = os.path.join(path, "file %05d of the benchmark.dat" % (folder * 100 + n))
        with open(name, "wb") as f:
            f.write(rng.randbytes(rng.randint(200, 6000)))
        files += 1
for folder in range(100):
    for n in range(0, 100, 5):
        os.remove(os.path.join(mnt, "folder%03d" % folder,
                               "file %05d of the benchmark.dat" % (folder * 100 + n)))
        deleted += 1
print(json.dumps({"files": files, "folders": folders, "deleted": deleted}))
PY
for _ in $(seq 20); do $SUDO umount "$mnt" 2>/dev/null && break; sleep 0.2; done
$SUDO losetup -d "$loop"
loop=""
mv "$out.part" "$out"
