#include "shell/params.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

double clampParam(int id, double v) {
    if (std::isnan(v)) return PD[id].max;
    return v < PD[id].min ? PD[id].min : (v > PD[id].max ? PD[id].max : v);
}

int Plugin::liveFactor() const {
    const long l = std::lround(par[Oversampling].load());
    return l <= 0 ? 1 : (l == 1 ? 2 : 4);
}

int Plugin::cfgWant() const {
    const long r = std::lround(par[OfflineOversampling].load());
    if (r >= 1 && offline.load()) return r == 1 ? 8 : 16;
    return liveFactor();
}

// ---- "clap.params" ----------------------------------------------------------

// [main-thread]
static uint32_t par_count(const clap_plugin_t*) { return N_PARAMS; }

// [main-thread]
static bool par_info(const clap_plugin_t*, uint32_t index, clap_param_info_t* info) {
    if (index >= N_PARAMS) return false;
    const ParamDesc& d = PD[index];
    std::memset(info, 0, sizeof *info);
    info->id = index;
    info->flags = d.format == Format::Names ? CLAP_PARAM_IS_STEPPED | CLAP_PARAM_IS_AUTOMATABLE | CLAP_PARAM_IS_ENUM
                                            : CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    std::snprintf(info->name, sizeof info->name, "%s", d.name);
    std::snprintf(info->module, sizeof info->module, "%s", "Kestova ZEL-100");
    info->min_value = d.min;
    info->max_value = d.max;
    info->default_value = d.def;
    return true;
}

// [main-thread]
static bool par_value(const clap_plugin_t* plugin, clap_id id, double* out) {
    if (id >= N_PARAMS) return false;
    *out = Plugin::of(plugin)->par[id].load();
    return true;
}

// [main-thread]
static bool par_v2t(const clap_plugin_t*, clap_id id, double value, char* buf, uint32_t size) {
    if (id >= N_PARAMS) return false;
    if (!buf || size == 0) return true;
    const ParamDesc& d = PD[id];
    switch (d.format) {
        case Format::Names: {
            double k = std::round(value);  // halves away from zero
            if (!(k >= 0)) k = 0;          // also catches NaN
            if (k > d.nNames() - 1) k = d.nNames() - 1;
            std::snprintf(buf, size, "%s", d.names[static_cast<size_t>(k)]);
            break;
        }
        case Format::Decibels: std::snprintf(buf, size, "%+.1f dB", value); break;
        case Format::Millivolts: {
            // Millivolts peak of a sine as volts RMS, referred to 0 dBu = 0.7745966692 V RMS. The
            // figure comes from the millivolts as shown, so that the text reads back to itself.
            char mv[400];  // "%.0f" of the largest double has 309 digits
            std::snprintf(mv, sizeof mv, "%.0f", value);
            const double shown = std::strtod(mv, nullptr);
            double ratio = shown > 1e-6 ? shown / 1000.0 / std::sqrt(2.0) / 0.7745966692 : 9.128709292241653e-10;
            std::snprintf(buf, size, "%s mV (%+.1f dBu)", mv, 20.0 * std::log10(ratio));
            break;
        }
        case Format::Knob: std::snprintf(buf, size, "%.1f", value); break;
    }
    return true;
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

const char* skipBlanks(const char* s) {
    while (isBlank(*s)) ++s;
    return s;
}

// Case-insensitive: does s start with word? Returns the text after it, or null.
const char* startsWith(const char* s, const char* word) {
    for (; *word; ++s, ++word)
        if (std::tolower(static_cast<unsigned char>(*s)) != std::tolower(static_cast<unsigned char>(*word)))
            return nullptr;
    return s;
}

// A finite decimal number at s (after blanks); null when there is none. Hex forms, "inf" and
// "nan" are not numbers a user types, and a value too large for a double is refused.
const char* readNumber(const char* s, double* out) {
    s = skipBlanks(s);
    const char* digits = (*s == '+' || *s == '-') ? s + 1 : s;
    if (!(std::isdigit(static_cast<unsigned char>(digits[0])) ||
          (digits[0] == '.' && std::isdigit(static_cast<unsigned char>(digits[1])))))
        return nullptr;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return nullptr;
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (end == s || !std::isfinite(v)) return nullptr;
    *out = v;
    return end;
}

// A number as the value text shows it: blanks around it, the parameter's unit after it, and for
// the instrument level the dBu figure in brackets (ignored: the millivolts decide).
bool parseNumber(Format format, const char* text, double* out) {
    double v;
    const char* s = readNumber(text, &v);
    if (!s) return false;
    s = skipBlanks(s);
    if (const char* unit = unitOf(format)) {
        if (const char* after = startsWith(s, unit)) s = skipBlanks(after);
    }
    if (format == Format::Millivolts && *s == '(') {
        double dbu;
        const char* t = readNumber(s + 1, &dbu);
        if (t) t = startsWith(skipBlanks(t), "dBu");
        if (t) t = skipBlanks(t);
        if (!t || *t != ')') return false;
        s = skipBlanks(t + 1);
    }
    if (*s) return false;
    *out = v;
    return true;
}

}  // namespace

