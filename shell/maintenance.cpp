// Engine maintenance at the start of each block, on the audio thread: offline factor
// changes, parked engines, worker hand-overs, the rebuild detector, stalls and resets.
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

#include "shell/engines.h"
#include "shell/maintenance.h"
#include "shell/params.h"

namespace {

void clearFade(Plugin* pl) { pl->fadeLen = pl->fadePos = pl->fadeDir = pl->fadeHold = 0; }

void startFade(Plugin* pl, double seconds, int32_t dir) {
    pl->fadeLen = fadeSamples(seconds, pl->sampleRate);
    pl->fadePos = 0;
    pl->fadeHold = 0;
    pl->fadeDir = dir;
}

bool sameVals(const double a[N_PARAMS], const double b[N_PARAMS]) {
    for (int k = 0; k < N_PARAMS; ++k)
        if (!(a[k] == b[k])) return false;
    return true;
}

void afterFactorChange(Plugin* pl, int w) {
    pl->osNow.exchange(w);
    pl->resetWanted.exchange(true);
    pl->switchFade = false;
    clearFade(pl);
    pl->parDirty.exchange(true);
    pl->linked = pl->rStale = true;
    clearDelays(pl);
    pl->silentRun = 0;
    pl->idle.exchange(false);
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
        std::memcpy(pl->parkedVals, pl->protoVals, sizeof pl->parkedVals);
        pl->parkedValsValid = pl->protoValsValid;
    } else {
        retireEngines(pl);
    }
    ask_main(pl);
    pl->proto.reset(newAmp(pl->sampleRate, w, nullptr));
    pl->applyTo(pl->proto.get(), false);
    pl->proto->settle(nullptr);
    pl->ampL = std::make_unique<zel::Amp>(*pl->proto);
    pl->ampR = std::make_unique<zel::Amp>(*pl->proto);
    pl->circuitVals(pl->protoVals);
    pl->protoValsValid = true;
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
    std::memcpy(pl->protoVals, pl->parkedVals, sizeof pl->protoVals);
    pl->protoValsValid = pl->parkedValsValid;
    pl->parkedValsValid = false;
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
                startFade(pl, 0.003, -1);
            }
        }
    }
    EngineSet* set = pl->pending.get();
    if (!set || !((pl->fadeDir < 0 && pl->fadePos >= pl->fadeLen) || pl->resetWanted.load())) return;
    std::swap(pl->ampL, set->a);
    std::swap(pl->ampR, set->r);
    std::swap(pl->proto, set->b);
    std::memcpy(pl->protoVals, set->vals, sizeof pl->protoVals);
    pl->protoValsValid = true;
    retire(pl, pl->pending.release());  // now holding the old engines
    pl->osNow.exchange(pl->ampL->osRequested);
    pl->linked = pl->rStale = true;
    pl->parDirty.exchange(true);
    pl->silentRun = 0;
    clearDelays(pl);
    pl->workerBusy.exchange(false);
    startFade(pl, 0.003, +1);
    ask_main(pl);
}

void circuitHandOver(Plugin* pl, uint32_t frames) {
    double now[N_PARAMS];
    pl->circuitVals(now);
    if (EngineSet* set = pl->circuitResult.exchange(nullptr)) {
        if (set->factor == pl->osNow.load() && sameVals(set->vals, now)) {
            std::swap(pl->proto, set->b);
            std::memcpy(pl->protoVals, set->vals, sizeof pl->protoVals);
            pl->protoValsValid = true;
        }
        retire(pl, set);
        pl->rebuildInFlight.exchange(false);
        pl->workerBusy.exchange(false);
        ask_main(pl);
        return;
    }
    if (!pl->proto || pl->pending || pl->workerBusy.load() || pl->rebuildInFlight.load()) return;
    // Rebuild detector: a re-settled reference engine is asked for once the circuit values
    // have stayed unchanged for half a second.
    if (zel::Amp::sameAll(pl->proto->inUse().setting, pl->target())) return;
    if (!sameVals(now, pl->candVals)) {
        std::memcpy(pl->candVals, now, sizeof now);
        pl->candStable = 0;
        return;
    }
    pl->candStable += frames;
    if (pl->candStable >= static_cast<uint64_t>(0.5 * pl->sampleRate)) {
        pl->candStable = 0;
        pl->rebuildInFlight.exchange(true);
        pl->rebuildWanted.exchange(true);
        ask_main(pl);
    }
}

void stallCheck(Plugin* pl, uint32_t frames) {
    if (pl->lastProcess == 0 || pl->idle.load()) return;
    const double gap = (steadyNs() - pl->lastProcess) * 1e-9;
    if (gap > std::fmax(3.0 * frames / pl->sampleRate, 0.2)) pl->resetWanted.exchange(true);
}

void resetEngines(Plugin* pl) {
    if (!pl->resetWanted.exchange(false) || !pl->proto) return;
    const zel::Setting want = pl->target();
    if (pl->offline.load() && !zel::Amp::sameAll(pl->proto->inUse().setting, want)) {
        pl->applyTo(pl->proto.get(), false);
        pl->proto->settle(nullptr);
        pl->circuitVals(pl->protoVals);
        pl->protoValsValid = true;
    }
    *pl->ampL = *pl->proto;
    const bool same = zel::Amp::sameAll(pl->proto->inUse().setting, want);
    pl->applyTo(pl->ampL.get(), !same);
    pl->parDirty.exchange(false);
    pl->switchFade = false;
    clearFade(pl);
    for (int k = 0; k < N_PARAMS; ++k) pl->applied[k] = pl->par[k].load();
    // A setting away from the reference engine's settles audibly: cover it with a fade-in.
    if (!same) startFade(pl, 0.15, +1);
    clearDelays(pl);
    pl->linked = pl->rStale = true;
    pl->silentRun = 0;
    pl->idle.exchange(false);
    pl->gainTarget = std::pow(10.0, pl->par[OutputLevel].load() / 20);
    pl->gainNow = -1;
}

}  // namespace

void maintainEngines(Plugin* pl, uint32_t frames) {
    factorChange(pl);
    factorHandOver(pl);
    circuitHandOver(pl, frames);
    stallCheck(pl, frames);
    resetEngines(pl);
}
