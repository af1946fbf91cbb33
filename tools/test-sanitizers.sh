#!/usr/bin/env bash
# Builds the convolution, engine and processor tests with AddressSanitizer and UndefinedBehaviorSanitizer (the
# plug-in's code and JUCE's included) in build-sanitize and runs them. Any finding ends its test as a failure:
# undefined behaviour, a bad memory access, or a leak at exit.
set -euo pipefail
cd "$(dirname "$0")/.."

# -O1 with line tables: the instrumented JUCE modules build in half the time -O2 -g takes, and the reports
# still name file and line.
flags="-O1 -g1 -DNDEBUG"
cmake -S . -B build-sanitize -G Ninja -DTARVEX_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="$flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$flags"
cmake --build build-sanitize --parallel "$(nproc)" \
    --target tarvex_convolution_tests dsp_tests processor_tests memory_tests tarvex_analyse_impulse_responses

export ASAN_OPTIONS=detect_leaks=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-sanitize --output-on-failure --parallel "$(nproc)" "$@"
