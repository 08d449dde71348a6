#!/usr/bin/env python3
"""Runs a command several times and prints the best wall time (seconds) and the largest peak
resident memory (KiB) as JSON. A command given as "--before CMD" runs (untimed) before each run.

usage: measure.py RUNS [--before SHELL-COMMAND] -- COMMAND...
"""
import json
import os
import subprocess
import sys
import tempfile
import time


def main():
    args = sys.argv[1:]
    runs = int(args.pop(0))
    before = None
    if args and args[0] == "--before":
        before = args[1]
        args = args[2:]
    if args and args[0] == "--":
        args = args[1:]
    best = None
    peak = 0
    # GNU time reports the command's own peak: a child forked from this script would count the
    # interpreter's memory too.
    with tempfile.NamedTemporaryFile("r") as peak_file:
        for _ in range(runs):
            if before:
                subprocess.run(before, shell=True, check=True)
            start = time.perf_counter()
            status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file.name] + args,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
            elapsed = time.perf_counter() - start
            if status != 0:
                sys.exit("command failed: %s" % " ".join(args))
            best = elapsed if best is None else min(best, elapsed)
            peak_file.seek(0)
            peak = max(peak, int(peak_file.read().split()[-1]))
    print(json.dumps({"seconds": round(best, 4), "peakKiB": peak}))


if __name__ == "__main__":
    main()
