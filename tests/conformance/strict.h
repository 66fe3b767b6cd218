// A strict host around one instance: the module loaded through clap_entry once for the whole
// binary, a host that records every thread rule the plug-in breaks, process on a thread that
// changes every block, and output checks a validator makes on every block.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tools/host/zelhost.h"

namespace cf {

constexpr uint32_t N_PARAMS = 19;

// Never closed: the engine cache lives in the module, and every test after the first reuses it.
inline zh::Module& sharedModule() {
    static zh::Module* mod = [] {
        auto* m = new zh::Module;
        EXPECT_TRUE(m->open(ZEL_MODULE_PATH)) << m->error();
        return m;
    }();
    return *mod;
}

inline std::string joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "\n  " + l;
    return s;
}

// A plucked-string-like test signal: decaying partials, a new note every 0.25 s.
inline double guitar(double rate, uint64_t i, int channel = 0) {
    const double t = static_cast<double>(i % static_cast<uint64_t>(0.25 * rate)) / rate;
    const double f = 110.0 * (1 + (i / static_cast<uint64_t>(0.25 * rate)) % 3);
    const double phase = 2 * M_PI * f * t + 0.3 * channel;
    return 0.5 * std::exp(-6 * t) * (std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase));
}

// One input and one output port of T samples (float or double), in place or out of place, with
// guard samples before and after every channel.
template <class T>
struct Block {
    static constexpr size_t GUARD = 32;
    uint32_t inCh, outCh, cap;
    bool inPlace;
    std::vector<std::vector<T>> inStore, outStore;  // GUARD + cap + GUARD each
    std::vector<T*> inPtr, outPtr;
    std::vector<T*> inPtrSaved, outPtrSaved;
    std::vector<std::vector<T>> inSnapshot;
    clap_audio_buffer_t inRec{}, outRec{}, outRecSaved{};
    clap_process_t proc{};

    // Distinct bit pattern (a NaN with a payload) written into every guard.
    static T sentinel() {
        T v;
        if constexpr (sizeof(T) == 4) {
            const uint32_t bits = 0x7FA5A5A5u;
            std::memcpy(&v, &bits, 4);
        } else {
            const uint64_t bits = 0x7FF5A5A5A5A5A5A5ull;
            std::memcpy(&v, &bits, 8);
        }
        return v;
    }

    Block(uint32_t inChannels, uint32_t outChannels, uint32_t capacity, bool inPlace_)
        : inCh(inChannels), outCh(outChannels), cap(capacity), inPlace(inPlace_) {
        if (inPlace) outCh = inCh;
        inStore.assign(inCh, std::vector<T>(cap + 2 * GUARD, sentinel()));
        if (!inPlace) outStore.assign(outCh, std::vector<T>(cap + 2 * GUARD, sentinel()));
        for (auto& c : inStore) inPtr.push_back(c.data() + GUARD);
        if (inPlace)
            outPtr = inPtr;
        else
            for (auto& c : outStore) outPtr.push_back(c.data() + GUARD);
    }

    T* in(uint32_t ch) { return inPtr[ch]; }
    T* out(uint32_t ch) { return outPtr[ch]; }

    // The process record for n frames; out-of-place outputs are filled with NaN so that an
    // unwritten sample shows.
    const clap_process_t& prepare(uint32_t n, const clap_input_events_t* ev, const clap_output_events_t* oev,
                                  const clap_event_transport_t* transport = nullptr) {
        if (!inPlace)
            for (uint32_t c = 0; c < outCh; ++c)
                std::fill(outPtr[c], outPtr[c] + cap, std::numeric_limits<T>::quiet_NaN());
        inSnapshot.assign(inCh, {});
        for (uint32_t c = 0; c < inCh; ++c) inSnapshot[c].assign(inPtr[c], inPtr[c] + n);
        inPtrSaved = inPtr;
        outPtrSaved = outPtr;
        inRec = {};
        outRec = {};
        if constexpr (sizeof(T) == 4) {
            inRec.data32 = reinterpret_cast<float**>(inPtr.data());
            outRec.data32 = reinterpret_cast<float**>(outPtr.data());
        } else {
            inRec.data64 = reinterpret_cast<double**>(inPtr.data());
            outRec.data64 = reinterpret_cast<double**>(outPtr.data());
        }
        inRec.channel_count = inCh;
        outRec.channel_count = outCh;
        outRecSaved = outRec;
        proc = {};
        proc.steady_time = -1;
        proc.frames_count = n;
        proc.transport = transport;
        proc.audio_inputs = &inRec;
        proc.audio_outputs = &outRec;
        proc.audio_inputs_count = 1;
        proc.audio_outputs_count = 1;
        proc.in_events = ev;
        proc.out_events = oev;
        return proc;
    }

