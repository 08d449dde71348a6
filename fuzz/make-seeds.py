#!/usr/bin/env python3
"""Builds the seed corpora of the fuzz targets from small volumes made by mkfs.fat, mtools and
mkntfs or the project's libntfs-3g maker. Usage: make-seeds.py OUTPUT_DIR [NTFS_MAKER]. Writes OUTPUT_DIR/<TargetName>/* and keeps the volumes in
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


def sector_list(image, dropped=frozenset()):
    """The volume targets' input form: every non-zero 512-byte sector not in `dropped`, each as a
    4-byte little-endian sector number followed by its bytes."""
    out = bytearray()
    for number in range(len(image) // SECTOR):
        sector = image[number * SECTOR:(number + 1) * SECTOR]
        if number not in dropped and sector.strip(b"\0"):
            out += struct.pack("<I", number) + sector
    return bytes(out)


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

def mtools_env():
    """mtools refuses odd geometries without the first and decodes names by the locale."""
    return dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")


def fill_fat_volume(image, work):
    """Live and deleted files: long and short names, a folder tree, a fragmented file, a
    deleted folder, a name with non-ASCII letters."""
    env = mtools_env()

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


def fat_directories(path, image):
    """The bytes of each directory of a FAT volume (the root and every folder, deleted ones too),
    from the sectors The Sleuth Kit lists for them."""
    listing = subprocess.run(["fls", "-r", "-D", path], capture_output=True, text=True).stdout
    inodes = ["2"] + [line.split()[-2].rstrip(":") for line in listing.splitlines()
                      if line.startswith("d/d")]
    bytes_per_sector = struct.unpack_from("<H", image, 11)[0]
    for inode in inodes:
        sectors = []
        taking = False
        for line in subprocess.run(["istat", path, inode], capture_output=True,
                                   text=True).stdout.splitlines():
            if line.startswith("Sectors:"):
                taking = True
            elif taking:
                sectors.extend(int(n) for n in line.split() if n.isdigit())
        data = b"".join(image[n * bytes_per_sector:(n + 1) * bytes_per_sector] for n in sectors)
        if data.strip(b"\0"):
            yield inode, data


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
            volumes.append((name, path, image.read()))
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


NTFS_SPECS = (("ntfs", [], 2), ("ntfs-c512", ["-c", "512"], 2),
              ("ntfs-4k", ["-s", "4096", "-c", "4096"], 2))


def host_file(work, name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as out:
        out.write(data)
    return path


def ntfs_script(work):
    """Maker script: resident, contiguous, fragmented, sparse and compressed files, a named
    stream, non-ASCII names, deletions, and a deleted folder whose files were deleted first."""
    text = b"".join(b"line %d of a compressible text file\n" % i for i in range(600))
    small = host_file(work, "small", b"small resident file\n" * 8)
    medium = host_file(work, "medium", pattern(5000, 21))
    frag1 = host_file(work, "frag1", pattern(9000, 22))
    frag2 = host_file(work, "frag2", pattern(9000, 23))
    packed = host_file(work, "packed", text)
    lines = [
        "mkdir\t/docs", "mkdir\t/docs/old", "mkdir\t/packed", "compress\t/packed",
        "file\t/docs/small.txt\t" + small,
        "file\t/docs/medium.bin\t" + medium,
        "stream\t/docs/medium.bin\tZone.Identifier\t" + small,
        "interleave\t/docs/frag1.bin\t%s\t/docs/frag2.bin\t%s\t4096" % (frag1, frag2),
        "file\t/docs/sparse.bin\t" + small,
        "writeat\t/docs/sparse.bin\t200000\t" + small,
        "file\t/packed/keep.txt\t" + packed,
        "file\t/packed/gone.txt\t" + packed,
        "file\t/docs/old/\u00e9t\u00e9 \u00fcber.txt\t" + small,
        "file\t/docs/old/report.doc\t" + medium,
    ]
    for doomed in ("/docs/small.txt", "/docs/medium.bin", "/docs/frag1.bin", "/docs/sparse.bin",
                   "/packed/gone.txt", "/docs/old/\u00e9t\u00e9 \u00fcber.txt",
                   "/docs/old/report.doc", "/docs/old"):
        lines.append("delete\t" + doomed)
    return ("\n".join(lines) + "\n").encode("utf-8")


def make_ntfs_volumes(work, maker):
    """(name, bytes) of small NTFS volumes: filled by the project's libntfs-3g maker when it is
    built, else as mkntfs leaves them with a few files copied in (nothing deleted)."""
    volumes = []
    for name, options, mib in NTFS_SPECS:
        path = os.path.join(work, name + ".img")
        if maker:
            subprocess.run([maker, path, str(mib << 20)] + options, input=ntfs_script(work),
                           check=True, stdout=subprocess.DEVNULL)
        else:
            with open(path, "wb") as out:
                out.truncate(mib << 20)
            run("mkntfs", "-F", "-q", "-Q", "-p", "0", "-H", "0", "-S", "0", *options, path)
            for i, size in enumerate((100, 700, 5000, 20000)):
                run("ntfscp", "-f", path, host_file(work, "payload", pattern(size, 10 + i)),
                    "file%d.bin" % i)
        with open(path, "rb") as image:
            volumes.append((name, path, image.read()))
    return volumes


def istat_clusters(path, record):
    """Every cluster The Sleuth Kit lists for an MFT record's non-resident attributes."""
    listing = subprocess.run(["istat", path, str(record)], capture_output=True, text=True).stdout
    clusters = []
    taking = False
    for line in listing.splitlines():
        if line.startswith("Type: "):
            taking = "Non-Resident" in line
            continue
        numbers = line.split()
        if taking and numbers and all(n.isdigit() for n in numbers):
            clusters.extend(int(n) for n in numbers)
        else:
            taking = False
    return clusters


