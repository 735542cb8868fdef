#!/usr/bin/env bash
# Installs the system packages, builds everything and runs every test:
# CTest (GoogleTest suites, the hosted-bundle test, GUI tests under Xvfb)
# and a bounded fuzzing run of the frame-bank reader.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/tools/install-packages.sh"
build="$root/build-tests"
jobs="$(nproc)"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
cmake --build "$build" -j "$jobs"
# The fuzzing run first, so that CTest's summary closes the output.
"$root/tests/fuzz/run.sh"
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" --timeout 900
