#!/bin/sh
# Starts the viewer program on a virtual X server with a fresh profile, checks that it
# shows its main window, finds the demo card and is still running a second after that,
# then ends it. It waits up to 30 s for the window and the card: a loaded machine starts
# the program slowly.
# With a third argument, the viewer's log must also hold a line matching that pattern.
# Usage: start_under_xvfb.sh <riruvuzi> <work folder> [log pattern]
set -eu
program="$1"
work="$2"
expected_line="${3:-}"
rm -rf "$work" && mkdir -p "$work/profile"
export RR_PROFILE_DIR="$work/profile"
export RR_DEBUG_LOG="$work/viewer.log"
# A closed local port: the test never reaches out to a real map server.
export RR_MAP_SERVER=127.0.0.1:9
export QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
    "$1" > "$2/stdout.txt" 2> "$2/stderr.txt" &
    pid=$!
    tries=0
    while [ $tries -lt 300 ] && ! { grep -q "main window" "$2/viewer.log" 2>/dev/null &&
                                    grep -q "card at " "$2/viewer.log" 2>/dev/null; }; do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
        tries=$((tries + 1))
    done
    sleep 1
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "the viewer ended early"; cat "$2/stderr.txt"; exit 1
    fi
    kill "$pid"
    wait "$pid" 2>/dev/null || true
' sh "$program" "$work"
grep -q 'main window "DAD AZ Ezov" shown at .* size 1024x745' "$work/viewer.log"
# With no camera card mounted the viewer reads the demo card made with the build.
grep -q 'card at .*/demo_card/: 12 recordings' "$work/viewer.log"
if [ -n "$expected_line" ] && ! grep -q "$expected_line" "$work/viewer.log"; then
    echo "no log line matches: $expected_line"; cat "$work/viewer.log"; exit 1
fi
