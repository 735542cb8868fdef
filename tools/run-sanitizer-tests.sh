#!/usr/bin/env bash
# The test suite again in sanitizer builds, each in its own build folder:
# AddressSanitizer with UndefinedBehaviorSanitizer over every CTest test (the
# hosted bundle and its child processes built with them too), and
# ThreadSanitizer over the tests of the areas that run threads of their own
# (labels artwork, editor, processor). Every report fails its test: ASan and
# UBSan stop the program at the first one (built with
# -fno-sanitize-recover=all), TSan stops it with halt_on_error.
# OMBRIN_ARTWORK_GENERATOR may name an artwork generator already built (the
# release build's), which the sanitizer builds then do not build again.
# OMBRIN_SANITIZER_TESTS names the passes to run (default "asan tsan"):
#   engine  ASan and UBSan over the engine's tests only (framework-free, a
#           few minutes to build)
#   asan    ASan and UBSan over every test
#   tsan    TSan over the artwork, editor and processor tests
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${OMBRIN_SANITIZER_JOBS:-$(nproc)}"
passes="${OMBRIN_SANITIZER_TESTS:-asan tsan}"
support="$root/tests/support"

configure_and_build() {
    local build="$1" sanitizers="$2"
    shift 2
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DOMBRIN_SANITIZE="$sanitizers" -DOMBRIN_BUILD_BENCH=OFF \
        -DOMBRIN_ARTWORK_GENERATOR="${OMBRIN_ARTWORK_GENERATOR:-}"
    cmake --build "$build" -j "$jobs" "$@"
}

run_ctest() {
    local build="$1"
    shift
    (cd "$build" && "$root/tools/with-xvfb.sh" \
        ctest --output-on-failure -j "$jobs" --timeout 1800 "$@")
}

# Left out of the TSan pass: the prepared window paint compared with the
# plain drawing over a sweep of values and sizes, one thread's pixel work
# repeated (a fifth of the pass's time); the tests of the window's workers,
# its first paint during set-up and its closing run in the pass.
tsan_skips='^PreparedPaint\.EqualsThePlainDrawingForASweepOfValuesAndSizes$'

asan_options="halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
ubsan_options="halt_on_error=1:print_stacktrace=1"

for pass in $passes; do
    case "$pass" in
    engine)
        build="$root/build-asan"
        configure_and_build "$build" address,undefined --target engine_tests
        ASAN_OPTIONS="$asan_options" UBSAN_OPTIONS="$ubsan_options" \
            run_ctest "$build" -L '^engine$'
        ;;
    asan)
        build="$root/build-asan"
        configure_and_build "$build" address,undefined
        ASAN_OPTIONS="$asan_options" UBSAN_OPTIONS="$ubsan_options" \
            run_ctest "$build"
        ;;
    tsan)
        build="$root/build-tsan"
        configure_and_build "$build" thread --target artwork_tests editor_tests processor_tests
        TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$support/tsan-suppressions.txt" \
            run_ctest "$build" -L '^(artwork|editor|processor)$' -E "$tsan_skips"
        ;;
    *)
        echo "unknown sanitizer pass: $pass" >&2
        exit 2
        ;;
    esac
done
