#!/usr/bin/env bash
# Builds the frame-bank fuzz target with clang-14 (libFuzzer + ASan) in its own
# build folder and runs it for a bounded number of inputs on a seed corpus
# made by the artwork generator. Exits non-zero on a finding.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"
build_dir="${OMBRIN_FUZZ_BUILD_DIR:-$source_dir/build-fuzz}"
runs="${OMBRIN_FUZZ_RUNS:-20000}"
jobs="${OMBRIN_FUZZ_JOBS:-2}"

cmake -S "$source_dir" -B "$build_dir" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DOMBRIN_BUILD_FUZZ=ON -DOMBRIN_BUILD_BENCH=OFF >/dev/null

cmake --build "$build_dir" --target frame_bank_fuzz ombrin_artgen -j "$jobs"

fuzzer="$(find "$build_dir/tests/fuzz" -type f -name frame_bank_fuzz -perm -u+x | head -n 1)"
generator="$(find "$build_dir/tools" -type f -name ombrin_artgen -perm -u+x | head -n 1)"

corpus="$build_dir/fuzz-corpus"
rm -rf "$corpus"
mkdir -p "$corpus"
"$generator" --fuzz-seeds "$corpus"

# Findings are written into the build folder, not the source tree.
cd "$build_dir"
# Leak detection stays on; the frames are 4 MiB each, so allow that much.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" \
    "$fuzzer" -runs="$runs" -max_len=65536 -rss_limit_mb=4096 -timeout=30 "$corpus"
echo "frame-bank fuzzing: $runs runs, no finding"