def compressed_unit(path, image):
    """The stored bytes of the first compression unit of /packed/keep.txt (empty when the volume
    has none): the clusters of its first run, as The Sleuth Kit lists them."""
    found = subprocess.run(["ifind", "-n", "/packed/keep.txt", path], capture_output=True,
                           text=True)
    if found.returncode != 0 or not found.stdout.strip():
        return b""
    clusters = istat_clusters(path, found.stdout.split()[0])
    if not clusters:
        return b""
    last = clusters[0]
    for number in clusters[1:]:
        if number != last + 1:
            break
        last = number
    cluster, _, _ = ntfs_layout(image)
    return image[clusters[0] * cluster:(last + 1) * cluster]


# Run lists: header byte (length width | offset width << 4), length, signed offset; 0 ends.
RUN_LIST_SEEDS = [
    bytes([0x11, 0x04, 0x20, 0x00]),
    bytes([0x21, 0x10, 0x00, 0x01, 0x11, 0x08, 0xF0, 0x00]),  # a run, then one 16 back
    bytes([0x31, 0x00, 0x00, 0x01, 0x40, 0x01, 0x10, 0x11, 0x10, 0x30, 0x00]),  # a hole between
    bytes([0x44, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00]),
    bytes([0x88]) + bytes(range(1, 17)) + b"\0",
]


# The file system's own files the engine never reads: $MFTMirr, $LogFile, $AttrDef, $Bitmap,
# $Secure, $UpCase. Leaving their sectors out keeps the seeds small.
UNREAD_NTFS_RECORDS = (1, 2, 4, 6, 9, 10)


