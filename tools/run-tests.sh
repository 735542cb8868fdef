#!/usr/bin/env bash
# Installs the system packages, builds everything and runs every test:
# CTest (GoogleTest suites, the hosted-bundle test, GUI tests under Xvfb),
# a bounded fuzzing run of the frame-bank reader, and then the suite again in
# sanitizer builds (run-sanitizer-tests.sh).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-packages.sh"
build="$root/build-tests"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"
# The fuzzing and sanitizer builds take the artwork generator this build made
# (the build names its path in programs/).
OMBRIN_ARTWORK_GENERATOR="$(cat "$build/programs/ombrin_artgen")"
export OMBRIN_ARTWORK_GENERATOR
# The fuzzing run first, so that CTest's summary closes the output.
"$root/tests/fuzz/run.sh"
cd "$build"
"$root/tools/with-xvfb.sh" ctest --output-on-failure -j "$jobs" --timeout 900
# The suite again under the sanitizers: ASan and UBSan over every test, then
# TSan over the areas that run threads of their own (run-sanitizer-tests.sh;
# OMBRIN_SANITIZER_TESTS names fewer passes, "none" skips them).
sanitizer_passes="${OMBRIN_SANITIZER_TESTS:-asan tsan}"
if [ "$sanitizer_passes" != none ]; then
    OMBRIN_SANITIZER_TESTS="$sanitizer_passes" "$root/tools/run-sanitizer-tests.sh"
fi
