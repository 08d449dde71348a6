#!/usr/bin/env python3
"""Builds the FAT32 scale volume of the FAT benchmark: a host tree of about 50 000 files in about
2 000 folders copied in with one mcopy run, 10 000 of the files deleted, then a large file written
and deleted (the restore benchmark's contiguous file).

usage: make-volume.py IMAGE [--files N] [--folders N] [--deleted N] [--big-mib N]
Prints the volume path of the large deleted file's folder and its name as JSON on stdout.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def run(argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("--files", type=int, default=50000)
    parser.add_argument("--folders", type=int, default=2000)
    parser.add_argument("--deleted", type=int, default=10000)
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--size-mib", type=int, default=0, help="image size; 0 picks one")
    args = parser.parse_args()

    env = dict(os.environ, MTOOLS_SKIP_CHECK="1", LC_ALL="C.UTF-8")
    os.environ.update(env)
    rng = random.Random(2026)
    top = max(1, int(args.folders ** 0.5))
    per_top = max(1, args.folders // top - 1)
    files_per_folder = max(1, args.files // (top * (per_top + 1)))
    sizes = []

    size_mib = args.size_mib or (args.files * 8 // 1024 + args.big_mib * 2 + 256)
    with open(args.image, "wb") as image:
        image.truncate(size_mib * 1024 * 1024)
    run(["mkfs.fat", "-F", "32", "-s", "8", args.image])

    work = tempfile.mkdtemp(prefix="lazarine-fat-bench-")
    try:
        tree = os.path.join(work, "tree")
        all_files = []
        for t in range(top):
            top_name = "Project %03d" % t
            folders = [top_name] + [os.path.join(top_name, "Part %02d" % p) for p in range(per_top)]
            for folder in folders:
                os.makedirs(os.path.join(tree, folder), exist_ok=True)
                for f in range(files_per_folder):
                    name = ("Document number %d.txt" if f % 3 else "F%05d.DAT") % f
                    path = os.path.join(folder, name)
                    size = rng.randint(200, 6000)
                    with open(os.path.join(tree, path), "wb") as out:
                        out.write(rng.randbytes(size))
                    all_files.append(path)
        run(["mcopy", "-s", "-i", args.image] + [os.path.join(tree, e) for e in sorted(os.listdir(tree))] + ["::/"])

        doomed = rng.sample(all_files, min(args.deleted, len(all_files)))
        for start in range(0, len(doomed), 2000):
            run(["mdel", "-i", args.image] + ["::/" + p for p in doomed[start:start + 2000]])

        big = os.path.join(work, "Big Archive.bin")
        with open(big, "wb") as out:
            chunk = rng.randbytes(1024 * 1024)
            for _ in range(args.big_mib):
                out.write(chunk)
        run(["mcopy", "-i", args.image, big, "::/Big Archive.bin"])
        run(["mdel", "-i", args.image, "::/Big Archive.bin"])
        sys.stdout.write('{"files": %d, "folders": %d, "deleted": %d, "big": "Big Archive.bin", "bigBytes": %d}\n'
                         % (len(all_files), top * (per_top + 1), len(doomed) + 1, args.big_mib * 1024 * 1024))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