def ntfs_unread_sectors(path, image):
    cluster, _, _ = ntfs_layout(image)
    per_cluster = cluster // SECTOR
    dropped = {len(image) // SECTOR - 1}  # the backup boot sector
    for record in UNREAD_NTFS_RECORDS:
        for number in istat_clusters(path, record):
            dropped.update(range(number * per_cluster, (number + 1) * per_cluster))
    return dropped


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


REGISTRY_SEEDS = [
    b'Windows Registry Editor Version 5.00\r\n\r\n'
    b'[HKEY_CURRENT_USER\\SOFTWARE\\Tarnwick\\Lazarine]\r\n'
    b'"DisplayName"="Tarnwick Lazarine"\r\n"Language"=dword:00000002\r\n'
    b'"SaveDir"="C:\\\\Users\\\\a \\"b\\"\\\\Restored Files"\r\n',
    b'REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run]\n'
    b'"Tool"="\\"C:\\\\Program Files\\\\Tool\\\\tool.exe\\" /min"\n'
    b'"Path"=hex(2):25,00,53,00,79,00,73,00,00,00\n@="default"\n'
    b'"Bin"=hex:01,02,03\n[-HKEY_LOCAL_MACHINE\\Gone]\n',
    b'\xff\xfeW\x00i\x00n\x00d\x00o\x00w\x00s\x00 \x00R\x00e\x00g\x00\r\x00\n\x00'
    b'[\x00H\x00K\x00E\x00Y\x00_\x00C\x00L\x00A\x00S\x00S\x00E\x00S\x00_\x00R\x00'
    b'O\x00O\x00T\x00\\\x00.\x00t\x00x\x00t\x00]\x00\r\x00\n\x00@\x00=\x00"\x00'
    b't\x00x\x00t\x00f\x00i\x00l\x00e\x00"\x00\r\x00\n\x00',
]


# exFAT volumes ------------------------------------------------------------------------------

def make_exfat_volume(work):
    """A fresh exFAT volume (empty when mkfs.exfat is missing): boot region, bitmap, up-case
    table and root directory are what the decoders read first."""
    if not shutil.which("mkfs.exfat"):
        return b""
    path = os.path.join(work, "exfat.img")
    with open(path, "wb") as out:
        out.truncate(8 << 20)
    run("mkfs.exfat", "-c", "4096", path)
    with open(path, "rb") as image:
        return image.read()


def exfat_root(image):
    """The first cluster of the root directory of an exFAT volume."""
    sector = 1 << image[108]
    cluster = sector << image[109]
    heap, _, root = struct.unpack_from("<III", image, 88)
    start = heap * sector + (root - 2) * cluster
    return image[start:start + cluster]


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: make-seeds.py OUTPUT_DIR [NTFS_MAKER]")
    root = sys.argv[1]
    maker = sys.argv[2] if len(sys.argv) == 3 and os.access(sys.argv[2], os.X_OK) else None
    if os.path.isdir(root):
        shutil.rmtree(root)
    os.makedirs(root)
    seeds = SeedWriter(root)
    volume_dir = os.path.join(root, "volumes")
    os.makedirs(volume_dir)
    with tempfile.TemporaryDirectory(prefix="lazarine-seeds-") as work:
        fat_made = make_fat_volumes(work)
        directories = [(name, inode, data, "fat32" in name) for name, path, image in fat_made
                       for inode, data in fat_directories(path, image)]
        ntfs_made = make_ntfs_volumes(work, maker)
        units = [(name, compressed_unit(path, image)) for name, path, image in ntfs_made]
        unread = {name: ntfs_unread_sectors(path, image) for name, path, image in ntfs_made}
    ntfs = [(name, image) for name, _, image in ntfs_made]
    fat = [(name, image) for name, _, image in fat_made]
    exfat = make_exfat_volume(volume_dir)
    if exfat:
        seeds.add("ExfatVolumeFuzz", "exfat", sector_list(exfat))
        seeds.add("ExfatDecodeFuzz", "exfat-boot", exfat[:SECTOR * 12])
        seeds.add("ExfatDecodeFuzz", "exfat-root", exfat_root(exfat))
    for name, image in fat + ntfs:
        with open(os.path.join(volume_dir, name + ".img"), "wb") as out:
            out.write(image)

    for name, image in fat + ntfs:
        bytes_per_sector = struct.unpack_from("<H", image, 11)[0]
        seeds.add("BootSectorFuzz", name, image[:bytes_per_sector])
    for name, image in fat:
        seeds.add("PartitionTableFuzz", name + "-mbr", mbr_image(image))
        seeds.add("FatVolumeFuzz", name, sector_list(image))
        seeds.add("FatChainFuzz", name, sector_list(image))
    for name, inode, data, fat32 in directories:
        # The first byte says FAT32 (its entries carry the high word of the first cluster).
        seeds.add("FatDirectoryFuzz", "%s-%s" % (name, inode), bytes([fat32]) + data)
    seeds.add("PartitionTableFuzz", "fat16-extended", mbr_image(fat[2][1], extended=True))
    seeds.add("PartitionTableFuzz", "fat12-gpt", gpt_image(fat[0][1]))
    seeds.add("PartitionTableFuzz", "ntfs-bare", ntfs[0][1][:SECTOR * 8])
    for name, image in ntfs:
        seeds.add("NtfsVolumeFuzz", name, sector_list(image, unread[name]))
        for index, record in mft_records(image):
            seeds.add("MftRecordFuzz", "%s-%d" % (name, index), record)
    for name, unit in units:
        if unit:
            cluster, _, _ = ntfs_layout(dict(ntfs)[name])
            # The first byte picks the unit size: 16 clusters of the volume.
            seeds.add("Lznt1Fuzz", name, bytes([(16 * cluster // 4096 - 1) % 16]) + unit)
    for i, runs in enumerate(RUN_LIST_SEEDS):
        seeds.add("RunListFuzz", "runs%d" % i, runs)
    for i, text in enumerate(INI_SEEDS):
        seeds.add("IniTableFuzz", "store%d.ini" % i, text)
    # Deeply nested keys: once cost gigabytes for a file of 40 KB.
    nested = (b'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\' +
              b'\\'.join([b'k'] * 20000) + b']\n"v"="x"\n')
    for i, text in enumerate(REGISTRY_SEEDS + [nested]):
        # The first byte picks the root key (0 current user, 1 local machine, 2 classes root).
        seeds.add("RegistryFileFuzz", "settings%d.reg" % i, bytes([i % 3]) + text)
    print("fuzz seeds: %d files in %s" % (seeds.count, root))


if __name__ == "__main__":
    main()
