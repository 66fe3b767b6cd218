#include "shell/engines.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "shell/knob_params.h"
#include "shell/params.h"

std::mutex g_protoM;

namespace {

// Settled reference engines by (sample rate, factor): the PROTO_KEEP most recently used.
// Entries are never handed out: callers get copies, so an entry can be dropped at any time.
struct ProtoEntry {
    double rate = 0.0;
    int32_t factor = 0;
    uint64_t lastUse = 0;  // value of useClock at the last lookup or insertion
    std::unique_ptr<zel::Amp> amp;
};

// The cache and the engines it dropped, which wait here for freeEvictedProtos: newAmp also runs
// on the audio thread (offline rendering at another factor), which must free no engine.
// Guarded by g_protoM.
struct ProtoCache {
    ProtoEntry entries[PROTO_KEEP];
    uint64_t useClock = 0;
    std::vector<std::unique_ptr<zel::Amp>> evicted;
};

ProtoCache& protoCache() {
    static ProtoCache cache;
    return cache;
}

// [g_protoM held] The entry for the key, or null.
ProtoEntry* findProto(double rate, int32_t factor) {
    for (ProtoEntry& e : protoCache().entries)
        if (e.amp && e.rate == rate && e.factor == factor) return &e;
    return nullptr;
}

// [g_protoM held] Keeps amp under the key: in an empty slot, else in place of the least recently
// used entry, which moves to the evicted list.
ProtoEntry& insertProto(double rate, int32_t factor, zel::Amp* amp) {
    ProtoCache& c = protoCache();
    ProtoEntry* slot = &c.entries[0];
    for (ProtoEntry& e : c.entries) {
        if (!e.amp) {
            slot = &e;
            break;
        }
        if (e.lastUse < slot->lastUse) slot = &e;
    }
    if (slot->amp) c.evicted.push_back(std::move(slot->amp));
    slot->rate = rate;
    slot->factor = factor;
    slot->amp.reset(amp);
    return *slot;
}

}  // namespace

void lowerThreadPriority() noexcept {
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), BACKGROUND_NICE);
}

DenormalGuard::DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }  // FTZ | DAZ
DenormalGuard::~DenormalGuard() { _mm_setcsr(saved); }

EngineSet::~EngineSet() = default;

void retire(Plugin* pl, EngineSet* set) {
    EngineSet* head = pl->retired.load();
    do set->next = head;
    while (!pl->retired.compare_exchange_weak(head, set));
}

void freeRetired(Plugin* pl) {
    for (EngineSet* s = pl->retired.exchange(nullptr); s;) {
        EngineSet* next = s->next;
        delete s;
        s = next;
    }
}

void freeEngines(Plugin* pl) {
    pl->ampL.reset();
    pl->ampR.reset();
    pl->proto.reset();
}

zel::Amp* newAmp(double sampleRate, int factor, std::atomic<bool>* cancel) {
    const auto f = static_cast<int32_t>(factor);
    {
        std::lock_guard<std::mutex> lock(g_protoM);
        if (ProtoEntry* e = findProto(sampleRate, f)) {
            e->lastUse = ++protoCache().useClock;
            return new zel::Amp(*e->amp);
        }
    }
    // Built without the lock: this takes far longer than any other thread should wait.
    auto* built = new zel::Amp();
    built->init(sampleRate, factor, zel::Parts{}, zel::Setting{}, cancel);
    built->osRequested = factor;
    if (cancel && cancel->load()) {
        delete built;
        return nullptr;
    }
    zel::Amp* copy;
    {
        std::lock_guard<std::mutex> lock(g_protoM);
        ProtoEntry* e = findProto(sampleRate, f);
        if (!e) {
            e = &insertProto(sampleRate, f, built);
            built = nullptr;
        }
        e->lastUse = ++protoCache().useClock;
        copy = new zel::Amp(*e->amp);
    }
    delete built;  // another thread cached this key first
    return copy;
}

size_t protoCacheSize() {
    std::lock_guard<std::mutex> lock(g_protoM);
    size_t n = 0;
    for (const ProtoEntry& e : protoCache().entries) n += e.amp ? 1 : 0;
    return n;
}

size_t protoEvictedCount() {
    std::lock_guard<std::mutex> lock(g_protoM);
    return protoCache().evicted.size();
}

void freeEvictedProtos() {
    std::vector<std::unique_ptr<zel::Amp>> dropped;
    {
        std::lock_guard<std::mutex> lock(g_protoM);
        dropped.swap(protoCache().evicted);
    }
    dropped.clear();  // outside the lock: freeing engines takes a while
}

void clearProtoCache() {
    std::vector<std::unique_ptr<zel::Amp>> dropped;
    {
        std::lock_guard<std::mutex> lock(g_protoM);
        ProtoCache& c = protoCache();
        dropped.swap(c.evicted);
        for (ProtoEntry& e : c.entries) {
            if (e.amp) dropped.push_back(std::move(e.amp));
            e = ProtoEntry{};
        }
        c.useClock = 0;
    }
    dropped.clear();
}

