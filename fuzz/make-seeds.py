#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets from small volumes made by mkfs.fat, mtools and
mkntfs. Usage: make-seeds.py OUTPUT_DIR. Writes OUTPUT_DIR/<TargetName>/* and keeps the volumes in
OUTPUT_DIR/volumes/. Nothing here is checked in; CI runs it before every fuzz run."""

import os
import shutil
import struct
import subprocess
import sys
import tempfile

SECTOR = 512


def run(*argv, env=None):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)


def pattern(length, seed):
    """Deterministic bytes that are not all alike (so chains and runs are visible)."""
    out = bytearray(length)
    state = seed * 2654435761 & 0xFFFFFFFF
    for i in range(length):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        out[i] = state >> 16 & 0xFF
    return bytes(out)


def strip_tail(image):
    """The image without its trailing zero bytes, in whole sectors. The image targets extend the
    input with zeros to the size its boot sector declares, so the tail costs nothing to drop."""
    end = len(image.rstrip(b"\0"))
    end = (end + SECTOR - 1) // SECTOR * SECTOR
    return image[:max(end, SECTOR)]


class SeedWriter:
    def __init__(self, root):
        self.root = root
        self.count = 0

    def add(self, target, name, data):
        folder = os.path.join(self.root, target)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)
        self.count += 1


# FAT volumes --------------------------------------------------------------------------------

def mtools_env(image):
    env = dict(os.environ)
    env["MTOOLS_SKIP_CHECK"] = "1"
    env["LC_ALL"] = "C.UTF-8"
    return env


def fill_fat_volume(image, work):
    """Live and deleted files: long and short names, a folder tree, a fragmented file, a
    deleted folder, a name with non-ASCII letters."""
    env = mtools_env(image)

    def put(name, data):
        path = os.path.join(work, "payload")
        with open(path, "wb") as out:
            out.write(data)
        run("mcopy", "-i", image, "-o", path, "::" + name, env=env)

    run("mmd", "-i", image, "::/docs", env=env)
    run("mmd", "-i", image, "::/docs/old reports", env=env)
    run("mmd", "-i", image, "::/node.js", env=env)
    run("mmd", "-i", image, "::/gone", env=env)
    put("/readme.txt", b"live file\r\n" * 20)
    put("/docs/a.bin", pattern(3000, 1))
    put("/docs/b.bin", pattern(5000, 2))
    put("/docs/c.bin", pattern(2000, 3))
    put("/docs/old reports/Quarterly Report 2004.doc", pattern(7000, 4))
    put("/docs/old reports/\u00e9t\u00e9 \u00fcber.txt", b"summer\n" * 9)
    put("/node.js/index.js", b"console.log(1);\n" * 40)
    put("/gone/lost1.txt", b"lost one\n" * 30)
    put("/gone/lost2.txt", b"lost two\n" * 30)
    for i in range(24):  # a directory that spans more than one cluster on small clusters
        put("/docs/entry number %02d with a long name.txt" % i, b"x" * (i * 7))
    run("mdel", "-i", image, "::/docs/b.bin", env=env)
    put("/docs/fragmented.bin", pattern(9000, 5))  # takes b's hole and more
    for name in ("/docs/a.bin", "/docs/fragmented.bin", "/readme.txt",
                 "/docs/old reports/Quarterly Report 2004.doc", "/node.js/index.js",
                 "/docs/entry number 05 with a long name.txt",
                 "/docs/entry number 17 with a long name.txt"):
        run("mdel", "-i", image, "::" + name, env=env)
    run("mdeltree", "-i", image, "::/gone", env=env)


def make_fat_volumes(work):
    """(name, bytes) of FAT12, FAT16 and FAT32 volumes with live and deleted files."""
    volumes = []
    specs = [
        ("fat12", ["-F", "12", "-s", "1"], 360),
        ("fat12-4k", ["-F", "12", "-S", "4096", "-s", "1"], 1440),
        ("fat16", ["-F", "16", "-s", "1"], 2200),
        ("fat32", ["-F", "32", "-s", "1", "-f", "1"], 34000),
    ]
    for name, options, kib in specs:
        path = os.path.join(work, name + ".img")
        run("mkfs.fat", "-C", *options, path, str(kib))
        fill_fat_volume(path, work)
        with open(path, "rb") as image:
            volumes.append((name, image.read()))
    return volumes


# NTFS volumes -------------------------------------------------------------------------------

def ntfs_layout(image):
    bytes_per_sector = struct.unpack_from("<H", image, 11)[0]
    sectors_per_cluster = image[13]
    cluster = bytes_per_sector * sectors_per_cluster
    mft_offset = struct.unpack_from("<q", image, 0x30)[0] * cluster
    record_byte = struct.unpack_from("<b", image, 0x40)[0]
    record = 1 << -record_byte if record_byte < 0 else record_byte * cluster
    return cluster, mft_offset, record


def make_ntfs_volumes(work):
    """(name, bytes) of small NTFS volumes as mkntfs leaves them, plus a few files copied in."""
    volumes = []
    for name, options, mib in (("ntfs", [], 2), ("ntfs-c512", ["-c", "512"], 2),
                               ("ntfs-4k", ["-s", "4096", "-c", "4096"], 2)):
        path = os.path.join(work, name + ".img")
        with open(path, "wb") as out:
            out.truncate(mib << 20)
        run("mkntfs", "-F", "-q", "-Q", "-p", "0", "-H", "0", "-S", "0", *options, path)
        payload = os.path.join(work, "payload")
        for i, size in enumerate((100, 700, 5000, 20000)):
            with open(payload, "wb") as out:
                out.write(pattern(size, 10 + i))
            run("ntfscp", "-f", path, payload, "file%d.bin" % i)
        with open(path, "rb") as image:
            volumes.append((name, image.read()))
    return volumes


def without_backup_boot_sector(image):
    """The volume without the backup boot sector in its last sector, stripped of its zero tail."""
    return strip_tail(image[:-SECTOR])


def mft_records(image, count=40):
    _, mft_offset, record = ntfs_layout(image)
    for index in range(count):
        start = mft_offset + index * record
        chunk = image[start:start + record]
        if chunk[:4] == b"FILE":
            yield index, chunk


# Partition tables ---------------------------------------------------------------------------

def partition_entry(table, slot, kind, first_sector, sector_count, boot=False):
    struct.pack_into("<B3sB3sII", table, 446 + 16 * slot, 0x80 if boot else 0, bytes(3), kind,
                     bytes(3), first_sector, sector_count)
    table[510:512] = b"\x55\xaa"


def mbr_image(volume, extended=False):
    """An MBR with the volume's first sectors as its first partition, and an extended partition
    whose chain holds one logical partition when asked."""
    start = 64
    data = bytearray((start + 8) * SECTOR)
    partition_entry(data, 0, 0x0C, start, len(volume) // SECTOR, boot=True)
    data[start * SECTOR:] = volume[:SECTOR * 8]
    if extended:
        extended_start = start + 8
        partition_entry(data, 1, 0x05, extended_start, 4096)
        ebr = bytearray(SECTOR)
        partition_entry(ebr, 0, 0x83, 64, 1024)
        partition_entry(ebr, 1, 0x05, 2048, 1024)
        data += ebr
    return bytes(data)


def gpt_image(volume):
    """A protective MBR, a GPT header and one entry pointing at the volume."""
    mbr = bytearray(SECTOR)
    partition_entry(mbr, 0, 0xEE, 1, 0xFFFFFFFF)
    header = bytearray(SECTOR)
    header[0:8] = b"EFI PART"
    struct.pack_into("<IIIIQQQQ16sQII", header, 8, 0x10000, 92, 0, 0, 1, 0, 34, 0,
                     bytes(16), 2, 128, 128)
    entries = bytearray(SECTOR * 32)
    entries[0:16] = b"\xa2\xa0\xd0\xeb\xe5\xb9\x33\x44\x87\xc0\x68\xb6\xb7\x26\x99\xc7"
    entries[16:32] = bytes(range(16))
    struct.pack_into("<QQ", entries, 32, 64, 64 + len(volume) // SECTOR - 1)
    data = bytes(mbr) + bytes(header) + bytes(entries)
    data += bytes(64 * SECTOR - len(data)) + volume[:SECTOR * 8]
    return data


# Result-store text --------------------------------------------------------------------------

INI_SEEDS = [
    b"[C:\\docs\\]\nreport.doc=1#0#12.03.2005#10:11:12#7000#33#512#64#2\n"
    b"a=b\n[C:\\]\nnode.js=2#16#01.01.2001#00:00:00#0#3#1000#0#0\n",
    b"; comment\n[C:\\Unknown Deleted Folder\\]\n%3Dodd%25name=x%0Ay\n %5Bbracket = 1 \r\n",
    "[C:\\\u00e9t\u00e9\\]\n\u00dcBER.TXT=1\n\u00fcber.txt=2\n".encode("utf-8"),
    b"[]\n=\n[[x]]\n[a\n]\nk==v\n",
]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-seeds.py OUTPUT_DIR")
    root = sys.argv[1]
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)
    seeds = SeedWriter(root)
    volume_dir = os.path.join(root, "volumes")
    os.makedirs(volume_dir)
    with tempfile.TemporaryDirectory(prefix="lazarine-seeds-") as work:
        fat = make_fat_volumes(work)
        ntfs = make_ntfs_volumes(work)
    for name, image in fat + ntfs:
        with open(os.path.join(volume_dir, name + ".img"), "wb") as out:
            out.write(image)

    for name, image in fat + ntfs:
        bytes_per_sector = struct.unpack_from("<H", image, 11)[0]
        seeds.add("BootSectorFuzz", name, image[:bytes_per_sector])
    for name, image in fat:
        seeds.add("PartitionTableFuzz", name + "-mbr", mbr_image(image))
        seeds.add("FatVolumeFuzz", name, strip_tail(image))
    seeds.add("PartitionTableFuzz", "fat16-extended", mbr_image(fat[2][1], extended=True))
    seeds.add("PartitionTableFuzz", "fat12-gpt", gpt_image(fat[0][1]))
    seeds.add("PartitionTableFuzz", "ntfs-bare", ntfs[0][1][:SECTOR * 8])
    for name, image in ntfs:
        seeds.add("NtfsVolumeFuzz", name, without_backup_boot_sector(image))
        for index, record in mft_records(image):
            seeds.add("MftRecordFuzz", "%s-%d" % (name, index), record)
    for i, text in enumerate(INI_SEEDS):
        seeds.add("IniTableFuzz", "store%d.ini" % i, text)
    print("fuzz seeds: %d files in %s" % (seeds.count, root))


if __name__ == "__main__":
    main()
