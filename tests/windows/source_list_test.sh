#!/usr/bin/env bash
# The Windows build's pinned source list: the real one parses and names both libraries; malformed lists are
# refused with the reason, before anything is fetched. No network.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check=("$root/tools/fetch-windows-sources.sh" --check)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0

expect() { # expect NAME RESULT OUTPUT: RESULT is "ok" or a text the error must contain
    local name=$1 want=$2 status=$3 output=$4
    if [ "$want" = ok ] && [ "$status" -eq 0 ]; then return; fi
    if [ "$want" != ok ] && [ "$status" -ne 0 ] && [[ $output == *"$want"* ]]; then return; fi
    echo "FAIL $name: want '$want', status $status, output: $output"
    failures=$((failures + 1))
}

output=$("${check[@]}" "$root/platform/windows/sources.txt" 2>&1)
expect "the real list" ok $? "$output"
for package in libpng1.6 libjpeg-turbo; do
    grep -q "^$package " <<<"$output" || { echo "FAIL the real list has no $package"; failures=$((failures + 1)); }
done

h=$(printf 'ab%.0s' {1..32})
dsc="pkg 1.0-1 pkg_1.0-1.dsc $h"
orig="pkg 1.0-1 pkg_1.0.orig.tar.gz $h"
# name | expected | the list's lines (separated by ";")
cases=(
    "two versions, comments, blank lines|ok|# comment;;$dsc;$orig;pkg 0.9-1 pkg_0.9-1.dsc $h"
    "epoch in the version only|ok|pkg 2:1.0-1 pkg_1.0-1.dsc $h"
    "only comments|no entries|# nothing"
    "hash one digit short|not a SHA-256|pkg 1.0-1 pkg_1.0-1.dsc ${h:1}"
    "upper-case hash|not a SHA-256|pkg 1.0-1 pkg_1.0-1.dsc ${h^^}"
    "non-hex hash|not a SHA-256|pkg 1.0-1 pkg_1.0-1.dsc g${h:1}"
    "three fields|four fields|pkg 1.0-1 $h"
    "five fields|four fields|$dsc extra"
    "file in another folder|not a file name|$dsc;pkg 1.0-1 pkg_/../../x $h"
    "file of another package|not a file name|$dsc;pkg 1.0-1 other_1.0.orig.tar.gz $h"
    "bad package name|not a source package name|Pkg 1.0-1 Pkg_1.0-1.dsc $h"
    "bad version|not a version|pkg v1.0 pkg_v1.0.dsc $h"
    "file listed twice|listed twice|$dsc;$orig;$orig"
    "version without its .dsc|has no .dsc line|$dsc;pkg 1.0-2 pkg_1.0.orig.tar.gz $h"
    ".dsc of another version|has no .dsc line|pkg 1.0-2 pkg_1.0-1.dsc $h"
)
for entry in "${cases[@]}"; do
    IFS='|' read -r name want lines <<<"$entry"
    tr ';' '\n' <<<"$lines" >"$scratch/list"
    output=$("${check[@]}" "$scratch/list" 2>&1)
    expect "$name" "$want" $? "$output"
done

[ "$failures" -eq 0 ] && echo "all ${#cases[@]} malformed and well-formed lists and the real list as expected"
exit $((failures > 0))
