#!/usr/bin/env bash
# Runs every test (after bringing the build up to date). The editor tests need an X display: without one,
# a virtual one is started for the run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --build build --parallel "$(nproc)"

if [ -z "${DISPLAY:-}" ]; then
    display=:$((90 + RANDOM % 100))
    Xvfb "$display" -screen 0 1600x1200x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    trap 'kill $xvfb 2>/dev/null || true' EXIT
    export DISPLAY=$display
    for _ in $(seq 50); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
fi

ctest --test-dir build --output-on-failure --parallel "$(nproc)" "$@"