// [main-thread] Enumerated parameters take the first name (any case) that starts the text;
// otherwise the text must be a finite number, which is clamped into the range.
static bool par_t2v(const clap_plugin_t*, clap_id id, const char* text, double* out) {
    if (id >= N_PARAMS) return false;
    if (!text || !out) return false;
    const ParamDesc& d = PD[id];
    const char* s = skipBlanks(text);
    for (int k = 0; k < d.nNames(); ++k) {
        if (startsWith(s, d.names[static_cast<size_t>(k)])) {
            *out = k;
            return true;
        }
    }
    double v;
    if (!parseNumber(d.format, s, &v)) return false;
    *out = clampParam(static_cast<int>(id), v);
    return true;
}

// [active ? audio-thread : main-thread]
static void par_flush(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out) {
    Plugin* pl = Plugin::of(plugin);
    apply_events(pl, in);
    emit_gui(pl, out);
    if (pl->active.load() && pl->cfgWant() != pl->osNow.load()) ask_main(pl);
}

const clap_plugin_params_t EXT_PARAMS = {par_count, par_info, par_value, par_v2t, par_t2v, par_flush};

// ---- Events between host, editor and instance ------------------------------

void apply_events(Plugin* pl, const clap_input_events_t* in) {
    if (!in) return;
    const uint32_t n = in->size(in);
    for (uint32_t k = 0; k < n; ++k) {
        const clap_event_header_t* h = in->get(in, k);
        if (!h || h->space_id != CLAP_CORE_EVENT_SPACE_ID || h->type != CLAP_EVENT_PARAM_VALUE) continue;
        const auto* ev = reinterpret_cast<const clap_event_param_value_t*>(h);
        if (ev->param_id >= N_PARAMS) continue;
        pl->par[ev->param_id].exchange(clampParam(static_cast<int>(ev->param_id), ev->value));
        pl->parDirty.exchange(true);
    }
}

void emit_gui(Plugin* pl, const clap_output_events_t* out) {
    if (!out) {
        pl->edits.clear();
        return;
    }
    // An event the host refuses waits in the ring for the next call.
    pl->edits.drain([out](const EditEvent& e) {
        if (e.kind == EditKind::Value) {
            clap_event_param_value_t ev{};
            ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
            ev.param_id = static_cast<clap_id>(e.par);
            ev.cookie = nullptr;
            ev.note_id = -1;
            ev.port_index = -1;
            ev.channel = -1;
            ev.key = -1;
            ev.value = e.value;
            return out->try_push(out, &ev.header);
        }
        clap_event_param_gesture_t ev{};
        const uint16_t type =
            e.kind == EditKind::GestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN : CLAP_EVENT_PARAM_GESTURE_END;
        ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, type, 0};
        ev.param_id = static_cast<clap_id>(e.par);
        return out->try_push(out, &ev.header);
    });
}

// Asks the host to call flush soon, when it offers "clap.params".
static void requestFlush(Plugin* pl) {
    if (!pl->host || !pl->host->get_extension) return;
    auto* hp = static_cast<const clap_host_params_t*>(pl->host->get_extension(pl->host, CLAP_EXT_PARAMS));
    if (hp && hp->request_flush) hp->request_flush(pl->host);
}

void guiSetParam(Plugin* pl, int p, double v) {
    v = clampParam(p, v);
    if (v == pl->par[p].load()) return;
    pl->par[p].exchange(v);
    pl->parDirty.exchange(true);
    if (p == pl->gesturePar) {
        pl->edits.value(p, v);
    } else {
        pl->edits.begin(p);
        pl->edits.value(p, v);
        pl->edits.end(p);
    }
    requestFlush(pl);
}

void guiGestureBegin(Plugin* pl, int p) {
    // An open gesture is closed first, even one on p itself: a host must never see two begins in a row.
    if (pl->gesturePar >= 0) pl->edits.end(pl->gesturePar);
    pl->gesturePar = p;
    pl->edits.begin(p);
    requestFlush(pl);
}

void guiGestureEnd(Plugin* pl, int p) {
    if (p != pl->gesturePar) return;
    pl->gesturePar = -1;
    pl->edits.end(p);
    requestFlush(pl);
}
