#!/usr/bin/env python3
"""Grows a freshly made NTFS volume into a sparse image whose MFT holds N records, for the scan's
memory and speed benchmarks at sizes no file-by-file maker reaches in reasonable time.

usage: grow-mft.py IMAGE --records N [--deleted-share 0.25] [--seed 1] [--files-per-folder 200]

mkntfs makes the volume (sparse, sized to hold the new MFT); the MFT then moves to one run near
the volume's end, its record 0 (and the mirror's copy) and its record bitmap are rewritten for
the new size, and records 64 .. N-1 are written: live folders (an empty index, parent the root or
an earlier folder) and files (a small resident data stream) spread over them, a seeded share of
the files deleted (flags 0, sequence number raised, record free in the bitmap). Every record has
a valid header, update sequence array and fixups, standard information and a file name with its
parent reference. The new records are in no folder index: peers list them as orphans.
Prints one JSON line with what it made."""

import argparse
import json
import os
import random
import struct
import subprocess

RECORD_BYTES = 1024
CLUSTER_BYTES = 4096
FIRST_NEW_RECORD = 64
ROOT = 5
ROOT_SEQUENCE = 5
USN = 1
FILE_TIME = 133500000000000000  # 2024
DATA_BYTES = 64
BATCH_RECORDS = 1 << 16


def apply_fixup(record):
    """Puts the saved stride ends back (the record as the file system reads it)."""
    usa, count = struct.unpack_from("<HH", record, 4)
    for i in range(1, count):
        end = i * 512 - 2
        record[end:end + 2] = record[usa + 2 * i:usa + 2 * i + 2]


def write_fixup(record):
    """Saves each stride's last two bytes in the update sequence array and marks the stride."""
    usa, count = struct.unpack_from("<HH", record, 4)
    struct.pack_into("<H", record, usa, USN)
    for i in range(1, count):
        end = i * 512 - 2
        record[usa + 2 * i:usa + 2 * i + 2] = record[end:end + 2]
        struct.pack_into("<H", record, end, USN)


def run_list(clusters, lcn):
    def signed_bytes(value):
        width = 1
        while not -(1 << (8 * width - 1)) <= value < (1 << (8 * width - 1)):
            width += 1
        return value.to_bytes(width, "little", signed=True)
    # Peers read the length field as signed too: its top bit stays clear.
    length = signed_bytes(clusters)
    offset = signed_bytes(lcn)
    return bytes([len(offset) << 4 | len(length)]) + length + offset + b"\0"


def non_resident(old, clusters, lcn, data_bytes):
    """The non-resident attribute `old` with a new single run and sizes."""
    runs = run_list(clusters, lcn)
    length = (0x40 + len(runs) + 7) & ~7
    attribute = bytearray(old[:0x40]) + runs + bytes(length - 0x40 - len(runs))
    struct.pack_into("<I", attribute, 4, length)
    struct.pack_into("<QQHB", attribute, 0x10, 0, clusters - 1, 0x40, 0)
    struct.pack_into("<QQQ", attribute, 0x28, clusters * CLUSTER_BYTES, data_bytes, data_bytes)
    return attribute


def attributes_of(record):
    offset = struct.unpack_from("<H", record, 0x14)[0]
    found = []
    while True:
        kind, length = struct.unpack_from("<II", record, offset)
        if kind == 0xFFFFFFFF:
            return found
        found.append(bytearray(record[offset:offset + length]))
        offset += length


