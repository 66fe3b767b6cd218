// Activation, processing state and the main-thread callback.
#include "shell/params.h"
#include "shell/plugin.h"

bool pl_activate(const clap_plugin_t* plugin, double sampleRate, uint32_t, uint32_t maxFrames) {
    Plugin* pl = Plugin::of(plugin);
    pl->sampleRate = sampleRate;
    // Sizes and zeroes both buffers, so a second activation keeps no old samples; maxFrames 512
    // gives 528 floats each.
    pl->bufL.assign(maxFrames + 16, 0.0f);
    pl->bufR.assign(maxFrames + 16, 0.0f);
    // Raised last, once the rate and buffers are in place.
    pl->active.exchange(true);
    return true;
}

void pl_deactivate(const clap_plugin_t* plugin) {
    // Lowers the flag only; the buffers keep their size until the next activation.
    Plugin::of(plugin)->active.exchange(false);
}

bool pl_start(const clap_plugin_t*) { return true; }

void pl_stop(const clap_plugin_t*) {}

void pl_reset(const clap_plugin_t* plugin) {
    Plugin::of(plugin)->resetWanted.exchange(true);
}

void pl_main(const clap_plugin_t* plugin) {
    Plugin::of(plugin)->mainAsked.exchange(false);
}

clap_process_status pl_process(const clap_plugin_t* plugin, const clap_process_t* process) {
    Plugin* pl = Plugin::of(plugin);
    apply_events(pl, process->in_events);
    emit_gui(pl, process->out_events);
    zeroOut(process);
    // Asks the host to keep calling, so events are still exchanged in later blocks.
    return CLAP_PROCESS_CONTINUE;
}
