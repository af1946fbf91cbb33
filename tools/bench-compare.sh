#!/usr/bin/env bash
# Measures the plug-in of a base revision and of the current tree (with its uncommitted changes) in one run:
#   tools/bench-compare.sh [BASE_REV] [-- bench options, e.g. --repeat 5 or --only realtime]
# BASE_REV defaults to the merge-base of HEAD with main. The base is built from `git archive` in
# build-compare/base (Release, tests off), the current tree in build-bench, and the bench binary once, from the
# current sources. The two plug-ins' outputs are compared bit for bit over a few scenarios; both then run the
# same measurements, interleaved, each in a fresh child process.
# The table is printed and written to build-compare/compare.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

base_rev=""
if [ $# -gt 0 ] && [ "$1" != "--" ]; then base_rev=$1; shift; fi
if [ $# -gt 0 ] && [ "$1" == "--" ]; then shift; fi
if [ -z "$base_rev" ]; then base_rev=$(git merge-base HEAD main); fi
base_hash=$(git rev-parse --verify "$base_rev^{commit}")

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# The fonts the resources need, copied from a build that has them instead of fetched again.
seed_fonts() {
    local target=$1/resources/fonts
    [ -e "$target/package" ] && return 0
    for from in build build-bench; do
        if [ -d "$from/resources/fonts/package" ]; then
            mkdir -p "$target" && cp -r "$from/resources/fonts/package" "$target/"
            return 0
        fi
    done
}

# Same layout below each source folder (build-bench beside the sources), so that ccache's relative paths match.
configure_and_build() { # name, source folder, targets...
    local name=$1 src=$2; shift 2
    seed_fonts "$src/build-bench"
    cmake -S "$src" -B "$src/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARVEX_BENCH=ON \
        -DTARVEX_TESTS=OFF "${launcher[@]}" >/dev/null
    local log=$root/build-compare/build-$name.log
    if ! cmake --build "$src/build-bench" --parallel "$(nproc)" --target "$@" >"$log" 2>&1; then
        tail -40 "$log"
        echo "Build failed in $src (log: $log)" >&2
        exit 1
    fi
}

base=$root/build-compare/base
mkdir -p "$root/build-compare"
if [ "$(cat "$base/REVISION" 2>/dev/null)" != "$base_hash" ]; then
    rm -rf "$base"
    mkdir -p "$base"
    git archive "$base_hash" | tar -x -C "$base"
    echo "$base_hash" >"$base/REVISION"
fi

echo "== base $base_hash"
# The base's own bench sources may not build; only its plug-in is needed. Its configure step still reads them.
configure_and_build base "$base" TARVEX_VST
echo "== current tree"
configure_and_build current "$root" TARVEX_VST tarvex_plugin_bench tarvex_output_compare

plugin=TARVEX_artefacts/Release/VST/libTARVEX.so
cp "$base/build-bench/$plugin" "$root/build-compare/before.so"
cp "$root/build-bench/$plugin" "$root/build-compare/after.so"

echo "== the same output, bit for bit?"
"$root/build-bench/bench/tarvex_output_compare" "$root/build-compare/before.so" "$root/build-compare/after.so" |
    tee "$root/build-compare/output.txt" || echo "The outputs differ (build-compare/output.txt)" >&2

"$root/build-bench/bench/tarvex_plugin_bench" --markdown "$root/build-compare/compare.md" "$@" \
    "$root/build-compare/before.so" "$root/build-compare/after.so"
revisions="before: $base_hash; after: $(git rev-parse HEAD)$(git diff --quiet HEAD -- . || echo ' with uncommitted changes')"
printf '\n%s\n' "$revisions" | tee -a "$root/build-compare/compare.md"
echo "Written: build-compare/compare.md"
