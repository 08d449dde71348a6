#!/usr/bin/env python3
"""Generates the benchmark volumes: a FAT32 image filled through mtools and an NTFS image filled
through the project's libntfs-3g fixture maker, each with many small files in many folders, a
share of them deleted, and one large deleted file for the restore timing.

usage: make-volumes.py fat  IMAGE [--files N] [--folders N] [--deleted N] [--large-mib N]
       make-volumes.py ntfs IMAGE --maker PATH [--files N] [--folders N] [--deleted N]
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


def small_size(rng):
    return rng.choice((200, 900, 1500, 3000, 5000, 9000, 14000))


# FAT32 --------------------------------------------------------------------------------------

def make_fat(args):
    rng = random.Random(1)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    image_bytes = (args.large_mib << 20) + args.files * 20 * 1024 + (256 << 20)
    with open(args.image, "wb") as out:
        out.truncate(image_bytes)
    subprocess.run(["mkfs.fat", "-F", "32", "-s", "8", "-n", "BENCH", args.image], check=True,
                   stdout=subprocess.DEVNULL)
    with tempfile.TemporaryDirectory(prefix="lazarine-bench-") as work:
        # The large file goes in first, so its clusters are contiguous at the data area's start.
        large = os.path.join(work, LARGE_NAME)
        write_large_file(large, args.large_mib)
        subprocess.run(["mcopy", "-i", args.image, large, "::/" + LARGE_NAME], check=True,
                       env=env)
        os.remove(large)

        tree = os.path.join(work, "tree")
        folders = []
        top_count = max(1, int(args.folders ** 0.5))
        for i in range(args.folders):
            folder = "top%03d/folder %04d" % (i % top_count, i)
            os.makedirs(os.path.join(tree, folder), exist_ok=True)
            folders.append(folder)
        files = []
        payload = rng.randbytes(16384)
        for i in range(args.files):
            folder = folders[i % len(folders)]
            name = "document number %06d.txt" % i if i % 3 else "F%06d.DAT" % i
            with open(os.path.join(tree, folder, name), "wb") as out:
                out.write(i.to_bytes(4, "little") + payload[:small_size(rng)])
            files.append(folder + "/" + name)
        tops = sorted({f.split("/")[0] for f in folders})
        subprocess.run(["mcopy", "-s", "-i", args.image] + [os.path.join(tree, t) for t in tops]
                       + ["::/"], check=True, env=env)

    doomed = ["::/" + f for f in rng.sample(files, args.deleted)]
    for start in range(0, len(doomed), 2000):
        subprocess.run(["mdel", "-i", args.image] + doomed[start:start + 2000], check=True,
                       env=env)
    subprocess.run(["mdel", "-i", args.image, "::/" + LARGE_NAME], check=True, env=env)
    return {"image": args.image, "files": args.files, "folders": args.folders,
            "deleted": args.deleted + 1, "large": "/" + LARGE_NAME,
            "largeBytes": args.large_mib << 20}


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
    parser.add_argument("kind", choices=("fat", "ntfs"))
    parser.add_argument("image")
    parser.add_argument("--maker")
    parser.add_argument("--files", type=int)
    parser.add_argument("--folders", type=int, default=2000)
    parser.add_argument("--deleted", type=int)
    parser.add_argument("--large-mib", type=int, default=512)
    args = parser.parse_args()
    if args.kind == "fat":
        args.files = args.files or 50000
        args.deleted = args.deleted or 10000
        made = make_fat(args)
    else:
        if not args.maker:
            sys.exit("make-volumes.py ntfs needs --maker")
        args.files = args.files or 200000
        args.deleted = args.deleted or 50000
        made = make_ntfs(args)
    print(json.dumps(made))


if __name__ == "__main__":
    main()
