#!/bin/bash
# The one build of the module runs on every x86-64 processor, choosing its AVX2 kernels at run
# time: zel-render plays a short note through it under qemu's emulated Nehalem (no AVX, AVX2 or
# FMA) and Haswell (AVX2 and FMA). qemu logs every instruction it translates: the Nehalem run
# must execute no VEX-encoded (AVX) instruction, the Haswell run must (the AVX2 kernels were
# chosen), and both must come out at the levels of the run on this machine.
# usage: cpu_test.sh BUILD_DIR
source "$(dirname "$0")/common.sh"

# 0.3 s of a decaying 196 Hz note, 16-bit mono WAV at 8 kHz (emulation is slow).
perl -e '$r = 8000; $d = pack("s<*", map { int(12000 * sin(6.2831853 * 196 * $_ / $r) * exp(-$_ / 3000)) } 0 .. 2399);
    print "RIFF", pack("V", 36 + length $d), "WAVEfmt ", pack("VvvVVvv", 16, 1, 1, $r, 2 * $r, 2, 16),
    "data", pack("V", length $d), $d' >"$tmp/note.wav"

levels() { sed 's/, load.*//'; }  # "peak X dBFS, rms Y dBFS"
render() { "$@" "$build/zel-render" --stats "$build/kestova-zel100.clap" "$tmp/note.wav" "$tmp/out.wav"; }
want=$(render | levels)
contains "native run" "$want" "rms"

# The mnemonics starting with v in qemu's log of translated code: AVX instructions.
vex_count() { perl -ne '$n++ if /^0x[0-9a-f]+:\s+(?:[0-9a-f]{2} )+\s*v[a-z]/; END { print $n + 0 }' "$1"; }
for cpu in Nehalem Haswell; do
    got=$(render qemu-x86_64 -cpu $cpu -d in_asm -D "$tmp/$cpu.log" 2>"$tmp/$cpu.err" | levels)
    [ "$got" = "$want" ] || fail "under $cpu: '$got', on this machine: '$want' ($(cat "$tmp/$cpu.err"))"
    vex=$(vex_count "$tmp/$cpu.log")
    echo "$cpu: $vex AVX instructions translated"
    if [ $cpu = Nehalem ]; then
        [ "$vex" = 0 ] || fail "AVX instructions ran on a processor without AVX: $(grep -m5 -E ':\s+(..\s)+\s*v[a-z]' "$tmp/$cpu.log")"
    else
        [ "$vex" -gt 0 ] || fail "no AVX instruction ran on a processor with AVX2: the kernels were not chosen"
    fi
done
finish
