#!/usr/bin/env bash
# Installs what the build needs (Debian 12, as root or with sudo) and builds the plug-in and its tests.
set -euo pipefail
cd "$(dirname "$0")/.."

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

if [ "${TARVEX_SKIP_INSTALL:-0}" != 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    sudo_if_needed apt-get update
    sudo_if_needed apt-get install -y --no-install-recommends $(grep -v '^#' tools/packages.txt)
    # The build fetches the Source Sans fonts from the npm registry; any working npm will do.
    command -v npm >/dev/null || sudo_if_needed apt-get install -y --no-install-recommends npm
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build --parallel "$(nproc)"
echo "Plug-in: $(pwd)/build/TARVEX_artefacts/Release/VST/libTARVEX.so"