def rebuild_record_zero(record, mft_clusters, mft_lcn, records, bitmap_clusters, bitmap_lcn):
    apply_fixup(record)
    parts = []
    for attribute in attributes_of(record):
        kind = struct.unpack_from("<I", attribute, 0)[0]
        if kind == 0x80:
            attribute = non_resident(attribute, mft_clusters, mft_lcn, records * RECORD_BYTES)
        elif kind == 0xB0:
            attribute = non_resident(attribute, bitmap_clusters, bitmap_lcn,
                                     ((records + 63) // 64) * 8)
        parts.append(attribute)
    start = struct.unpack_from("<H", record, 0x14)[0]
    body = b"".join(parts) + struct.pack("<II", 0xFFFFFFFF, 0)
    record[start:] = body + bytes(RECORD_BYTES - start - len(body))
    struct.pack_into("<I", record, 0x18, start + len(body))
    write_fixup(record)


def resident(kind, value, name=""):
    name_bytes = name.encode("utf-16-le")
    value_offset = (0x18 + len(name_bytes) + 7) & ~7
    length = (value_offset + len(value) + 7) & ~7
    attribute = bytearray(length)
    struct.pack_into("<IIBBHHH", attribute, 0, kind, length, 0, len(name), 0x18 if name else 0,
                     0, 0)
    struct.pack_into("<IHBB", attribute, 0x10, len(value), value_offset, 1 if kind == 0x30 else 0,
                     0)
    attribute[0x18:0x18 + len(name_bytes)] = name_bytes
    attribute[value_offset:value_offset + len(value)] = value
    return attribute


class Template:
    """A record of fixed layout; only the fields that differ between records are patched."""

    def __init__(self, name_length, folder):
        self.record = bytearray(RECORD_BYTES)
        struct.pack_into("<4sHHQHHHHII", self.record, 0, b"FILE", 0x30, 3, 0, 1, 1, 0x38, 0,
                         0, RECORD_BYTES)
        info = struct.pack("<QQQQI", FILE_TIME, FILE_TIME, FILE_TIME, FILE_TIME, 0x20) + bytes(
            0x48 - 36)
        file_name = struct.pack("<QQQQQQQIIBB", 0, FILE_TIME, FILE_TIME, FILE_TIME, FILE_TIME,
                                0, 0, 0x10000000 if folder else 0x20, 0, name_length, 1)
        file_name += bytes(2 * name_length)
        attributes = [resident(0x10, info), resident(0x30, file_name)]
        if folder:
            index = struct.pack("<IIIB3x", 0x30, 1, 4096, 1) + struct.pack("<IIIB3x", 0x10, 0x20,
                                                                          0x20, 0)
            index += struct.pack("<QHHI", 0, 0x10, 0, 2)
            attributes.append(resident(0x90, index, "$I30"))
        else:
            attributes.append(resident(0x80, bytes(DATA_BYTES)))
        body = b"".join(attributes)
        self.record[0x38:0x38 + len(body)] = body
        end = 0x38 + len(body)
        struct.pack_into("<II", self.record, end, 0xFFFFFFFF, 0)
        struct.pack_into("<I", self.record, 0x18, end + 8)
        struct.pack_into("<H", self.record, 0x28, len(attributes))
        self.name_at = 0x38 + len(attributes[0]) + 0x18 + 0x42
        self.parent_at = 0x38 + len(attributes[0]) + 0x18
        self.data_at = 0x38 + len(attributes[0]) + len(attributes[1]) + 0x18
        write_fixup(self.record)  # stride ends lie past the attributes: the same for every record

    def fill(self, out, at, number, sequence, in_use, folder, parent, name):
        out[at:at + RECORD_BYTES] = self.record
        struct.pack_into("<H", out, at + 0x10, sequence)
        out[at + 0x16] = (1 if in_use else 0) | (2 if folder else 0)
        struct.pack_into("<I", out, at + 0x2C, number & 0xFFFFFFFF)
        struct.pack_into("<Q", out, at + self.parent_at, parent)
        out[at + self.name_at:at + self.name_at + 2 * len(name)] = name.encode("utf-16-le")


def make_volume(image, volume_bytes):
    with open(image, "wb") as out:
        out.truncate(volume_bytes)
    subprocess.run(["mkntfs", "-F", "-Q", "-q", "-c", str(CLUSTER_BYTES), "-s", "512", image],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def boot_fields(image):
    with open(image, "rb") as volume:
        boot = volume.read(512)
    sector, per_cluster = struct.unpack_from("<HB", boot, 0x0B)
    total = struct.unpack_from("<Q", boot, 0x28)[0]
    mft = struct.unpack_from("<Q", boot, 0x30)[0]
    assert sector * per_cluster == CLUSTER_BYTES
    return total * sector // CLUSTER_BYTES, mft, total


def data_run_of(record):
    """The first run (lcn) of the unnamed $DATA of a fixed-up record."""
    for attribute in attributes_of(record):
        if struct.unpack_from("<I", attribute, 0)[0] == 0x80:
            runs = struct.unpack_from("<H", attribute, 0x20)[0]
            header = attribute[runs]
            length_width, offset_width = header & 15, header >> 4
            at = runs + 1 + length_width
            return int.from_bytes(attribute[at:at + offset_width], "little", signed=True)
    raise SystemExit("no $DATA")


def grow(args):
    records = args.records
    mft_clusters = (records * RECORD_BYTES + CLUSTER_BYTES - 1) // CLUSTER_BYTES
    bitmap_clusters = ((records + 7) // 8 + CLUSTER_BYTES - 1) // CLUSTER_BYTES
    # Twice the new MFT and more: mkntfs puts the mirror and the log file in the volume's middle,
    # the new MFT goes past them, to the end.
    volume_clusters = 2 * (mft_clusters + bitmap_clusters) + (512 << 20) // CLUSTER_BYTES
    make_volume(args.image, volume_clusters * CLUSTER_BYTES)
    volume_clusters, old_mft_lcn, volume_sectors = boot_fields(args.image)
    mft_lcn = volume_clusters - 16 - bitmap_clusters - mft_clusters
    bitmap_lcn = mft_lcn + mft_clusters
    rng = random.Random(args.seed)
    folders = max(1, (records - FIRST_NEW_RECORD) // args.files_per_folder)
    bitmap = bytearray(bitmap_clusters * CLUSTER_BYTES)
    with open(args.image, "r+b") as volume:
        volume.seek(old_mft_lcn * CLUSTER_BYTES)
        old = bytearray(volume.read(27 * RECORD_BYTES))
        record_zero = bytearray(old[:RECORD_BYTES])
        rebuild_record_zero(record_zero, mft_clusters, mft_lcn, records, bitmap_clusters,
                            bitmap_lcn)
        old[:RECORD_BYTES] = record_zero
        record_one = bytearray(old[RECORD_BYTES:2 * RECORD_BYTES])
        apply_fixup(record_one)
        volume.seek(data_run_of(record_one) * CLUSTER_BYTES)
        volume.write(record_zero)  # the mirror's copy
        # The boot sector and its backup (the volume's last sector) point to the new place.
        for sector in (0, volume_sectors):
            volume.seek(sector * 512 + 0x30)
            volume.write(struct.pack("<Q", mft_lcn))
        # The system's records keep their places and bits (0 .. 26 in use, as mkntfs left them).
        volume.seek(mft_lcn * CLUSTER_BYTES)
        volume.write(old + bytes((FIRST_NEW_RECORD - 27) * RECORD_BYTES))
        for number in range(27):
            bitmap[number // 8] |= 1 << (number % 8)
        file_template = Template(12, folder=False)
        folder_template = Template(9, folder=True)
        deleted = 0
        folder_refs = []
        batch = bytearray(BATCH_RECORDS * RECORD_BYTES)
        number = FIRST_NEW_RECORD
        while number < records:
            count = min(BATCH_RECORDS, records - number)
            for i in range(count):
                current = number + i
                at = i * RECORD_BYTES
                if len(folder_refs) < folders and (current - FIRST_NEW_RECORD) % max(
                        1, args.files_per_folder) == 0:
                    parent = (ROOT | ROOT_SEQUENCE << 48) if len(folder_refs) < 10 else \
                        folder_refs[rng.randrange(len(folder_refs))]
                    folder_template.fill(batch, at, current, 1, True, True, parent,
                                         "d%08d" % current)
                    folder_refs.append(current | 1 << 48)
                    bitmap[current // 8] |= 1 << (current % 8)
                    continue
                parent = folder_refs[rng.randrange(len(folder_refs))]
                gone = rng.random() < args.deleted_share
                file_template.fill(batch, at, current, 2 if gone else 1, not gone, False, parent,
                                   "f%07d.txt" % (current % 10000000))
                if gone:
                    deleted += 1
                else:
                    bitmap[current // 8] |= 1 << (current % 8)
            volume.write(memoryview(batch)[:count * RECORD_BYTES])
            number += count
        volume.seek(bitmap_lcn * CLUSTER_BYTES)
        volume.write(bitmap)
    return {"image": args.image, "records": records, "folders": len(folder_refs),
            "deleted": deleted, "mftBytes": records * RECORD_BYTES,
            "volumeBytes": volume_clusters * CLUSTER_BYTES}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--records", type=int, required=True)
    parser.add_argument("--deleted-share", type=float, default=0.25)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--files-per-folder", type=int, default=200)
    args = parser.parse_args()
    if args.records <= FIRST_NEW_RECORD:
        raise SystemExit("--records must be above %d" % FIRST_NEW_RECORD)
    if os.path.exists(args.image):
        os.remove(args.image)
    print(json.dumps(grow(args)))


if __name__ == "__main__":
    main()
