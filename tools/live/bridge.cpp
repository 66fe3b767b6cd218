// The JACK process callback and the pause hand-shake with the main thread.
#include "tools/live/bridge.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace zl {
namespace {

// [audio-thread] An input list without events.
uint32_t noSize(const clap_input_events_t*) { return 0; }
// With a size of 0 there is no valid index, so null is the answer to any request.
const clap_event_header_t* noGet(const clap_input_events_t*, uint32_t) { return nullptr; }
// [audio-thread] Nothing listens to the plug-in's events: the parameter values they report
// are already stored in the plug-in.
bool dropPush(const clap_output_events_t*, const clap_event_header_t*) { return true; }

void silence(float* p, uint32_t n) {
    if (p) std::memset(p, 0, sizeof(float) * n);
}

}  // namespace

Bridge::Bridge() {
    // The records are wired up once and point into this same object, which is why a Bridge must
    // not be copied. brProcess later fills in just the channel pointers, channel counts, frame
    // count and steady time.
    noEvents.ctx = this;
    noEvents.size = noSize;
    noEvents.get = noGet;
    dropEvents.ctx = this;
    dropEvents.try_push = dropPush;
    inBuf.data32 = inPtr;
    outBuf.data32 = outPtr;
    // A null transport tells a CLAP plug-in that the host is free-running.
    proc.transport = nullptr;
    proc.audio_inputs = &inBuf;
    proc.audio_outputs = &outBuf;
    proc.audio_inputs_count = 1;
    proc.audio_outputs_count = 1;
    proc.in_events = &noEvents;
    proc.out_events = &dropEvents;
}

Bridge::~Bridge() { brStopHere(*this); }

int brProcess(jack_nframes_t frames, void* arg) {
    Bridge& b = *static_cast<Bridge*>(arg);
    float* in = static_cast<float*>(jack_port_get_buffer(b.in, frames));
    float* left = static_cast<float*>(jack_port_get_buffer(b.out[0], frames));
    float* right = static_cast<float*>(jack_port_get_buffer(b.out[1], frames));

    // Raised before pauseReq is read, while brPause raises pauseReq before it reads inside. With
    // these sequentially consistent atomics at least one side sees the other; in the reverse order
    // brPause could return while this callback goes on into the plug-in.
    b.inside.store(true);
    if (b.pauseReq.load()) {
        if (b.processing.load()) {
            b.plugin->stop_processing(b.plugin);
            // Cleared only after stop_processing has returned, because brPause takes false as
            // proof that the plug-in was stopped.
            b.processing.store(false);
        }
        b.inside.store(false);
        silence(left, frames);
        silence(right, frames);
        return 0;
    }
    if (!b.processing.load()) {
        // After a refusal processing stays false, so the next callback tries again.
        if (!b.plugin->start_processing(b.plugin)) {
            b.inside.store(false);
            silence(left, frames);
            silence(right, frames);
            return 0;
        }
        b.processing.store(true);
    }
    if (frames > b.maxFrames) b.splitBlocks.fetch_add(1);

    // One process call per piece of at most maxFrames; the channel pointers move along.
    for (uint32_t done = 0; done < frames;) {
        // With 1024 frames and maxFrames 400 the pieces are 400, 400 and 224. maxFrames must be
        // above 0, or done would never advance.
        const uint32_t n = std::min(frames - done, b.maxFrames);
        // Both input channels share the one JACK input buffer, so a stereo input hears the mono
        // signal on both sides.
        b.inPtr[0] = b.inPtr[1] = in + done;
        b.outPtr[0] = left + done;
        b.outPtr[1] = right + done;
        b.inBuf.channel_count = b.inChannels;
        b.outBuf.channel_count = b.outChannels;
        b.proc.frames_count = n;
        b.proc.steady_time = b.steady;
        // An error silences this piece only; the remaining pieces are still processed.
        if (b.plugin->process(b.plugin, &b.proc) == CLAP_PROCESS_ERROR) {
            silence(left + done, n);
            silence(right + done, n);
        }
        // Advances after an error too, but not during a pause, which returns before the loop.
        b.steady += n;
        done += n;
    }
    // A mono output port feeds both JACK outputs.
    if (b.outChannels == 1) std::memcpy(right, left, sizeof(float) * frames);
    b.inside.store(false);
    return 0;
}

bool brPause(Bridge& b, std::chrono::milliseconds timeout) {
    b.pauseReq.store(true);
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Between callbacks inside is false while processing is still true, so the wait lasts until
    // one more callback has called stop_processing. If the plug-in was never started, this returns
    // at once.
    while (b.inside.load() || b.processing.load()) {
        // On a timeout pauseReq stays raised, so a late callback still stops the plug-in instead
        // of running it.
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void brResume(Bridge& b) { b.pauseReq.store(false); }

void brStopHere(Bridge& b) {
    b.pauseReq.store(true);
    // The exchange lets stop_processing run once however often this is called, so the destructor
    // adds nothing after an explicit call.
    if (b.processing.exchange(false) && b.plugin) b.plugin->stop_processing(b.plugin);
}

int brBufferSize(jack_nframes_t frames, void* arg) {
    Bridge& b = *static_cast<Bridge*>(arg);
    b.bufferSize.store(frames);
    // Raised after the value is stored, so a reader that sees the flag also finds the new size.
    b.reconfigure.store(true);
    return 0;
}

int brSampleRate(jack_nframes_t rate, void* arg) {
    Bridge& b = *static_cast<Bridge*>(arg);
    b.rate.store(rate);
    b.reconfigure.store(true);
    return 0;
}

int brXrun(void* arg) {
    static_cast<Bridge*>(arg)->xruns.fetch_add(1);
    return 0;
}

void brShutdown(jack_status_t, const char* reason, void* arg) {
    Bridge& b = *static_cast<Bridge*>(arg);
    // At most 255 bytes are copied into the zero-filled array, so its last byte stays the
    // terminator.
    std::strncpy(b.goneWhy, reason ? reason : "", sizeof b.goneWhy - 1);
    b.serverGone.store(true);
}

void brLatency(jack_latency_callback_mode_t mode, void* arg) {
    Bridge& b = *static_cast<Bridge*>(arg);
    const jack_nframes_t lat = b.latency.load();
    jack_latency_range_t r{};
    if (mode == JackCaptureLatency) {
        // What reaches our outputs was captured `lat` frames before what reaches our input.
        jack_port_get_latency_range(b.in, JackCaptureLatency, &r);
        // An input range of 64 to 128 with lat 32 becomes 96 to 160 on both outputs.
        r.min += lat;
        r.max += lat;
        for (jack_port_t* p : b.out) jack_port_set_latency_range(p, JackCaptureLatency, &r);
    } else {
        // Our input is heard `lat` frames later than our outputs would be.
        jack_latency_range_t o{};
        jack_port_get_latency_range(b.out[0], JackPlaybackLatency, &r);
        jack_port_get_latency_range(b.out[1], JackPlaybackLatency, &o);
        // The range covers both outputs: 256 to 256 and 300 to 512 with lat 64 give 320 to 576.
        r.min = std::min(r.min, o.min) + lat;
        r.max = std::max(r.max, o.max) + lat;
        jack_port_set_latency_range(b.in, JackPlaybackLatency, &r);
    }
}

}  // namespace zl
