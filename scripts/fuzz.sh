#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UBSan) in build-fuzz/, makes their seed
# corpora from fresh volumes and runs every target for a bounded time. Fails on any crash, leak,
# timeout or out-of-memory; the input that failed is kept in build-fuzz/fuzz-artifacts/.
# Usage: scripts/fuzz.sh [--ci] [seconds-per-target] [TargetName...]
#   --ci   short runs (20 s per target unless given), no set-up prompt, a fresh corpus
#   by hand the default is 300 s per target and the corpus grows from run to run
set -euo pipefail
cd "$(dirname "$0")/.."

ci=0
seconds=""
only=()
for arg in "$@"; do
    case "$arg" in
    --ci) ci=1 ;;
    '' | *[!0-9]*) only+=("$arg") ;;
    *) seconds=$arg ;;
    esac
done
[ -n "$seconds" ] || seconds=$([ "$ci" = 1 ] && echo 20 || echo 300)

./scripts/setup.sh

build=build-fuzz
jobs=$(nproc)
# Warnings are enforced by the gcc builds; clang does not know every gcc warning option.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLAZARINE_FUZZ=ON -DLAZARINE_BUILD_UI=OFF -DLAZARINE_WERROR=OFF \
    -DCMAKE_CXX_FLAGS=-Wno-unknown-warning-option >/dev/null
cmake --build "$build" -j "$jobs" --target fuzz_targets
# The NTFS fixture maker fills the NTFS seed volumes; without it they are only formatted.
maker=$build/bin/lazarine-ntfs-maker
cmake --build "$build" -j "$jobs" --target lazarine-ntfs-maker >/dev/null 2>&1 || rm -f "$maker"

seeds=$build/fuzz-seeds
corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
logs=$build/fuzz-logs
python3 fuzz/make-seeds.py "$seeds" "$maker"
[ "$ci" = 1 ] && rm -rf "$corpus"
rm -rf "$logs"
mkdir -p "$corpus" "$artifacts" "$logs"

targets=()
for binary in "$build"/fuzz/*Fuzz; do
    name=$(basename "$binary")
    if [ ${#only[@]} -gt 0 ] && [[ ! " ${only[*]} " =~ " $name " ]]; then
        continue
    fi
    targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
    echo "fuzz: no targets" >&2
    exit 1
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Runs one target: first every kept regression input, then fuzzing from the seeds.
run_target() {
    local name=$1
    local log=$logs/$name.log
    local dirs=("$corpus/$name")
    mkdir -p "$corpus/$name"
    [ -d "$seeds/$name" ] && dirs+=("$seeds/$name")
    [ -d "fuzz/regressions/$name" ] && dirs+=("fuzz/regressions/$name")
    # Inputs as long as the largest seed (the nested-key settings file is 40 KB).
    local limit=()
    [ "$name" = RegistryFileFuzz ] && limit=(-max_len=65536)
    # -timeout: one input may take at most 10 s (a hang is a failure); the outer timeout only
    # catches a target that never starts.
    if timeout $((seconds * 2 + 120)) "$build/fuzz/$name" "${limit[@]}" \
        -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "${dirs[@]}" >"$log" 2>&1; then
        echo "fuzz: $name ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" |
            grep -o '[0-9]*$' || echo '?') runs)"
        return 0
    fi
    echo "fuzz: $name FAILED, log $log; last lines:" >&2
    tail -n 40 "$log" >&2
    return 1
}

# One target per core at a time.
failed=0
pids=()
names=()
for name in "${targets[@]}"; do
    run_target "$name" &
    pids+=($!)
    names+=("$name")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        wait "${pids[0]}" || failed=1
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    wait "$pid" || failed=1
done

if [ "$failed" != 0 ]; then
    echo "fuzz: failures; reproduce with $build/fuzz/<Target> $artifacts/<file>" >&2
    exit 1
fi
echo "fuzz: all ${#targets[@]} targets passed (${seconds} s each)"
