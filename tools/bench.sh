#!/usr/bin/env bash
# Builds and runs the benchmarks (ours beside their peers, in one binary). Arguments go to the binary,
# e.g. --benchmark_filter=Convolver.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BENCH=ON -DTARVEX_TESTS=OFF
cmake --build build-bench --parallel "$(nproc)" --target tarvex_bench
./build-bench/bench/tarvex_bench "$@"
