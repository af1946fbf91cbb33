#!/usr/bin/env bash
# Loads the plug-in in Ardour without a display: its VST scanner must see it, then a headless session must
# host it on a stereo track, list its parameters and run audio through it.
set -euo pipefail
plugin="$1"
script="$2"
lua="${ARDOUR_LUA:-ardour7-lua}"
libdir=$(dirname "$(dpkg -L ardour | grep '/ardour-vst-scanner$' | head -n 1)")

work=${KEEP_WORK:-$(mktemp -d)}
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT
mkdir -p "$work/plugins" "$work/home/.config/ardour7"
cp "$plugin" "$work/plugins/TARVEX.so"
# Ardour keeps the scan cache only if it is newer than the plug-in, at a resolution of whole seconds.
touch -d "@$(( $(date +%s) - 60 ))" "$work/plugins/TARVEX.so"
cat > "$work/home/.config/ardour7/config" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<Ardour><Config>
  <Option name="plugin-path-lxvst" value="$work/plugins"/>
  <Option name="discover-plugins-on-start" value="0"/>
</Config></Ardour>
XML

fail() { echo "FAIL: $*"; exit 1; }

HOME="$work/home" LD_LIBRARY_PATH="$libdir" timeout 120 "$libdir/ardour-vst-scanner" -f "$work/plugins/TARVEX.so" </dev/null
cache=$(find "$work/home/.cache/ardour7/vst" -name '*.v2i' | head -n 1)
[ -n "$cache" ] || fail "the scanner wrote no cache"
cat "$cache"
grep -q 'name="TARVEX"' "$cache" || fail "scanner: name"
grep -q 'creator="Orvalyn"' "$cache" || fail "scanner: creator"
grep -q 'n_inputs="2" n_outputs="2"' "$cache" || fail "scanner: channels"

out=$(HOME="$work/home" SESSION_DIR="$work/session" timeout 180 "$lua" "$script" </dev/null 2>&1) || { echo "$out"; fail "session runner"; }
echo "$out" | grep -E '^(PLUGIN|PARAM|PEAK|DONE)'
echo "$out" | grep -Eq "^PLUGIN\s+TARVEX\s+5\s*$" || fail "plug-in not hosted with five parameters"
[ "$(echo "$out" | grep '^PARAM' | awk '{print $3}' | tr '\n' ' ')" = "Power BassCut Damper Delay Mix " ] || fail "parameter list"
echo "$out" | grep '^PEAK' | awk '{ for (i = 2; i <= 3; i++) if (!($i > -40 && $i < 20)) exit 1 }' || fail "no sound came through"
echo "$out" | grep -q '^DONE$' || fail "session did not close"
echo "Ardour hosted TARVEX"
