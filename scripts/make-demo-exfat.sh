#!/usr/bin/env bash
# Builds a small exFAT demo volume, as a camera card would hold it: folders, photos, a clip,
# documents with long and non-ASCII names, one fragmented file, then deletes some of them (and a
# whole folder) through the exfat-fuse driver, so the program has deleted files to show.
# Mounting needs root (sudo is used otherwise) and a loop device.
# Usage: scripts/make-demo-exfat.sh OUT.img
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUT.img" >&2
    exit 2
fi
out=$1
for tool in mkfs.exfat mount.exfat-fuse losetup python3; do
    if ! command -v "$tool" >/dev/null 2>&1 && [ ! -x "/usr/sbin/$tool" ] && [ ! -x "/sbin/$tool" ]; then
        echo "$0: $tool is missing; run scripts/setup.sh first" >&2
        exit 1
    fi
done
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

work=$(mktemp -d)
mnt="$work/mnt"
loop=""
cleanup() {
    if mountpoint -q "$mnt" 2>/dev/null; then
        for _ in 1 2 3 4 5 6 7 8 9 10; do
            $SUDO umount "$mnt" 2>/dev/null && break
            sleep 0.2
        done
    fi
    [ -n "$loop" ] && $SUDO losetup -d "$loop" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

python3 "$(dirname "$0")/demo-files.py" "$work"

rm -f "$out"
mkdir -p "$(dirname "$out")" "$mnt"
truncate -s 32M "$out"
PATH="$PATH:/usr/sbin:/sbin" mkfs.exfat -c 4096 -L LAZARINE "$out" >/dev/null
# Run as root the driver wants a block device: the image goes through a loop device.
loop=$($SUDO losetup --find --show "$out")
PATH="$PATH:/usr/sbin:/sbin" $SUDO mount.exfat-fuse "$loop" "$mnt" >/dev/null

put() { $SUDO cp "$work/$1" "$mnt/$2"; }
$SUDO mkdir -p "$mnt/DCIM/100CAMERA" "$mnt/Documents" "$mnt/Old Trip"
put readme.txt readme.txt
put holiday.png DCIM/100CAMERA/IMG_0001.png
put sunset.jpg DCIM/100CAMERA/IMG_0002.jpg
put clip.mpg DCIM/100CAMERA/MOV_0003.mpg
put resume.txt "Documents/Résumé 2026.txt"
put cyrillic.txt "Documents/Привет мир.txt"
put budget.doc "Documents/Quarterly budget 2025 (final version).doc"
put old1.txt "Old Trip/plan.txt"
put logo.gif "Old Trip/map.gif"
# A fragmented file: a live file lies between its two halves.
head -c 4096 "$work/movie.avi" | $SUDO tee "$mnt/DCIM/100CAMERA/MOV_0004.avi" >/dev/null
put letter.txt "Documents/Letter to Anna.txt"
tail -c +4097 "$work/movie.avi" | $SUDO tee -a "$mnt/DCIM/100CAMERA/MOV_0004.avi" >/dev/null

# The deletions: nothing is written afterwards, so every deleted file's data is still there.
$SUDO rm "$mnt/DCIM/100CAMERA/IMG_0002.jpg" "$mnt/DCIM/100CAMERA/MOV_0003.mpg"
$SUDO rm "$mnt/DCIM/100CAMERA/MOV_0004.avi"
$SUDO rm "$mnt/Documents/Résumé 2026.txt" "$mnt/Documents/Привет мир.txt"
$SUDO rm "$mnt/Documents/Quarterly budget 2025 (final version).doc"
$SUDO rm -r "$mnt/Old Trip"
$SUDO umount "$mnt"
$SUDO losetup -d "$loop"
loop=""
[ -n "$SUDO" ] && $SUDO chown "$(id -u):$(id -g)" "$out"

echo "demo volume: $out"
