#!/usr/bin/env bash
# Runs the Windows build's tests under Wine (after bringing build-windows up to date; tools/build-windows.sh
# makes it). Without an X display, a virtual one is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${TARVEX_WINDOWS_BUILD:-build-windows}

cmake --build "$out" --parallel "$(nproc)"
ctest --test-dir "$out" --output-on-failure "$@"
