#!/usr/bin/env python3
"""Generates the NTFS benchmark volume through the project's libntfs-3g fixture maker: many small
files in many folders, a share of them deleted, and one large deleted file for the restore timing.
(The FAT32 volume comes from bench/fat/make-volume.py.)

usage: make-volumes.py ntfs IMAGE --maker PATH [--files N] [--folders N] [--deleted N]
                                  [--large-mib N]
Prints one JSON line with what it made (counts, the large file's volume path)."""

import argparse
import json
import os
import random
import subprocess
import sys
import tempfile

LARGE_NAME = "large.bin"


def write_large_file(path, mebibytes):
    """Pseudo-random bytes, every MiB distinct, so a misplaced cluster shows in a checksum."""
    block = random.Random(7).randbytes(1 << 20)
    with open(path, "wb") as out:
        for i in range(mebibytes):
            out.write(i.to_bytes(8, "little") + block[8:])


# NTFS ---------------------------------------------------------------------------------------

def make_ntfs(args):
    per_folder = max(1, args.files // args.folders)
    delete_every = max(1, args.files // max(1, args.deleted))
    image_bytes = (args.large_mib << 20) + args.files * 6 * 1024 + (512 << 20)
    with tempfile.TemporaryDirectory(prefix="lazarine-bench-") as work:
        large = os.path.join(work, LARGE_NAME)
        write_large_file(large, args.large_mib)
        script = "\n".join([
            "file\t/" + LARGE_NAME + "\t" + large,
            "mkdir\t/data",
            "bulk\t/data\t%d\t%d\t%d\t%d" % (args.folders, per_folder * args.folders,
                                              delete_every, 3000),
            "delete\t/" + LARGE_NAME,
        ]) + "\n"
        subprocess.run([args.maker, args.image, str(image_bytes)], input=script.encode(),
                       check=True)
    return {"image": args.image, "files": per_folder * args.folders, "folders": args.folders,
            "deleted": per_folder * args.folders // delete_every + 1, "large": "/" + LARGE_NAME,
            "largeBytes": args.large_mib << 20}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("ntfs",))
    parser.add_argument("image")
    parser.add_argument("--maker")
    parser.add_argument("--files", type=int)
    parser.add_argument("--folders", type=int, default=2000)
    parser.add_argument("--deleted", type=int)
    parser.add_argument("--large-mib", type=int, default=512)
    args = parser.parse_args()
    if not args.maker:
        sys.exit("make-volumes.py ntfs needs --maker")
    args.files = args.files or 200000
    args.deleted = args.deleted or 50000
    print(json.dumps(make_ntfs(args)))


if __name__ == "__main__":
    main()
