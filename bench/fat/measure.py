#!/usr/bin/env python3
"""Runs a command several times and prints the best wall time (seconds) and the largest peak
resident memory (KiB) as JSON. A command given as "--before CMD" runs (untimed) before each run.

usage: measure.py RUNS [--before SHELL-COMMAND] -- COMMAND...
"""
import json
import os
import subprocess
import sys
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
    for _ in range(runs):
        if before:
            subprocess.run(before, shell=True, check=True)
        start = time.perf_counter()
        process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
        elapsed = time.perf_counter() - start
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("command failed: %s" % " ".join(args))
        best = elapsed if best is None else min(best, elapsed)
        peak = max(peak, usage.ru_maxrss)
    print(json.dumps({"seconds": round(best, 4), "peakKiB": peak}))


if __name__ == "__main__":
    main()
