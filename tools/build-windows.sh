#!/usr/bin/env bash
# Builds the 64-bit Windows plug-in, build-windows/TARVEX_artefacts/Release/VST/TARVEX.dll, with Debian's
# MinGW-w64 toolchain, and its Wine test host (run them with: ctest --test-dir build-windows). Beside the DLL,
# TARVEX_library_sources.txt records the Debian source versions of the libraries built into it.
# Installs the Debian 12 packages it needs first (as root or with sudo; TARVEX_SKIP_INSTALL=1 skips that).
# Extra arguments go to the Windows configure step.
#
# Three build trees under build-windows/ (TARVEX_WINDOWS_BUILD moves them):
#   deps/   static MinGW libpng and libjpeg from Debian's own sources, and GoogleTest; built once per source list
#           (deps/sources/logs: one log per attempt to fetch a source version)
#   host/   a native build of the data generators (impulse responses, artwork, resource sets) only
#   .       the Windows build, which runs the native generators
set -euo pipefail
sources=$(realpath -m "${TARVEX_WINDOWS_SOURCES:-$(dirname "$0")/../platform/windows/sources.txt}")
cd "$(dirname "$0")/.."
root=$(pwd)
out=${TARVEX_WINDOWS_BUILD:-$root/build-windows}
deps=$out/deps
prefix=$deps/prefix
toolchain=$root/platform/windows/mingw-w64.cmake
jobs=$(nproc)

sudo_if_needed() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }
step() { printf '\n== %s\n' "$*"; }

if [ "${TARVEX_SKIP_INSTALL:-0}" != 1 ]; then
    step "Debian packages"
    packages=$(grep -hv '^#' tools/packages.txt platform/windows/packages.txt)
    missing=
    for package in $packages; do
        dpkg-query -W -f '${db:Status-Abbrev}' "$package" 2>/dev/null | grep -q '^ii' || missing="$missing $package"
    done
    if [ -n "$missing" ]; then
        export DEBIAN_FRONTEND=noninteractive
        sudo_if_needed apt-get update
        # shellcheck disable=SC2086
        sudo_if_needed apt-get install -y --no-install-recommends $packages
    fi
fi

# --- Static MinGW libraries: libpng and libjpeg from Debian's sources, GoogleTest from libgtest-dev ----------
# The sources are pinned by platform/windows/sources.txt (TARVEX_WINDOWS_SOURCES names another list): only a
# listed version whose files match their SHA-256 is built (tools/fetch-windows-sources.sh); Debian's patches
# are applied as it is unpacked. A changed list rebuilds the libraries.
build_dependencies() {
    local src=$deps/sources/src
    tools/fetch-windows-sources.sh --check "$sources" >/dev/null # a broken list keeps the libraries built before
    rm -rf "$deps" && mkdir -p "$prefix"
    tools/fetch-windows-sources.sh "$sources" "$deps/sources"
    local package
    for package in libpng1.6 libjpeg-turbo; do
        [ -d "$src/$package" ] || { echo "$sources lists no version of $package" >&2; exit 1; }
    done

    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
                  -DTARVEX_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix")

    cmake -S "$src/libpng1.6" -B "$deps/libpng" "${common[@]}" -Wno-dev -DPNG_SHARED=OFF -DPNG_STATIC=ON \
          -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF >/dev/null
    cmake --build "$deps/libpng" --target install --parallel "$jobs" >/dev/null

    # JUCE includes jpeglib.h with JPEG_INTERNALS defined, which reads jpegint.h as well.
    cmake -S "$src/libjpeg-turbo" -B "$deps/libjpeg" "${common[@]}" -Wno-dev -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
          -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
    cmake --build "$deps/libjpeg" --target install --parallel "$jobs" >/dev/null
    cp "$src/libjpeg-turbo/jpegint.h" "$prefix/include/"

    cmake -S /usr/src/googletest -B "$deps/googletest" "${common[@]}" -Wno-dev -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$deps/googletest" --target install --parallel "$jobs" >/dev/null

    cp "$sources" "$prefix/.complete"
}

if ! cmp -s "$sources" "$prefix/.complete"; then
    step "Static MinGW libraries (libpng, libjpeg, GoogleTest)"
    build_dependencies
fi

# --- Native data generators ----------------------------------------------------------------------------------
step "Native data generators"
cmake -S . -B "$out/host" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_TESTS=OFF >/dev/null
cmake --build "$out/host" --target tarvex_host_tools --parallel "$jobs"

# --- The plug-in and its Wine tests --------------------------------------------------------------------------
step "Windows plug-in"
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DTARVEX_WINDOWS_PREFIX="$prefix" -DTARVEX_HOST_TOOLS="$out/host/TarvexHostTools.cmake" \
      -DTARVEX_TESTS=OFF -DTARVEX_WINDOWS_TESTS=ON "$@"
cmake --build "$out" --parallel "$jobs"

# The library sources built into the DLL, recorded beside it.
plugin=$out/TARVEX_artefacts/Release/VST/TARVEX.dll
cp "$deps/sources/taken.txt" "${plugin%/*}/TARVEX_library_sources.txt"
echo "Plug-in: $plugin"
echo "Library sources: $(awk '!/^#/ && !($1 in seen) { seen[$1]; printf "%s%s %s", n++ ? ", " : "", $1, $2 }' \
                         "$deps/sources/taken.txt") (${plugin%/*}/TARVEX_library_sources.txt)"
