#!/usr/bin/env bash
# Builds a small NTFS demo volume: folders, files of every preset mask's type, non-ASCII names, a
# compressed file and a fragmented file, then deletes some of them (and a whole folder) so the
# program has deleted files to show. Written through libntfs-3g by the build's volume maker, so
# nothing is mounted and no root rights are needed.
# Usage: scripts/make-demo-ntfs.sh OUT.img MAKER   (MAKER: build/bin/lazarine-ntfs-maker)
set -euo pipefail

if [ $# -ne 2 ]; then
    echo "usage: $0 OUT.img MAKER" >&2
    exit 2
fi
out=$1
maker=$2
for tool in mkntfs python3 "$maker"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$0: $tool is missing; run scripts/setup.sh and build first" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/demo-files.py" "$work"

rm -f "$out"
mkdir -p "$(dirname "$out")"
# Fields are separated by tabs.
script() { printf '%s\n' "$@" | sed 's/ | /\t/g'; }
script \
    "mkdir | /Documents" "mkdir | /Documents/Letters" "mkdir | /Pictures" "mkdir | /Music" \
    "mkdir | /Videos" "mkdir | /Archives" "mkdir | /Old Projects" "mkdir | /Compressed" \
    "compress | /Compressed" \
    "file | /readme.txt | $work/readme.txt" \
    "file | /notes.txt | $work/notes.txt" \
    "file | /Documents/report.txt | $work/report.txt" \
    "file | /Documents/Letters/Letter to Anna.txt | $work/letter.txt" \
    "file | /Documents/Résumé 2026.txt | $work/resume.txt" \
    "file | /Documents/Quarterly budget 2025 (final version).doc | $work/budget.doc" \
    "file | /Documents/Expenses.xls | $work/sheet.xls" \
    "file | /Documents/Привет мир.txt | $work/cyrillic.txt" \
    "file | /Documents/日本語メモ.txt | $work/cjk.txt" \
    "file | /Pictures/holiday.png | $work/holiday.png" \
    "file | /Pictures/Sunset at the beach.jpg | $work/sunset.jpg" \
    "file | /Pictures/logo.gif | $work/logo.gif" \
    "file | /Music/Morning song.mp3 | $work/song.mp3" \
    "file | /Music/Voice memo.wma | $work/voice.wma" \
    "file | /Videos/Birthday clip.mpg | $work/clip.mpg" \
    "file | /Videos/Holiday movie.avi | $work/movie.avi" \
    "file | /Archives/backup.zip | $work/backup.zip" \
    "file | /Archives/Fotos größer.rar | $work/photos.rar" \
    "file | /Compressed/diary.txt | $work/diary.txt" \
    "interleave | /Documents/build log.txt | $work/log.txt | /Documents/diary copy.txt | $work/diary.txt | 4096" \
    "file | /Old Projects/plan.txt | $work/old1.txt" \
    "file | /Old Projects/budget.txt | $work/old2.txt" \
    "delete | /notes.txt" \
    "delete | /Documents/Résumé 2026.txt" \
    "delete | /Documents/Quarterly budget 2025 (final version).doc" \
    "delete | /Documents/Expenses.xls" \
    "delete | /Documents/Привет мир.txt" \
    "delete | /Documents/日本語メモ.txt" \
    "delete | /Documents/build log.txt" \
    "delete | /Pictures/Sunset at the beach.jpg" \
    "delete | /Pictures/logo.gif" \
    "delete | /Music/Morning song.mp3" \
    "delete | /Music/Voice memo.wma" \
    "delete | /Videos/Birthday clip.mpg" \
    "delete | /Videos/Holiday movie.avi" \
    "delete | /Archives/backup.zip" \
    "delete | /Archives/Fotos größer.rar" \
    "delete | /Compressed/diary.txt" \
    "delete | /Old Projects/plan.txt" \
    "delete | /Old Projects/budget.txt" \
    "delete | /Old Projects" |
    "$maker" "$out" $((24 * 1024 * 1024)) -c 4096

echo "demo volume: $out"
