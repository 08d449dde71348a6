#!/usr/bin/env bash
# Times the NTFS results window with about a million finds: the large-MFT image of
# bench/ntfs/big-mft.sh (4 000 000 records, 995 948 deleted files) is scanned, then the window is
# opened on the scan's folder tree and the tree and list are worked (see ResultsWindowBench.cpp).
# Runs on Qt's offscreen platform, or under Xvfb when it is installed and --xvfb is given.
# Usage: bench/window/results-window.sh [--xvfb] [IMAGE]
#        (default /var/tmp/lazarine-bench-big/mft-4000000.img; made by big-mft.sh when missing)
# LAZARINE_BENCH_BIN=path uses a lazarine-results-window-bench already built.
set -euo pipefail
cd "$(dirname "$0")/../.."
xvfb=false
if [ "${1:-}" = "--xvfb" ]; then
    xvfb=true
    shift
fi
image=${1:-/var/tmp/lazarine-bench-big/mft-4000000.img}
if [ ! -s "$image" ]; then
    bench/ntfs/big-mft.sh 4000000 "$(dirname "$image")" >/dev/null
fi
bin=${LAZARINE_BENCH_BIN:-}
if [ -z "$bin" ]; then
    build=$(pwd)/build-bench-window
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAZARINE_WERROR=OFF >/dev/null
    cmake --build "$build" --target lazarine-results-window-bench >/dev/null
    bin=$build/bin/lazarine-results-window-bench
fi
settings=$(mktemp -d)
trap 'rm -rf "$settings"' EXIT
cat "$image" >/dev/null # the scan reads cached bytes; the window is what is timed
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
if $xvfb; then
    LAZARINE_REGISTRY_DIR=$settings xvfb-run -a -s "-screen 0 1280x1024x24" "$bin" "$image"
else
    LAZARINE_REGISTRY_DIR=$settings QT_QPA_PLATFORM=offscreen "$bin" "$image"
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
