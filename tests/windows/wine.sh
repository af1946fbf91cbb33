#!/usr/bin/env bash
# Runs a Windows program of the tests under Wine: in a scratch Wine prefix (TARVEX_WINEPREFIX, made once, under a
# lock), without Wine's debug output, on an X display. The exit status is the program's.
#
# X display: $DISPLAY when set; else the virtual one that `wine.sh --start-session` started for a test run;
# else a virtual one for this program alone. The session also keeps one Wine server (and Wine's own service
# processes) running for the whole run, detached from the tests' output, so that each test ends when its
# program does; `wine.sh --stop-session` ends both.
set -uo pipefail
: "${TARVEX_WINEPREFIX:?set TARVEX_WINEPREFIX to a scratch folder}"
export WINEPREFIX=$TARVEX_WINEPREFIX WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installer prompts when the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=${TARVEX_WINE:-/usr/lib/wine/wine64}
wineserver=$(dirname "$wine")/wineserver
shared=$(dirname "$WINEPREFIX")
mkdir -p "$shared"

start_xvfb() { # start_xvfb PIDFILE: starts Xvfb on a free display, prints the display
    local n
    for n in $(shuf -i 200-699 -n 20); do
        [ -e "/tmp/.X$n-lock" ] && continue
        setsid Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp </dev/null >/dev/null 2>&1 &
        echo $! >"$1"
        for _ in $(seq 50); do
            [ -e "/tmp/.X11-unix/X$n" ] && { echo ":$n"; return 0; }
            kill -0 "$(cat "$1")" 2>/dev/null || break
            sleep 0.1
        done
        kill "$(cat "$1")" 2>/dev/null
    done
    return 1
}

make_prefix() {
    (
        flock 9
        if [ ! -e "$WINEPREFIX/.tarvex-ready" ]; then
            rm -rf "$WINEPREFIX"
            "$wine" wineboot --init >/dev/null 2>&1
            # A virtual desktop: with no window manager on the display, Wine would wait for one to confirm
            # each top-level window it hides (two seconds for every popup menu and shadow window).
            "$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
            "$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 1600x1200 /f >/dev/null 2>&1
            "$wineserver" -w
            touch "$WINEPREFIX/.tarvex-ready"
        fi
    ) 9>"$WINEPREFIX.lock"
}

stop_session() {
    "$wineserver" -k >/dev/null 2>&1
    if [ -e "$shared/xvfb.pid" ]; then
        kill "$(cat "$shared/xvfb.pid")" 2>/dev/null
        rm -f "$shared/xvfb.pid" "$shared/display"
    fi
}

case "${1:-}" in
    --start-session)
        stop_session # one left over from an interrupted run
        if [ -z "${DISPLAY:-}" ]; then
            display=$(start_xvfb "$shared/xvfb.pid") || { echo "could not start Xvfb" >&2; exit 1; }
            echo "$display" >"$shared/display"
            export DISPLAY=$display
        fi
        make_prefix
        "$wineserver" -w
        "$wineserver" -p </dev/null >/dev/null 2>&1
        "$wine" wineboot </dev/null >/dev/null 2>&1
        exit 0 ;;
    --stop-session)
        stop_session
        exit 0 ;;
esac

if [ -z "${DISPLAY:-}" ] && [ -e "$shared/display" ] && kill -0 "$(cat "$shared/xvfb.pid" 2>/dev/null)" 2>/dev/null; then
    export DISPLAY=$(cat "$shared/display")
fi
if [ -z "${DISPLAY:-}" ]; then
    own_pid=$(mktemp)
    display=$(start_xvfb "$own_pid") || { echo "could not start Xvfb" >&2; exit 1; }
    trap 'kill "$(cat "$own_pid")" 2>/dev/null; rm -f "$own_pid"' EXIT
    export DISPLAY=$display
fi

make_prefix
"$wine" "$@"
