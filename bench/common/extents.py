#!/usr/bin/env python3
"""Byte extents of a file's data in an image, from The Sleuth Kit's istat output on stdin.

usage: istat IMAGE INODE | extents.py UNIT_BYTES SIZE_BYTES
UNIT_BYTES is the size of the numbers istat lists: the sector size on FAT ("Sectors:"), the
cluster size on NTFS (the unnamed $DATA attribute's cluster list). Prints one
"OFFSET_BYTES LENGTH_BYTES" line per contiguous extent, cut at SIZE_BYTES; the benchmark reads
exactly these bytes with dd."""

import re
import sys


def listed_units(lines):
    """The numbers of the FAT sector list or of the NTFS unnamed $DATA cluster list."""
    units = []
    taking = False
    for line in lines:
        if line.startswith("Sectors:"):
            taking = True
            continue
        if line.startswith("Type: "):
            taking = bool(re.match(r"Type: \$DATA \(128-\d+\)\s+Name: N/A\s+Non-Resident", line))
            continue
        if taking:
            numbers = line.split()
            if not numbers or not all(n.isdigit() for n in numbers):
                taking = False
                continue
            units.extend(int(n) for n in numbers)
    return units


def main():
    unit = int(sys.argv[1])
    remaining = int(sys.argv[2])
    extents = []
    for number in listed_units(sys.stdin.read().splitlines()):
        if remaining <= 0:
            break
        length = min(unit, remaining)
        remaining -= length
        if extents and extents[-1][0] + extents[-1][1] == number * unit:
            extents[-1][1] += length
        else:
            extents.append([number * unit, length])
    for offset, length in extents:
        print(offset, length)


if __name__ == "__main__":
    main()
