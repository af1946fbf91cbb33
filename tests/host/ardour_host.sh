#!/usr/bin/env bash
# Loads the plug-in in Ardour without a display: its VST scanner must see it, then a headless session
# (the Lua script given) hosts it and checks what comes out; the script prints PASS when all its checks hold.
set -euo pipefail
plugin="$1"
script="$2"
lua="${ARDOUR_LUA:-ardour7-lua}"
here=$(cd "$(dirname "$0")" && pwd)
libdir=$(dirname "$(dpkg -L ardour | grep '/ardour-vst-scanner$' | head -n 1)")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plugins" "$work/home/.config/ardour7/scripts"
cp "$plugin" "$work/plugins/TARVEX.so"
# Ardour keeps the scan cache only if it is newer than the plug-in, at a resolution of whole seconds.
touch -d "@$(( $(date +%s) - 60 ))" "$work/plugins/TARVEX.so"
cp "$here"/ardour_scripts/*.lua "$work/home/.config/ardour7/scripts/"
cat > "$work/home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config><Option name="plugin-path-lxvst" value="$work/plugins"/><Option name="discover-plugins-on-start" value="0"/></Config></Ardour>
XML

fail() { echo "FAIL: $*"; exit 1; }

HOME="$work/home" LD_LIBRARY_PATH="$libdir" timeout 120 "$libdir/ardour-vst-scanner" -f "$work/plugins/TARVEX.so" </dev/null
cache=$(find "$work/home/.cache/ardour7/vst" -name '*.v2i' | head -n 1)
[ -n "$cache" ] || fail "the scanner wrote no cache"
cat "$cache"
grep -q 'name="TARVEX"' "$cache" || fail "scanner: name"
grep -q 'creator="Orvalyn"' "$cache" || fail "scanner: creator"
grep -q 'n_inputs="2" n_outputs="2"' "$cache" || fail "scanner: channels"

out=$(HOME="$work/home" SESSION_DIR="$work/session" timeout 180 "$lua" "$script" </dev/null 2>&1) || true
echo "$out" | grep -E '^(PLUGIN|PARAMS|PEAK|TAIL|PASS)|rror' || true
echo "$out" | grep -q '^PASS$' || fail "the session's checks did not pass"
echo "Ardour hosted TARVEX"
