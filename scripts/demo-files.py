#!/usr/bin/env python3
"""Writes the files of the demo volumes into a folder: texts (some with non-ASCII content),
documents, pictures, music, clips, movies and archives, one of each preset mask's type."""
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

# Small files of the other preset types, each with its format's signature, so previews and the
# file-type icons show what they are.
write("sheet.xls", bytes.fromhex("d0cf11e0a1b11ae1") + bytes(504) + b"Workbook" * 200)
write("logo.gif", b"GIF89a\x02\x00\x02\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04"
      b"\x00\x00\x00\x00\x00,\x00\x00\x00\x00\x02\x00\x02\x00\x00\x02\x02D\x01\x00;")
write("song.mp3", b"ID3\x03\x00\x00\x00\x00\x00\x00" + b"\xff\xfb\x90\x00" + bytes(413) * 20)
write("voice.wma", bytes.fromhex("3026b2758e66cf11a6d900aa0062ce6c") + bytes(4000))
write("clip.mpg", b"\x00\x00\x01\xba" + bytes(6000) + b"\x00\x00\x01\xb9")
write("movie.avi", b"RIFF" + struct.pack("<I", 8000) + b"AVI LIST" + bytes(8000))
write("photos.rar", b"Rar!\x1a\x07\x00" + bytes(3000))

import zipfile, io
archive = io.BytesIO()
with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as z:
    # A fixed date keeps the archive the same from one build to the next.
    z.writestr(zipfile.ZipInfo("readme.txt", (2026, 1, 2, 3, 4, 6)),
               "Files kept in an archive.\r\n" * 50)
write("backup.zip", archive.getvalue())

# A text large enough to span many clusters: on NTFS it is written in a compressed folder and,
# in pieces beside another file, fragmented.
write("diary.txt", text(["Day %d: the weather was fine, the work went on." % d for d in range(400)], 1))
write("log.txt", text(["Entry %d of the build log." % d for d in range(900)], 1))
