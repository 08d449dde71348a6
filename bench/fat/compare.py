#!/usr/bin/env python3
"""Times `find C: --mask '*'` of several builds of lazarine-cli on one image, interleaved (one run
of each in turn, so that a change of load touches them all alike), and prints per build the best
wall time, the best and the median CPU time (user + system) of the runs, and its best CPU time
over the first build's. One untimed run of each comes first, to warm the page cache.

usage: compare.py RUNS IMAGE LABEL=COMMAND [LABEL=COMMAND ...]
  COMMAND is the binary, optionally preceded by VAR=VALUE settings for its environment:
  compare.py 5 fat32-scale.img before=/tmp/cli-main after=build/bin/lazarine-cli
Run it in a scratch folder: the command-line tool writes its working tables there.
"""
import os
import shlex
import statistics
import subprocess
import sys
import time


def parse(command):
    """The environment and argument list of a COMMAND."""
    env = dict(os.environ)
    words = shlex.split(command)
    while words and "=" in words[0] and not words[0].startswith(("/", ".")):
        name, value = words.pop(0).split("=", 1)
        env[name] = value
    return env, words


def run(env, words, image):
    """Wall and CPU seconds of one find; stops the script if the find fails."""
    start = time.perf_counter()
    child = subprocess.Popen(words + ["--image", image, "find", "C:", "--mask", "*"],
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("compare.py: %s failed" % " ".join(words))
    return wall, usage.ru_utime + usage.ru_stime


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    runs, image = int(sys.argv[1]), sys.argv[2]
    builds = []
    for spec in sys.argv[3:]:
        label, command = spec.split("=", 1)
        builds.append((label, *parse(command)))
    for _, env, words in builds:
        run(env, words, image)
    walls = {label: [] for label, _, _ in builds}
    cpus = {label: [] for label, _, _ in builds}
    for _ in range(runs):
        for label, env, words in builds:
            wall, cpu = run(env, words, image)
            walls[label].append(wall)
            cpus[label].append(cpu)
    with open("/proc/loadavg") as loadavg:
        print("load average: " + " ".join(loadavg.read().split()[:3]))
    first = min(cpus[builds[0][0]])
    for label, _, _ in builds:
        cpu = min(cpus[label])
        print("%-12s wall %.3f s  cpu %.3f s (median %.3f)  cpu x%.3f"
              % (label, min(walls[label]), cpu, statistics.median(cpus[label]), cpu / first))


if __name__ == "__main__":
    main()
