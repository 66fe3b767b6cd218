#!/bin/bash
# Counts the xruns zel-live sees in a run of SECONDS (default 60) on a private JACK server with
# the dummy driver at 48 kHz / 128 frames: once with a sine from jack_simple_client playing
# through the amp, once with the amp idle (silent input), which shows the xruns the dummy
# driver's own timing produces.
#   bench/live_xruns.sh [BUILD] [SECONDS]
set -euo pipefail
BUILD=${1:-build}
SECS=${2:-60}
export JACK_DEFAULT_SERVER=zelxruns$$ JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
LOG=$(mktemp -d)
jackd -n "$JACK_DEFAULT_SERVER" -r -S -t 5000 -d dummy -r 48000 -p 128 >"$LOG/jackd.log" 2>&1 &
JACKD=$!
SINE=
cleanup() {
    [ -n "$SINE" ] && kill "$SINE" 2>/dev/null || true
    kill "$JACKD" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$LOG"
}
trap cleanup EXIT
jack_wait -w -t 20 >/dev/null

run() {
    local what=$1; shift
    "$BUILD/zel-live" --no-gui "$@" >"$LOG/live.out" 2>&1 &
    local pid=$!
    sleep "$SECS"
    kill -TERM "$pid" || { cat "$LOG/live.out"; exit 2; }
    wait "$pid"
    printf '%-22s %s\n' "$what:" "$(tail -n 1 "$LOG/live.out")"
}

jack_simple_client >/dev/null 2>&1 &
SINE=$!
sleep 1
run "playing (sine input)" --in jack_simple_client:output1 --out system:playback_1 --out system:playback_2
kill "$SINE"; wait "$SINE" 2>/dev/null || true; SINE=
run "idle (silent input)" --no-connect
echo "server-side late cycles reported by the dummy driver: $(grep -c 'XRun' "$LOG/jackd.log" || true)"
