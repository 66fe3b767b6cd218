// The host record: extension tables that count their calls, the timer table and the
// main-thread callback queue.
#include "tools/host/host.h"
#include "tools/host/presets.h"

#include <algorithm>
#include <cstring>

#include "tools/host/threads.h"

namespace zh {
namespace {

// Works for any clap_host_t whose host_data was set by the Host constructor.
Host& self(const clap_host_t* h) { return *static_cast<Host*>(h->host_data); }

// Counts and records calls of main-thread-only functions made from another thread.
void onMain(Host& h, const char* function) {
    // An offending call is counted and recorded but not stopped: the calling function still does
    // its work afterwards.
    if (std::this_thread::get_id() == h.mainThread) return;
    ++h.offThreadCalls;
    h.violation(std::string(function) + " called off the main thread");
}

// [thread-safe]
void h_request_restart(const clap_host_t* h) { ++self(h).restartRequests; }
// [thread-safe]
void h_request_process(const clap_host_t* h) { ++self(h).processRequests; }
// [thread-safe] queues one main-thread callback; requests until the next pump form one batch.
void h_request_callback(const clap_host_t* h) {
    Host& s = self(h);
    // The counter keeps the number of requests, the flag only that there was one: three requests
    // before a pump leave the counter 3 higher and lead to one on_main_thread call.
    ++s.callbackRequests;
    s.callbackPending.store(true);
}

// [main-thread]
void hp_rescan(const clap_host_t* h, clap_param_rescan_flags flags) {
    Host& s = self(h);
    onMain(s, "params.rescan");
    s.lastRescanFlags = flags;
    ++s.paramRescans;
}
// [main-thread]
void hp_clear(const clap_host_t* h, clap_id, clap_param_clear_flags) {
    onMain(self(h), "params.clear");
    ++self(h).paramClears;
}
// [thread-safe, not audio-thread]
void hp_request_flush(const clap_host_t* h) {
    Host& s = self(h);
    // The call is counted below even when it breaks the rule.
    if (onAudioThread()) s.violation("params.request_flush called on the audio thread");
    ++s.flushRequests;
}

// Static, because h_get_extension gives out its address and a plug-in may keep it. The entries
// must follow the member order of the struct.
const clap_host_params_t PARAMS = {hp_rescan, hp_clear, hp_request_flush};

// [main-thread]
bool ht_register(const clap_host_t* h, uint32_t periodMs, clap_id* timerId) {
    Host& s = self(h);
    onMain(s, "timer-support.register_timer");
    // Checked before an id is drawn, so a refused call uses none up. Ids only count upwards, which
    // keeps a new timer from taking the id of a removed one.
    if (!timerId) return false;
    *timerId = s.nextTimerId++;
    s.timers.push_back({*timerId, periodMs});
    return true;
}
// [main-thread]
bool ht_unregister(const clap_host_t* h, clap_id timerId) {
    Host& s = self(h);
    onMain(s, "timer-support.unregister_timer");
    auto it = std::find_if(s.timers.begin(), s.timers.end(), [&](const Timer& t) { return t.id == timerId; });
    // An unknown id, or one already removed, returns false and leaves the table as it is.
    if (it == s.timers.end()) return false;
    s.timers.erase(it);
    return true;
}

const clap_host_timer_support_t TIMER = {ht_register, ht_unregister};

// [main-thread]
void hs_mark_dirty(const clap_host_t* h) {
    onMain(self(h), "state.mark_dirty");
    ++self(h).stateDirty;
}
const clap_host_state_t STATE = {hs_mark_dirty};

// [main-thread]
void hl_changed(const clap_host_t* h) {
    onMain(self(h), "latency.changed");
    ++self(h).latencyChanges;
}
const clap_host_latency_t LATENCY = {hl_changed};

// [main-thread]
bool ha_is_rescan_flag_supported(const clap_host_t* h, uint32_t) {
    // The flag itself is not looked at: every flag is reported as supported.
    onMain(self(h), "audio-ports.is_rescan_flag_supported");
    return true;
}
// [main-thread]
void ha_rescan(const clap_host_t* h, uint32_t) {
    onMain(self(h), "audio-ports.rescan");
    ++self(h).audioPortRescans;
}
const clap_host_audio_ports_t AUDIO_PORTS = {ha_is_rescan_flag_supported, ha_rescan};

// [thread-safe]
void hg_resize_hints_changed(const clap_host_t* h) { ++self(h).guiOther; }
// [thread-safe]
bool hg_request_resize(const clap_host_t* h, uint32_t w, uint32_t ht) {
    // Accepts any size but resizes nothing; the size is kept for the caller to look at, and a
    // later request overwrites it.
    Host& s = self(h);
    s.lastResizeWidth = w;
    s.lastResizeHeight = ht;
    ++s.guiResizeRequests;
    return true;
}
// [thread-safe]
bool hg_request_show(const clap_host_t* h) {
    ++self(h).guiOther;
    return true;
}
// [thread-safe]
bool hg_request_hide(const clap_host_t* h) {
    ++self(h).guiOther;
    return true;
}
// [thread-safe]
void hg_closed(const clap_host_t* h, bool) { ++self(h).guiOther; }
const clap_host_gui_t GUI = {hg_resize_hints_changed, hg_request_resize, hg_request_show, hg_request_hide, hg_closed};

// [thread-safe]
const void* h_get_extension(const clap_host_t* h, const char* id) {
    if (!id) return nullptr;
    // The mask is read on each lookup, so a change to extensions affects later queries but not
    // tables already handed out.
    const unsigned ext = self(h).extensions;
    struct Offer {
        unsigned bit;
        const char* id;
        const void* table;
    };
    // Both preset-load ids share one table but have separate bits. EXT_ALL is 127, bits 0 to 6, so
    // the compat id, bit 7, is offered only when asked for by its own bit.
    static const Offer OFFERS[] = {
        {EXT_PARAMS, CLAP_EXT_PARAMS, &PARAMS},
        {EXT_TIMER, CLAP_EXT_TIMER_SUPPORT, &TIMER},
        {EXT_STATE, CLAP_EXT_STATE, &STATE},
        {EXT_LATENCY, CLAP_EXT_LATENCY, &LATENCY},
        {EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS, &AUDIO_PORTS},
        {EXT_GUI, CLAP_EXT_GUI, &GUI},
        {EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD, &HOST_PRESET_LOAD},
        {EXT_PRESET_LOAD_COMPAT, CLAP_EXT_PRESET_LOAD_COMPAT, &HOST_PRESET_LOAD},
    };
    for (const Offer& o : OFFERS)
        if ((ext & o.bit) && std::strcmp(id, o.id) == 0) return o.table;
    return nullptr;
}

}  // namespace

// Must be constructed on the thread that is to count as the main thread, since onMain compares
// every caller with it.
Host::Host(unsigned ext) : extensions(ext), mainThread(std::this_thread::get_id()) {
    clap = {};
    clap.clap_version = CLAP_VERSION;
    // self() gets back to this object through host_data, so the Host must outlive the plug-in that
    // holds the record.
    clap.host_data = this;
    clap.name = "zelhost";
    clap.vendor = "Kestova";
    clap.url = "";
    clap.version = "1.0";
    clap.get_extension = h_get_extension;
    clap.request_restart = h_request_restart;
    clap.request_process = h_request_process;
    clap.request_callback = h_request_callback;
}

int Host::pump() {
    // The plug-in is tested first, so without one a pending request is kept. The flag is cleared
    // before the call below: a request made inside on_main_thread sets it again and is served by
    // the next pump instead of being lost.
    if (!plugin || !callbackPending.exchange(false)) return 0;
    ++mainThreadCallbacks;
    plugin->on_main_thread(plugin);
    return 1;
}

bool Host::timerRegistered(clap_id id) const {
    return std::any_of(timers.begin(), timers.end(), [&](const Timer& t) { return t.id == id; });
}

int Host::pumpTimers() {
    if (!plugin || timers.empty()) return 0;
    // Asked for on every call, so no table pointer is kept from one plug-in to the next.
    auto* ts = static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
    if (!ts || !ts->on_timer) return 0;
    // on_timer may register or unregister timers: tick the ids present now that are still there.
    std::vector<Timer> now = timers;
    int n = 0;
    for (const Timer& t : now) {
        // With timers 1, 2 and 3, if the tick of 1 unregisters 2 and registers 4, then 1 and 3 are
        // ticked and 2 is returned; 4 waits for the next call.
        if (!timerRegistered(t.id)) continue;
        ts->on_timer(plugin, t.id);
        ++timerTicks;
        ++n;
    }
    return n;
}

// One callback and two timer ticks make 3; 0 means there was nothing to do.
int Host::tick() { return pump() + pumpTimers(); }

void Host::violation(const std::string& what) {
    // Reports can come from several threads at once, and the vector has no protection of its own.
    std::lock_guard<std::mutex> lock(violationM);
    violationList.push_back(what);
}

std::vector<std::string> Host::violations() const {
    // The copy is made under the lock, so the caller can go through it while other threads add
    // more.
    std::lock_guard<std::mutex> lock(violationM);
    return violationList;
}

}  // namespace zh
