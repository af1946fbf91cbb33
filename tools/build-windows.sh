#!/usr/bin/env bash
# Builds the 64-bit Windows plug-in, build-windows/TARVEX_artefacts/Release/VST/TARVEX.dll, with Debian's
# MinGW-w64 toolchain, and its Wine test host (run them with: ctest --test-dir build-windows).
# Installs the Debian 12 packages it needs first (as root or with sudo; TARVEX_SKIP_INSTALL=1 skips that).
# Extra arguments go to the Windows configure step.
#
# Three build trees under build-windows/ (TARVEX_WINDOWS_BUILD moves them):
#   deps/   static MinGW libpng and libjpeg from Debian's own sources, and GoogleTest; built once
#   host/   a native build of the data generators (impulse responses, artwork, resource sets) only
#   .       the Windows build, which runs the native generators
set -euo pipefail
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
# The sources come through apt-get source with our own deb-src list and apt state in deps/apt, so the
# system's apt configuration is left as it is. The newest version of each source package that the mirror
# serves is taken, security updates included; Debian's patches are applied as the source is unpacked.
build_dependencies() {
    local apt=$deps/apt src=$deps/src
    rm -rf "$deps" && mkdir -p "$apt"/{lists/partial,cache/archives/partial,sources.list.d,preferences.d} "$src" "$prefix"
    local archive_key=/usr/share/keyrings/debian-archive-keyring.gpg
    {
        for suite in bookworm bookworm-updates; do
            echo "deb-src [signed-by=$archive_key] http://deb.debian.org/debian $suite main"
        done
        echo "deb-src [signed-by=$archive_key] http://deb.debian.org/debian-security bookworm-security main"
    } > "$apt/sources.list"
    local apt_options=(-o "Dir::Etc::SourceList=$apt/sources.list" -o "Dir::Etc::SourceParts=$apt/sources.list.d"
                       -o "Dir::Etc::Preferences=$apt/preferences" -o "Dir::Etc::PreferencesParts=$apt/preferences.d"
                       -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache" -o "APT::Sandbox::User=root")
    apt-get "${apt_options[@]}" -q update >/dev/null

    local package version
    for package in libpng1.6 libjpeg-turbo; do
        local fetched=
        # Newest first; a version the index lists may be missing from the pool, then the next one is tried.
        for version in $(apt-cache "${apt_options[@]}" showsrc "$package" | sed -n 's/^Version: //p' \
                         | sort -u | sort -r -V); do
            if (cd "$src" && apt-get "${apt_options[@]}" -q source "$package=$version" >"$src/$package.log" 2>&1); then
                fetched=$version
                break
            fi
        done
        [ -n "$fetched" ] || { cat "$src/$package.log"; echo "could not fetch the source of $package" >&2; exit 1; }
        echo "$package $fetched"
    done

    local common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$toolchain"
                  -DTARVEX_WINDOWS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix")

    cmake -S "$src"/libpng1.6-*/ -B "$deps/libpng" "${common[@]}" -Wno-dev -DPNG_SHARED=OFF -DPNG_STATIC=ON \
          -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF >/dev/null
    cmake --build "$deps/libpng" --target install --parallel "$jobs" >/dev/null

    # JUCE includes jpeglib.h with JPEG_INTERNALS defined, which reads jpegint.h as well.
    cmake -S "$src"/libjpeg-turbo-*/ -B "$deps/libjpeg" "${common[@]}" -Wno-dev -DENABLE_SHARED=OFF -DENABLE_STATIC=ON \
          -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF >/dev/null
    cmake --build "$deps/libjpeg" --target install --parallel "$jobs" >/dev/null
    cp "$src"/libjpeg-turbo-*/jpegint.h "$prefix/include/"

    cmake -S /usr/src/googletest -B "$deps/googletest" "${common[@]}" -Wno-dev -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF >/dev/null
    cmake --build "$deps/googletest" --target install --parallel "$jobs" >/dev/null

    touch "$prefix/.complete"
}

if [ ! -e "$prefix/.complete" ]; then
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
echo "Plug-in: $out/TARVEX_artefacts/Release/VST/TARVEX.dll"
