#!/usr/bin/env bash
# Builds a small FAT32 demo volume with folders, files of every preset mask's type, long and
# non-ASCII names, then deletes some of them (and a whole folder, for the free-space analysis) so
# the program has deleted files to show.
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
python3 "$(dirname "$0")/demo-files.py" "$work"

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
mmd "${img[@]}" ::/Music ::/Videos ::/Archives
mcopy "${img[@]}" "$work/sheet.xls" "::/Documents/Expenses.xls"
mcopy "${img[@]}" "$work/logo.gif" ::/Pictures/logo.gif
mcopy "${img[@]}" "$work/song.mp3" "::/Music/Morning song.mp3"
mcopy "${img[@]}" "$work/voice.wma" "::/Music/Voice memo.wma"
mcopy "${img[@]}" "$work/clip.mpg" "::/Videos/Birthday clip.mpg"
mcopy "${img[@]}" "$work/movie.avi" "::/Videos/Holiday movie.avi"
mcopy "${img[@]}" "$work/backup.zip" ::/Archives/backup.zip
mcopy "${img[@]}" "$work/photos.rar" "::/Archives/Fotos größer.rar"
mcopy "${img[@]}" "$work/old1.txt" "::/Old Projects/plan.txt"
mcopy "${img[@]}" "$work/old2.txt" "::/Old Projects/budget.txt"

# The deletions: nothing is written afterwards, so every deleted file's data is still there.
mdel "${img[@]}" ::/notes.txt
mdel "${img[@]}" "::/Documents/Résumé 2026.txt"
mdel "${img[@]}" "::/Documents/Quarterly budget 2025 (final version).doc"
mdel "${img[@]}" "::/Documents/Привет мир.txt"
mdel "${img[@]}" "::/Documents/日本語メモ.txt"
mdel "${img[@]}" "::/Pictures/Sunset at the beach.jpg"
mdel "${img[@]}" "::/Documents/Expenses.xls" ::/Pictures/logo.gif "::/Music/Morning song.mp3"
mdel "${img[@]}" "::/Music/Voice memo.wma" "::/Videos/Birthday clip.mpg"
mdel "${img[@]}" "::/Videos/Holiday movie.avi" ::/Archives/backup.zip "::/Archives/Fotos größer.rar"
mdeltree "${img[@]}" "::/Old Projects"

echo "demo volume: $out"