void clearDelays(Plugin* pl) {
    std::memset(pl->delayL, 0, sizeof pl->delayL);
    std::memset(pl->delayR, 0, sizeof pl->delayR);
    pl->delayPosL = pl->delayPosR = 0;
}

int32_t fadeSamples(double seconds, double rate) {
    const long n = std::lround(seconds * rate);
    return n < 1 ? 1 : static_cast<int32_t>(n);
}

void startFade(Plugin* pl, double seconds, int32_t dir) {
    pl->fadeLen = fadeSamples(seconds, pl->sampleRate);
    pl->fadePos = 0;
    pl->fadeHold = 0;
    pl->fadeDir = dir;
}

void stopFades(Plugin* pl) {
    pl->switchFade = false;
    pl->fadeLen = pl->fadePos = pl->fadeDir = pl->fadeHold = 0;
}

void resetAfterSwap(Plugin* pl, bool wake) {
    pl->linked = pl->rStale = true;
    clearDelays(pl);
    pl->silentRun = 0;
    if (wake) pl->idle.exchange(false);
}

double outputGain(const Plugin* pl) { return std::pow(10.0, pl->par[OutputLevel].load() / 20); }

void newEngines(Plugin* pl, int factor) {
    freeEngines(pl);
    pl->proto.reset(newAmp(pl->sampleRate, factor, nullptr));
    pl->ampL = std::make_unique<zel::Amp>(*pl->proto);
    pl->ampR = std::make_unique<zel::Amp>(*pl->proto);
    pl->osNow.exchange(factor);
    pl->parDirty.exchange(true);
    pl->timeline = Timeline{};
    resetAfterSwap(pl, true);
    pl->resetWanted.exchange(true);
}

zel::Setting Plugin::target() const {
    zel::Setting s;
    for (const KnobParam& k : KNOB_PARAMS) s[k.knob] = par[k.param].load() / 10;
    s.switches.overdrive = par[Channel].load() > 0.5;
    s.switches.crunch = par[Crunch].load() > 0.5;
    s.switches.bright = par[Bright].load() > 0.5;
    s.switches.bassMod = par[BassMod].load() > 0.5;
    return s;
}

void Plugin::circuitVals(double out[N_PARAMS]) const {
    for (int k = 0; k < N_PARAMS; ++k) out[k] = ((NON_CIRCUIT_MASK >> k) & 1u) ? 0.0 : par[k].load();
}

// Gives the core in use the new switches with its own current knob values, and refreshes the
// rest level of the active channel's stage (V2A on the overdrive channel, else V1A).
static void applySwitches(zel::Amp* amp, const zel::Setting& t) {
    zel::Setting s = amp->inUse().setting;
    if (s.switches == t.switches) return;
    s.switches = t.switches;
    if (amp->tapMix >= 1)
        amp->tap.apply(s);
    else
        amp->applyMain(s);
    const int stage = t.switches.overdrive ? zel::ST_V2A : zel::ST_V1A;
    amp->idle[1] = amp->mainSaved.runner.p[amp->mainSaved.built.stage[stage]];
    amp->tapIdle[1] = amp->tapSaved.runner.p[amp->tapSaved.built.stage[stage]];
}

void Plugin::applyTo(zel::Amp* amp, bool settle) {
    amp->inputGain = par[InstrumentLevel].load() / 1000;
    amp->speakerOn = par[Speaker].load() > 0.5;
    amp->tapOn = par[SignalTap].load() > 0.5;
    amp->tapSend = par[SignalTap].load() > 1.5;
    amp->target = target();
    // Switches take effect at once (under the shell's fade); knobs are left to the engine's smoothing.
    applySwitches(amp, amp->target);
    if (settle) {
        amp->snapMixes();
        if (amp->tapMix < 1)
            amp->applyMain(amp->target);
        else
            amp->tap.apply(amp->target);
        amp->smoothCount = 0;
    }
}

void Plugin::joinWorker() {
    std::lock_guard<std::mutex> lock(workerM);
    cancel.exchange(true);
    if (worker.joinable()) worker.join();
    cancel.exchange(false);
    workerBusy.exchange(false);
    delete factorResult.exchange(nullptr);
    freeRetired(this);
    pending.reset();
    delete circuitResult.exchange(nullptr);
    stopFades(this);
    candStable = 0;
    rebuildWanted.exchange(false);
    rebuildInFlight.exchange(false);
}

void dropPark(Plugin* pl) {
    pl->parkedL.reset();
    pl->parkedR.reset();
    pl->parkedProto.reset();
    for (auto& r : pl->retiredAmp) delete r.exchange(nullptr);
}

// ---- The worker ---------------------------------------------------------------

enum class Job { Factor, Circuit };

