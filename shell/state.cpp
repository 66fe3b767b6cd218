// "clap.state": the 19 parameter values and the learned input peak as short text,
// one "key=value" line each, printed so that every value reads back bit for bit.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "shell/params.h"
#include "shell/plugin.h"
#include "shell/state.h"

std::string stateText(const Plugin* pl) {
    char buf[1024];
    int len = 0;
    for (int k = 0; k < N_PARAMS; ++k)
        len += std::snprintf(buf + len, sizeof buf - len, "%d=%.17g\n", k, pl->par[k].load());
    len += std::snprintf(buf + len, sizeof buf - len, "%d=%.17g\n", static_cast<int>(PEAK_KEY), pl->inPeak.load());
    return std::string(buf, static_cast<size_t>(len));
}

// [main-thread]
static bool st_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) {
    const std::string text = stateText(Plugin::of(plugin));
    const char* buf = text.data();
    const int len = static_cast<int>(text.size());
    for (int done = 0; done < len;) {
        const int64_t n = stream->write(stream, buf + done, static_cast<uint64_t>(len - done));
        if (n <= 0) return false;
        done += static_cast<int>(n);
    }
    return true;
}

// Asks the host to read every parameter value again, when it offers "clap.params".
static void rescanValues(Plugin* pl) {
    if (!pl->host || !pl->host->get_extension) return;
    auto* hp = static_cast<const clap_host_params_t*>(pl->host->get_extension(pl->host, CLAP_EXT_PARAMS));
    if (hp && hp->rescan) hp->rescan(pl->host, CLAP_PARAM_RESCAN_VALUES);
}

// The whole text is parsed before anything is stored, so a refused text changes nothing.
// May run while the audio thread processes: every store is an atomic exchange.
bool loadStateText(Plugin* pl, const std::string& text) {
    if (text.size() > MAX_STATE) return false;
    double vals[N_PARAMS];
    for (int k = 0; k < N_PARAMS; ++k) vals[k] = PD[k].def;  // keys not seen load their defaults
    double peak = 0.0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        const long key = std::strtol(line.substr(0, eq).c_str(), nullptr, 10);
        const double v = std::strtod(line.c_str() + eq + 1, nullptr);
        if (key == PEAK_KEY)
            peak = v > 0 && v <= PEAK_PLAUSIBLE ? v : 0.0;  // NaN, too low or implausible: none learned
        else if (key >= 0 && key < N_PARAMS && std::isfinite(v))
            vals[key] = clampParam(static_cast<int>(key), v);
    }

    bool changed = false;
    pl->inPeak.exchange(peak);
    for (int k = 0; k < N_PARAMS; ++k) {
        const double old = pl->par[k].exchange(vals[k]);
        // Bitwise on purpose: any change of the stored bits (0 to -0 included) counts.
        // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
        if (std::memcmp(&old, &vals[k], sizeof old) != 0) changed = true;
    }
    pl->parDirty.exchange(true);
    if (pl->active.load() && pl->cfgWant() != pl->osNow.load()) ask_main(pl);
    if (changed) rescanValues(pl);
    return true;
}

// [main-thread] A read error anywhere refuses the whole state: nothing changes.
static bool st_load(const clap_plugin_t* plugin, const clap_istream_t* stream) {
    std::string text;
    char chunk[256];
    for (;;) {
        const int64_t n = stream->read(stream, chunk, sizeof chunk);
        if (n < 0) return false;
        if (n == 0) break;
        text.append(chunk, static_cast<size_t>(n));
        if (text.size() > MAX_STATE) return false;
    }
    return loadStateText(Plugin::of(plugin), text);
}

const clap_plugin_state_t EXT_STATE = {st_save, st_load};
