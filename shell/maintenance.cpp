// Engine maintenance at the start of each block, on the audio thread: offline factor
// changes, parked engines, worker hand-overs, the rebuild detector, gaps in the stream and resets.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "shell/engines.h"
#include "shell/maintenance.h"
#include "shell/params.h"

namespace {

constexpr double SWAP_FADE = 0.003;      // s, fade-out before and fade-in after a factor hand-over
constexpr double SETTLE_FADE_IN = 0.15;  // s, fade-in over a reset to a setting away from the reference's
constexpr double REBUILD_STABLE = 0.5;   // s the circuit values stay unchanged before a rebuild is asked for
// A pause between blocks alone never resets while the host's timeline says the stream goes on
// (judgeTimeline); a jump in it resets. When the host says nothing (no steady_time, no playing
// transport), a gap longer than both STALL_BLOCKS blocks and STALL_MIN_GAP resets, while playing live.
// A host that renders slower than real time without telling pauses between blocks for its disk or
// other plug-ins, on a busy machine for a second or two; five seconds is well past that, and a
// stream that really stopped that long has lost its note anyway. An offline render never resets
// on wall time.
constexpr double STALL_BLOCKS = 3.0;
constexpr double STALL_MIN_GAP = 5.0;  // s

bool sameVals(const double a[N_PARAMS], const double b[N_PARAMS]) {
    for (int k = 0; k < N_PARAMS; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

// Offline only (it takes as long as a worker's build): the reference engine settles at the
// current parameters here.
void settleReference(Plugin* pl) {
    pl->applyTo(pl->proto.get(), false);
    pl->proto->settle(nullptr);
}

// Engines for factor w were installed in place: they are reset from the new reference engine
// at once, without fades.
void afterFactorChange(Plugin* pl, int w) {
    pl->osNow.exchange(w);
    pl->resetWanted.exchange(true);
    stopFades(pl);
    pl->parDirty.exchange(true);
    resetAfterSwap(pl, true);
}

// Hands the running engines and the reference engine to the main thread, which frees
// them; the audio thread frees no engine. Allocates the two records: offline only.
void retireEngines(Plugin* pl) {
    auto* running = new EngineSet;
    auto* reference = new EngineSet;
    running->a = std::move(pl->ampL);
    running->b = std::move(pl->ampR);
    reference->a = std::move(pl->proto);
    retire(pl, running);
    retire(pl, reference);
}

// Offline at another factor: build the engines here, parking the live ones once. Whatever
// is given up goes to the main thread.
void rebuildOffline(Plugin* pl, int w) {
    {
        std::lock_guard<std::mutex> lock(pl->workerM);
        pl->cancel.exchange(true);
        if (pl->worker.joinable()) pl->worker.join();
        pl->cancel.exchange(false);
    }
    for (EngineSet* set :
         {pl->factorResult.exchange(nullptr), pl->circuitResult.exchange(nullptr), pl->pending.release()})
        if (set) retire(pl, set);
    pl->workerBusy.exchange(false);
    pl->rebuildInFlight.exchange(false);
    pl->rebuildWanted.exchange(false);
    if (!pl->parkedProto && pl->osNow.load() == pl->liveFactor()) {
        pl->parkedL = std::move(pl->ampL);
        pl->parkedR = std::move(pl->ampR);
        pl->parkedProto = std::move(pl->proto);
    } else {
        retireEngines(pl);
    }
    ask_main(pl);
    pl->proto.reset(newAmp(pl->sampleRate, w, nullptr));
    settleReference(pl);
    pl->ampL = std::make_unique<zel::Amp>(*pl->proto);
    pl->ampR = std::make_unique<zel::Amp>(*pl->proto);
    afterFactorChange(pl, w);
}

// The three slots that take the offline engines back to the main thread are empty.
bool retiredSlotsFree(const Plugin* pl) {
    for (const auto& r : pl->retiredAmp)
        if (r.load()) return false;
    return true;
}

// Back to live playing at the parked factor: the parked engines return, the offline ones
// go to the main thread through the empty retire slots.
void restoreParked(Plugin* pl, int w) {
    pl->retiredAmp[0].exchange(pl->ampL.release());
    pl->retiredAmp[1].exchange(pl->ampR.release());
    pl->retiredAmp[2].exchange(pl->proto.release());
    pl->ampL = std::move(pl->parkedL);
    pl->ampR = std::move(pl->parkedR);
    pl->proto = std::move(pl->parkedProto);
    ask_main(pl);
    afterFactorChange(pl, w);
}

void factorChange(Plugin* pl) {
    const int w = pl->cfgWant();
    if (w == pl->osNow.load()) return;
    if (pl->offline.load())
        rebuildOffline(pl, w);
    else if (pl->parkedProto && pl->parkedProto->osRequested == w && !pl->workerBusy.load()) {
        // The main thread has not yet freed the engines of an earlier return: the restore
        // waits for it rather than freeing them here.
        if (retiredSlotsFree(pl))
            restoreParked(pl, w);
        else
            ask_main(pl);
    }
}

void factorHandOver(Plugin* pl) {
    if (!pl->pending && !pl->switchFade) {
        if (EngineSet* set = pl->factorResult.exchange(nullptr)) {
            if (set->a->osRequested != pl->cfgWant()) {
                retire(pl, set);
                pl->workerBusy.exchange(false);
                ask_main(pl);
            } else {
                pl->pending.reset(set);
                startFade(pl, SWAP_FADE, -1);
            }
        }
    }
    EngineSet* set = pl->pending.get();
    if (!set || !((pl->fadeDir < 0 && pl->fadePos >= pl->fadeLen) || pl->resetWanted.load())) return;
    std::swap(pl->ampL, set->a);
    std::swap(pl->ampR, set->r);
    std::swap(pl->proto, set->b);
    retire(pl, pl->pending.release());  // now holding the old engines
    pl->osNow.exchange(pl->ampL->osRequested);
    pl->parDirty.exchange(true);
    // Not waking: the swap comes after the fade-out, which runs only while not idle, or with a
    // reset, which wakes right after.
    resetAfterSwap(pl, false);
    pl->workerBusy.exchange(false);
    startFade(pl, SWAP_FADE, +1);
    ask_main(pl);
}

void circuitHandOver(Plugin* pl, uint32_t frames) {
    double now[N_PARAMS];
    pl->circuitVals(now);
    if (EngineSet* set = pl->circuitResult.exchange(nullptr)) {
        if (set->factor == pl->osNow.load() && sameVals(set->vals, now)) std::swap(pl->proto, set->b);
        retire(pl, set);
        pl->rebuildInFlight.exchange(false);
        pl->workerBusy.exchange(false);
        ask_main(pl);
        return;
    }
    if (!pl->proto || pl->pending || pl->workerBusy.load() || pl->rebuildInFlight.load()) return;
    // Rebuild detector: a re-settled reference engine is asked for once the circuit values
    // have stayed unchanged for half a second.
    if (pl->proto->inUse().setting == pl->target()) return;
    if (!sameVals(now, pl->candVals)) {
        std::memcpy(pl->candVals, now, sizeof now);
        pl->candStable = 0;
        return;
    }
    pl->candStable += frames;
    if (pl->candStable >= static_cast<uint64_t>(REBUILD_STABLE * pl->sampleRate)) {
        pl->candStable = 0;
        pl->rebuildInFlight.exchange(true);
        pl->rebuildWanted.exchange(true);
        ask_main(pl);
    }
}

// An idle instance's engines rest at their operating point: nothing to reset.
void stallCheck(Plugin* pl, const clap_process_t* p) {
    const Timeline& last = pl->timeline;
    if (last.wallNs == 0 || pl->idle.load()) return;
    switch (judgeTimeline(last, p, pl->sampleRate)) {
        case Continuity::Continuous: return;
        case Continuity::Jump: pl->resetWanted.exchange(true); return;
        case Continuity::Unknown: break;
    }
    if (pl->offline.load()) return;
    const double gap = (steadyNs() - last.wallNs) * 1e-9;
    if (gap > std::fmax(STALL_BLOCKS * last.frames / pl->sampleRate, STALL_MIN_GAP)) pl->resetWanted.exchange(true);
}

void resetEngines(Plugin* pl) {
    if (!pl->resetWanted.exchange(false) || !pl->proto) return;
    const zel::Setting want = pl->target();
    if (pl->offline.load() && pl->proto->inUse().setting != want) settleReference(pl);
    *pl->ampL = *pl->proto;
    const bool same = pl->proto->inUse().setting == want;
    pl->applyTo(pl->ampL.get(), !same);
    pl->parDirty.exchange(false);
    stopFades(pl);
    for (int k = 0; k < N_PARAMS; ++k) pl->applied[k] = pl->par[k].load();
    // A setting away from the reference engine's settles audibly: cover it with a fade-in.
    if (!same) startFade(pl, SETTLE_FADE_IN, +1);
    resetAfterSwap(pl, true);
    pl->gainTarget = outputGain(pl);
    pl->gainNow = -1;
}

}  // namespace

void maintainEngines(Plugin* pl, const clap_process_t* p) {
    factorChange(pl);
    factorHandOver(pl);
    circuitHandOver(pl, p->frames_count);
    stallCheck(pl, p);
    resetEngines(pl);
}
