// Engines for the instance: the process-wide prototype cache, the worker thread that
// builds engines off the audio thread, and how parameters become engine inputs.
#pragma once

#include <atomic>
#include <mutex>

#include "amp/amp.h"
#include "shell/plugin.h"

// Guards the prototype cache for lookups and insertions, never while an engine is built.
extern std::mutex g_protoM;

// The prototype cache keeps the settled engines of this many (sample rate, factor) pairs, the
// most recently used: a live and an offline factor at two rates. About 2.2 MB each at 48 kHz 2x.
constexpr int PROTO_KEEP = 4;

// [thread-safe] A new engine for (sampleRate, factor), copied from the prototype cache, which
// is filled on first use. Null when cancel is given and was set during the build. A new entry
// in a full cache drops the least recently used one, which waits for freeEvictedProtos: this
// function frees no engine (it also runs on the audio thread while rendering offline).
zel::Amp* newAmp(double sampleRate, int factor, std::atomic<bool>* cancel);

// [thread-safe] Number of cached prototypes, and of dropped ones not yet freed (diagnostics).
size_t protoCacheSize();
size_t protoEvictedCount();

// [main-thread] Frees the prototypes the cache dropped (pl_main, activation, deactivation).
void freeEvictedProtos();
// [main-thread] Frees every prototype, cached or dropped: for clap_entry.deinit, when no
// instance or thread of the module is left.
void clearProtoCache();

// [main-thread] Replaces all three engines with fresh copies for the factor.
void newEngines(Plugin* pl, int factor);

// [main-thread] Frees the parked engines and the retired single engines.
void dropPark(Plugin* pl);

// Pushes a record onto the lock-free retire stack; the main thread frees it. [thread-safe]
void retire(Plugin* pl, EngineSet* set);

// [main-thread] Frees every record on the retire stack.
void freeRetired(Plugin* pl);

// Frees the running engines and the prototype and sets them to null.
void freeEngines(Plugin* pl);

// Zeroes both 50-sample delay lines of the 1x path and their positions.
void clearDelays(Plugin* pl);

// A fade length in samples: seconds at the rate, rounded to nearest, at least 1.
int32_t fadeSamples(double seconds, double rate);

// Fades and what follows an engine change. [audio-thread; the main thread while inactive]
// Starts a raised-cosine fade of that length: dir -1 out, +1 in, with no hold before it.
void startFade(Plugin* pl, double seconds, int32_t dir);
// Ends every fade and a waiting switch change: the output plays at its level.
void stopFades(Plugin* pl);
// The running engines were just replaced or reset: what the block loop keeps about them starts
// over (channel linking with a stale right engine, the 1x delay lines, the count towards idle).
// wake also leaves idle; a factor hand-over does not (see factorHandOver).
void resetAfterSwap(Plugin* pl, bool wake);
// The gain of the "Output level" parameter, as a factor.
double outputGain(const Plugin* pl);

// [worker-thread] Puts the calling background thread (engine builds, the editor's plot job)
// at the lowest priority of the normal scheduler, nice 19: against the host's threads it gets
// about one part in seventy of a busy core, so a rebuild hardly competes with them, yet it
// still finishes on a machine that is never idle (SCHED_IDLE would wait for idle time).
void lowerThreadPriority() noexcept;
constexpr int BACKGROUND_NICE = 19;

// Sets flush-to-zero and denormals-are-zero for this thread while it lives, then restores the mode.
struct DenormalGuard {
    unsigned saved;
    DenormalGuard();
    ~DenormalGuard();
};

extern const clap_plugin_render_t EXT_RENDER;
extern const clap_plugin_latency_t EXT_LATENCY;
