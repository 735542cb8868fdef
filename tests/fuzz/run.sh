#!/usr/bin/env bash
# Builds the frame-bank fuzz target with clang-14 (libFuzzer, ASan and UBSan)
# in its own build folder and runs it for a bounded number of inputs and time
# on a seed corpus made by the artwork generator: lossless and lossy frames,
# and a frame that passes the checks at open but does not decode. Exits
# non-zero on a finding, when a seed does not fit the input length, or when
# the run reached no opened bank or no decode failure.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${OMBRIN_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"
runs="${OMBRIN_FUZZ_RUNS:-20000}"
seconds="${OMBRIN_FUZZ_SECONDS:-60}"
jobs="${OMBRIN_FUZZ_JOBS:-2}"
max_len=65536

# OMBRIN_ARTWORK_GENERATOR may name an artwork generator another build made
# (the seeds come from it); otherwise this build makes one too.
generator="${OMBRIN_ARTWORK_GENERATOR:-}"
cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DOMBRIN_BUILD_FUZZ=ON -DOMBRIN_BUILD_BENCH=OFF \
    -DOMBRIN_ARTWORK_GENERATOR="$generator" >/dev/null

if [ -n "$generator" ]; then
    cmake --build "$build_dir" --target frame_bank_fuzz -j "$jobs"
else
    cmake --build "$build_dir" --target frame_bank_fuzz ombrin_artgen -j "$jobs"
    generator="$(cat "$build_dir/programs/ombrin_artgen")"
fi
# The build names its programs' paths in programs/.
fuzzer="$(cat "$build_dir/programs/frame_bank_fuzz")"

corpus="$build_dir/fuzz-corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$generator" --fuzz-seeds "$corpus"

# A seed longer than the input length would be cut, and its frames never reached.
for seed in "$corpus"/*; do
    size="$(stat -c %s "$seed")"
    if [ "$size" -gt "$max_len" ]; then
        echo "seed $(basename "$seed") has $size bytes, more than -max_len=$max_len" >&2
        exit 1
    fi
done

# The target's input files go to a folder of this run's own, removed on every exit.
scratch="$(mktemp -d "${TMPDIR:-/tmp}/ombrin-fuzz.XXXXXX")"
log="$scratch/fuzz.log"
trap 'rm -rf "$scratch"' EXIT

# Findings are written into the build folder, not the source tree.
cd "$build_dir"
# Leak detection stays on; the frames are 4 MiB each, so allow that much.
status=0
TMPDIR="$scratch" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
    "$fuzzer" -runs="$runs" -max_total_time="$seconds" -max_len="$max_len" \
    -rss_limit_mb=4096 -timeout=30 "$corpus" >"$log" 2>&1 || status=$?
tail -n 25 "$log"
if [ "$status" -ne 0 ]; then
    echo "frame-bank fuzzing: finding (exit $status)" >&2
    exit "$status"
fi

summary="$(grep '^frame-bank fuzz:' "$log" | tail -n 1)"
opened="$(sed -n 's/.* \([0-9]*\) opened.*/\1/p' <<<"$summary")"
failures="$(sed -n 's/.* \([0-9]*\) decode failures.*/\1/p' <<<"$summary")"
if [ -z "$summary" ] || [ "${opened:-0}" -eq 0 ] || [ "${failures:-0}" -eq 0 ]; then
    echo "frame-bank fuzzing reached no opened bank or no decode failure: ${summary:-no summary}" >&2
    exit 1
fi
if ls "$scratch"/ombrin_fuzz_* >/dev/null 2>&1; then
    echo "frame-bank fuzzing left its input file behind" >&2
    exit 1
fi
echo "frame-bank fuzzing: no finding; $summary"
