// The parameter ids, by name: what the shell, the editor and the tools use instead of numbers.
#pragma once

#include <cstdint>

constexpr int N_PARAMS = 19;

// Parameter ids. The numbers are what hosts and saved states store: never renumber.
enum ParamId : uint32_t {
    PreampNormal = 0,
    PreampOverdrive = 1,
    Bass = 2,
    Middle = 3,
    Treble = 4,
    MasterNormal = 5,
    MasterOverdrive = 6,
    Presence = 7,
    Channel = 8,               // 0 Normal, 1 Overdrive
    Crunch = 9,                // normal channel: 0 Clean, 1 Crunch
    Bright = 10,               // normal channel: 0 Normal, 1 Bright
    InstrumentLevel = 11,      // mV peak
    Oversampling = 12,         // live factor: 0 1x, 1 2x, 2 4x
    OutputLevel = 13,          // dB
    InputReference = 14,       // 0 peak of the playing (auto), 1 fixed 0 dBFS
    OfflineOversampling = 15,  // 0 same as live, 1 8x, 2 16x
    Speaker = 16,              // speaker filter: 0 Off, 1 On
    SignalTap = 17,            // 0 speaker output, 1 after preamp, 2 FX send
    BassMod = 18,              // cathode caps: 0 original, 1 bass
};
static_assert(BassMod == N_PARAMS - 1, "one id per parameter");
