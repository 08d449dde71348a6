#!/usr/bin/env bash
# Builds a small FAT32 demo volume with folders, files of several types, long and non-ASCII names,
# then deletes some of them so the program has deleted files to show.
# Usage: scripts/make-demo-image.sh OUT.img
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 OUT.img" >&2
    exit 2
fi
out=$1
for tool in mkfs.fat mcopy mmd mdel mdeltree python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing; run scripts/setup.sh first" >&2
        exit 1
    fi
done

# Long names are passed to mtools in UTF-8.
export LC_ALL=C.UTF-8
export MTOOLS_SKIP_CHECK=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# File contents, made in the work folder.
python3 - "$work" <<'PY'
import struct, sys, zlib, os
work = sys.argv[1]

def write(name, data):
    with open(os.path.join(work, name), "wb") as f:
        f.write(data)

def text(lines, repeat):
    return ("\r\n".join(lines) + "\r\n").encode("utf-8") * repeat

write("readme.txt", text(["Demo volume of Tarnwick Lazarine.",
                          "Some files on it were deleted on purpose."], 1))
write("report.txt", text(["Quarterly report", "Sales rose in every region."], 60))
write("letter.txt", text(["Dear Anna,", "thank you for the photos of the holiday."], 20))
write("resume.txt", text(["Résumé 2026", "Experience: data recovery, file systems."], 40))
write("cyrillic.txt", text(["Привет, мир! Этот файл удалён."], 30))
write("cjk.txt", text(["日本語のメモ。削除されたファイルです。"], 30))
write("notes.txt", text(["Shopping: bread, milk, coffee."], 5))
write("old1.txt", text(["Old project plan, first draft."], 80))
write("old2.txt", text(["Old project budget."], 25))

# A document with the compound-file signature, as word processors write it.
doc = bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504)
doc += b"".join(struct.pack("<I", i) * 16 for i in range(160))
write("budget.doc", doc)

# A 48 x 32 colour gradient PNG.
def png(width, height):
    rows = b"".join(b"\x00" + b"".join(bytes((x * 5 % 256, y * 8 % 256, 160))
                                       for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))
write("holiday.png", png(48, 32))

# An 8 x 8 grey baseline JPEG: one block whose only coefficient is a zero DC difference, coded
# with one-symbol Huffman tables.
one_symbol_table = bytes([1] + [0] * 15) + b"\x00"
jpeg = (b"\xff\xd8"
        + b"\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
        + b"\xff\xdb\x00\x43\x00" + b"\x01" * 64
        + b"\xff\xc0\x00\x0b\x08\x00\x08\x00\x08\x01\x01\x11\x00"
        + b"\xff\xc4\x00\x14\x00" + one_symbol_table
        + b"\xff\xc4\x00\x14\x10" + one_symbol_table
        + b"\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00"
        + b"\x3f"
        + b"\xff\xd9")
write("sunset.jpg", jpeg)
PY

rm -f "$out"
mkdir -p "$(dirname "$out")"
truncate -s 40M "$out"
mkfs.fat -F 32 -s 1 -n LAZARINE "$out" >/dev/null

img=(-i "$out")
mmd "${img[@]}" ::/Documents ::/Documents/Letters ::/Pictures "::/Old Projects"
mcopy "${img[@]}" "$work/readme.txt" ::/readme.txt
mcopy "${img[@]}" "$work/notes.txt" ::/notes.txt
mcopy "${img[@]}" "$work/report.txt" ::/Documents/report.txt
mcopy "${img[@]}" "$work/letter.txt" "::/Documents/Letters/Letter to Anna.txt"
mcopy "${img[@]}" "$work/resume.txt" "::/Documents/Résumé 2026.txt"
mcopy "${img[@]}" "$work/budget.doc" "::/Documents/Quarterly budget 2025 (final version).doc"
mcopy "${img[@]}" "$work/cyrillic.txt" "::/Documents/Привет мир.txt"
mcopy "${img[@]}" "$work/cjk.txt" "::/Documents/日本語メモ.txt"
mcopy "${img[@]}" "$work/holiday.png" ::/Pictures/holiday.png
mcopy "${img[@]}" "$work/sunset.jpg" "::/Pictures/Sunset at the beach.jpg"
mcopy "${img[@]}" "$work/old1.txt" "::/Old Projects/plan.txt"
mcopy "${img[@]}" "$work/old2.txt" "::/Old Projects/budget.txt"

# The deletions: nothing is written afterwards, so every deleted file's data is still there.
mdel "${img[@]}" ::/notes.txt
mdel "${img[@]}" "::/Documents/Résumé 2026.txt"
mdel "${img[@]}" "::/Documents/Quarterly budget 2025 (final version).doc"
mdel "${img[@]}" "::/Documents/Привет мир.txt"
mdel "${img[@]}" "::/Documents/日本語メモ.txt"
mdel "${img[@]}" "::/Pictures/Sunset at the beach.jpg"
mdeltree "${img[@]}" "::/Old Projects"

echo "demo volume: $out"