// [worker-thread] Builds and settles an engine for the current parameters and publishes it.
static void workerBuild(Plugin* pl, double sampleRate, int factor, Job job) {
    auto giveUp = [&] {
        if (job == Job::Circuit) pl->rebuildInFlight.exchange(false);
        pl->workerBusy.exchange(false);
    };
    zel::Amp* amp = newAmp(sampleRate, factor, &pl->cancel);
    if (!amp) return giveUp();
    auto* set = new EngineSet;
    pl->circuitVals(set->vals);
    pl->applyTo(amp, false);
    amp->settle(&pl->cancel);
    if (pl->cancel.load()) {
        delete amp;
        delete set;
        return giveUp();
    }
    set->factor = factor;
    if (job == Job::Factor) {
        set->a.reset(amp);
        set->b = std::make_unique<zel::Amp>(*amp);
        set->r = std::make_unique<zel::Amp>(*amp);
        delete pl->factorResult.exchange(set);
    } else {
        set->b.reset(amp);
        delete pl->circuitResult.exchange(set);
    }
    // workerBusy stays set: the audio thread clears it when it takes or rejects the record.
}

// [worker-thread] A build that runs out of memory gives up like a cancelled one.
static void workerRun(Plugin* pl, double sampleRate, int factor, Job job) {
    lowerThreadPriority();
    DenormalGuard denormals;
    try {
        workerBuild(pl, sampleRate, factor, job);
    } catch (...) {
        if (job == Job::Circuit) pl->rebuildInFlight.exchange(false);
        pl->workerBusy.exchange(false);
    }
}

// [main-thread] Starts the worker; on failure nothing changes and the request can come again.
static void startWorker(Plugin* pl, int factor, Job job) {
    if (pl->worker.joinable()) pl->worker.join();
    pl->workerOnFactor.exchange(job == Job::Factor);
    pl->workerBusy.exchange(true);
    try {
        pl->worker = std::thread(workerRun, pl, pl->sampleRate, factor, job);
    } catch (const std::system_error&) {
        pl->workerBusy.exchange(false);
        if (job == Job::Circuit) pl->rebuildInFlight.exchange(false);
    }
}

void pl_main(const clap_plugin_t* plugin) {
    Plugin* pl = Plugin::of(plugin);
    pl->mainAsked.exchange(false);
    freeRetired(pl);
    for (auto& r : pl->retiredAmp) delete r.exchange(nullptr);
    freeEvictedProtos();

    std::lock_guard<std::mutex> lock(pl->workerM);
    if (!pl->active.load() || pl->workerBusy.load()) return;
    const int w = pl->cfgWant();
    if (w != pl->osNow.load())
        startWorker(pl, w, Job::Factor);
    else if (pl->rebuildWanted.exchange(false))
        startWorker(pl, w, Job::Circuit);
}

// ---- Activation ---------------------------------------------------------------

// What an activation may ask for. The rates are those the conformance tests play (1 kHz to
// 768 kHz); below, the circuit's filters fall apart, above, an engine takes many seconds to build.
// 2^20 frames (22 s at 48 kHz) is far beyond any host's block, and its two work buffers take 8 MB.
constexpr double MIN_SAMPLE_RATE = 1000;    // Hz
constexpr double MAX_SAMPLE_RATE = 768000;  // Hz
constexpr uint32_t MAX_FRAMES = 1u << 20;

bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames) {
    // Refused before anything changes: the instance stays as it was, ready for a valid activation.
    if (!(sampleRate >= MIN_SAMPLE_RATE && sampleRate <= MAX_SAMPLE_RATE) || maxFrames > MAX_FRAMES) return false;
    Plugin* pl = Plugin::of(plugin);
    pl->joinWorker();
    dropPark(pl);
    pl->sampleRate = sampleRate;
    try {
        newEngines(pl, pl->cfgWant());
        pl->bufL.assign(maxFrames + 16, 0.0f);
        pl->bufR.assign(maxFrames + 16, 0.0f);
    } catch (...) {  // out of memory: refuse the activation, leave no engine behind
        freeEngines(pl);
        freeEvictedProtos();
        return false;
    }
    freeEvictedProtos();
    pl->active.exchange(true);
    return true;
}

void pl_deactivate(const clap_plugin_t* plugin) {
    Plugin* pl = Plugin::of(plugin);
    pl->active.exchange(false);
    pl->joinWorker();
    freeEngines(pl);
    dropPark(pl);
    freeEvictedProtos();
}

bool pl_start(const clap_plugin_t* plugin) {
    Plugin::of(plugin)->resetWanted.exchange(true);
    return true;
}

void pl_stop(const clap_plugin_t*) {}

void pl_reset(const clap_plugin_t* plugin) { Plugin::of(plugin)->resetWanted.exchange(true); }

// ---- "clap.render" and "clap.latency" ---------------------------------------

// [main-thread]
static bool rn_hard(const clap_plugin_t*) { return false; }

// [main-thread]
static bool rn_set(const clap_plugin_t* plugin, clap_plugin_render_mode mode) {
    Plugin::of(plugin)->offline.exchange(mode == CLAP_RENDER_OFFLINE);
    return true;
}

const clap_plugin_render_t EXT_RENDER = {rn_hard, rn_set};

// [main-thread] The engine's oversampled paths lag by 50 samples; the 1x path is delayed to match.
static uint32_t g_latency(const clap_plugin_t*) { return LATENCY; }

const clap_plugin_latency_t EXT_LATENCY = {g_latency};