    static bool guardsIntact(const std::vector<T>& c, size_t cap) {
        const T s = sentinel();
        for (size_t i = 0; i < c.size(); ++i) {
            if (i >= GUARD && i < GUARD + cap) continue;
            if (std::memcmp(&c[i], &s, sizeof s) != 0) return false;
        }
        return true;
    }

    // What is wrong with the block just processed (n frames), or an empty text.
    std::string fault(uint32_t n, clap_process_status status) const {
        if (status == CLAP_PROCESS_ERROR) return "status CLAP_PROCESS_ERROR";
        if (inPtr != inPtrSaved || outPtr != outPtrSaved) return "channel pointers changed";
        if (std::memcmp(&outRec, &outRecSaved, sizeof outRec) != 0) return "output port record changed";
        for (uint32_t c = 0; c < outCh; ++c)
            for (uint32_t i = 0; i < n; ++i) {
                const T y = outPtr[c][i];
                if (std::isnan(y))
                    return "output channel " + std::to_string(c) + " sample " + std::to_string(i) + " NaN (unwritten?)";
                if (std::isinf(y))
                    return "output channel " + std::to_string(c) + " sample " + std::to_string(i) + " infinite";
                if (std::fpclassify(y) == FP_SUBNORMAL)
                    return "output channel " + std::to_string(c) + " sample " + std::to_string(i) + " subnormal";
            }
        for (const auto& c : inStore)
            if (!guardsIntact(c, cap)) return "written outside an input channel";
        for (const auto& c : outStore)
            if (!guardsIntact(c, cap)) return "written outside an output channel";
        if (!inPlace)
            for (uint32_t c = 0; c < inCh; ++c)
                if (std::memcmp(inSnapshot[c].data(), inPtr[c], n * sizeof(T)) != 0)
                    return "input channel " + std::to_string(c) + " changed by an out-of-place process";
        return {};
    }
};

// One instance on a strict host. Every call a host makes on its main thread is made on the
// constructing thread; process, reset and audio-thread flushes run on AudioThread, a new thread
// every block. The destructor asserts that the plug-in broke no thread rule.
struct Strict {
    std::unique_ptr<zh::Host> host = std::make_unique<zh::Host>();
    zh::Instance inst;
    zh::AudioThread audio;
    double rate = 48000;

    Strict() { EXPECT_TRUE(inst.create(sharedModule(), *host)) << inst.error(); }
    ~Strict() {
        if (inst.processing) audio.run([&] { inst.stopProcessing(); });
        inst.destroy();
        EXPECT_EQ(host->violations(), std::vector<std::string>{})
            << "thread rules broken:" << joined(host->violations());
    }

    const clap_plugin_params_t* params() const { return inst.params(); }
    const clap_plugin_state_t* state() const { return inst.state(); }

    double get(clap_id id) const {
        double v = NAN;
        EXPECT_TRUE(params()->get_value(inst.plugin, id, &v));
        return v;
    }
    std::vector<double> values() const {
        std::vector<double> v(N_PARAMS);
        for (clap_id id = 0; id < N_PARAMS; ++id) v[id] = get(id);
        return v;
    }
    // [main-thread] Parameter values through flush, as a host does while not processing.
    void set(std::initializer_list<std::pair<clap_id, double>> values) {
        zh::InputEvents in;
        for (auto [id, v] : values) in.addParam(id, v);
        params()->flush(inst.plugin, in.list(), nullptr);
    }

