#!/usr/bin/env bash
# NTFS benchmark: generates the scale volume (about 200 000 files in 2 000 folders, 50 000 of them
# deleted, and one large deleted file) with the libntfs-3g fixture maker, then times
# `lazarine-cli find --mask '*'` against `fls -r -d -p`, `ntfsundelete --scan` and a dd of the
# MFT's bytes, and the restore of the large file against dd of its bytes, with peak memory.
# Release build; the work is done by the benchmark suite (bench/run.sh --ntfs).
# Usage: bench/ntfs/run.sh [WORKDIR] [--repeat N] [--regenerate]
set -euo pipefail
cd "$(dirname "$0")/../.."
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
    export LAZARINE_BENCH_DIR=$1
    shift
fi
exec bench/run.sh --ntfs "$@"
