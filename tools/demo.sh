#!/bin/bash
# Renders a short guitar phrase through the installed plug-in at three settings into out/
# and prints each rendering's level and processing load.
set -euo pipefail
BUILD=${1:-build}
MODULE=${2:-$HOME/.clap/kestova-zel100.clap}
SF2=/usr/share/sounds/sf2/FluidR3_GM.sf2
mkdir -p out

"$BUILD/zel-riff" midi out/riff.mid
if command -v fluidsynth >/dev/null && [ -f "$SF2" ]; then
    echo "guitar: out/riff.mid played by fluidsynth with the General MIDI clean electric guitar"
    fluidsynth -ni -q -F out/riff-stereo.wav -r 48000 -g 0.6 "$SF2" out/riff.mid >/dev/null 2>&1
    "$BUILD/zel-riff" mono out/riff-stereo.wav out/guitar.wav
    rm -f out/riff-stereo.wav
else
    echo "guitar: fluidsynth or its soundfont is missing, using our plucked-string rendering"
    "$BUILD/zel-riff" pluck out/guitar.wav --rate 48000
fi

render() {
    local name=$1; shift
    printf '%-10s ' "$name:"
    "$BUILD/zel-render" --stats "$@" "$MODULE" out/guitar.wav "out/$name.wav"
}
render clean     --param Channel=Normal --param "Normal channel: Clean/Crunch=Clean" \
                 --param "Preamp Normal=4" --param "Master Normal=7"
render crunch    --param Channel=Normal --param "Normal channel: Clean/Crunch=Crunch" \
                 --param "Preamp Normal=7" --param "Master Normal=4"
render highgain  --param Channel=Overdrive --param "Preamp Overdrive=10" --param "Master Overdrive=6"
echo "listen: out/guitar.wav (the DI track), out/clean.wav, out/crunch.wav, out/highgain.wav"
echo "(load: time spent in the plug-in per second of audio, as a share of one core)"