    bool start(double sampleRate, uint32_t minFrames = 1, uint32_t maxFrames = 4096) {
        rate = sampleRate;
        if (!inst.activate(sampleRate, minFrames, maxFrames)) return false;
        bool started = false;
        audio.run([&] { started = inst.startProcessing(); });
        return started;
    }
    void stop() {
        audio.run([&] { inst.stopProcessing(); });
        inst.deactivate();
    }
    void reset() {
        audio.run([&] { inst.plugin->reset(inst.plugin); });
    }

    // One block on a fresh audio thread, then the host's main-thread callback if one was asked for.
    template <class T>
    clap_process_status process(Block<T>& b, uint32_t n, const clap_input_events_t* ev = nullptr,
                                const clap_output_events_t* oev = nullptr,
                                const clap_event_transport_t* transport = nullptr) {
        const clap_process_t& p = b.prepare(n, ev, oev, transport);
        clap_process_status st = CLAP_PROCESS_ERROR;
        audio.run([&] { st = inst.process(p); });
        host->pump();
        return st;
    }

    std::string save(uint64_t chunk = zh::UNLIMITED) const {
        zh::MemOStream out;
        out.maxChunk = chunk;
        EXPECT_TRUE(state()->save(inst.plugin, out.stream()));
        EXPECT_EQ(out.offThreadCalls, 0);
        return out.text();
    }
    bool load(const std::string& text, uint64_t chunk = zh::UNLIMITED) const {
        zh::MemIStream in(text);
        in.maxChunk = chunk;
        const bool ok = state()->load(inst.plugin, in.stream());
        EXPECT_EQ(in.offThreadCalls, 0);
        return ok;
    }
};

// Fills channels [0, ch) of the block's input with the test signal from sample `pos` on.
template <class T>
void fillGuitar(Block<T>& b, uint32_t n, double rate, uint64_t pos) {
    for (uint32_t c = 0; c < b.inCh; ++c)
        for (uint32_t i = 0; i < n; ++i) b.in(c)[i] = static_cast<T>(guitar(rate, pos + i, static_cast<int>(c)));
}

// Plays `total` samples in blocks of `block` frames on a mono or stereo 32-bit out-of-place
// block, checking every block; returns channel 0 of the output.
inline std::vector<float> play(Strict& s, uint64_t total, uint32_t block, uint32_t channels = 1, uint64_t from = 0,
                               const std::function<void(zh::InputEvents&, uint64_t)>& events = {}) {
    Block<float> b(channels, channels, block, false);
    std::vector<float> y;
    zh::InputEvents ev;
    for (uint64_t pos = from; pos < from + total;) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(block, from + total - pos));
        fillGuitar(b, n, s.rate, pos);
        ev.clear();
        if (events) events(ev, pos);
        const clap_process_status st = s.process(b, n, ev.list());
        const std::string f = b.fault(n, st);
        EXPECT_EQ(f, "") << "block at " << pos;
        if (!f.empty()) break;
        y.insert(y.end(), b.out(0), b.out(0) + n);
        pos += n;
    }
    return y;
}

// Appends every output channel of the block's first n frames to y. Two instances whose output
// is compared sample for sample are played one after the other, never block by block in turn: an
// instance resets itself when its process calls pause for over 0.2 s, and in a slow (sanitizer)
// build the other instance's block alone can take that long.
template <class T>
void appendOutput(std::vector<T>& y, Block<T>& b, uint32_t n) {
    for (uint32_t c = 0; c < b.outCh; ++c) y.insert(y.end(), b.out(c), b.out(c) + n);
}

inline double rms(const std::vector<float>& y, size_t from = 0) {
    double s = 0;
    for (size_t i = from; i < y.size(); ++i) s += double(y[i]) * y[i];
    return y.size() > from ? std::sqrt(s / double(y.size() - from)) : 0.0;
}

}  // namespace cf
