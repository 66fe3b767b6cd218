// Parameters, state and descriptor information for zel-render.
#include "tools/render/plugin_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/render/value_text.h"

namespace zr {
namespace {

// Translates between the user's text and a plug-in's CLAP parameters, and prints what the plug-in
// says about itself. resolveParams finds the parameter for each argument by id or name and turns
// its text into a value within range; the plug-in receives nothing until applyParams sends the
// results as events. An unknown name or refused text throws Error, so one bad argument stops the
// whole set before it is applied. Warnings about clamped values travel inside the ParamSet entries
// until printWarnings shows them. A missing parameter extension is an error for these steps, while
// printInfo just leaves out its parameter count.
const clap_plugin_params_t& paramsOf(const zh::Instance& inst) {
    const clap_plugin_params_t* p = inst.params();
    if (!p) throw Error("the plug-in offers no parameters (clap.params)");
    return *p;
}

std::vector<clap_param_info_t> allInfos(const zh::Instance& inst) {
    const clap_plugin_params_t& p = paramsOf(inst);
    std::vector<clap_param_info_t> r;
    for (uint32_t i = 0, n = p.count(inst.plugin); i < n; ++i) {
        clap_param_info_t info{};
        // An index the plug-in gives no information for is skipped, so positions in the result
        // need not match the plug-in's own parameter indices.
        if (p.get_info(inst.plugin, i, &info)) r.push_back(info);
    }
    return r;
}

bool caseEqualPrefix(const std::string& prefix, const char* name) {
    // Only the length of the prefix is compared: "ba" matches "Bass", and an empty prefix matches
    // every name. A key longer than the name fails at the name's terminator.
    return strncasecmp(prefix.c_str(), name, prefix.size()) == 0;
}

// A whole-string decimal number, or nothing.
bool parseNumber(const std::string& s, double& v) {
    // strtod reads nothing from empty text and leaves end at the terminator, which would pass the
    // test below as a valid 0.
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // v is overwritten even when the function returns false, so the caller must not count on its
    // old value.
    v = std::strtod(s.c_str(), &end);
    return errno == 0 && end && *end == '\0';
}

// Digits only: "12" is an id, while "-1" and "1.5" are looked up as names.
bool isId(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

const clap_param_info_t& findByName(const std::vector<clap_param_info_t>& infos, const std::string& key,
                                    const std::string& hint) {
    // Exact names, case included, are tried before prefixes. Otherwise "Bass" would be ambiguous
    // beside a parameter called "Bass Boost".
    for (const auto& i : infos)
        if (key == i.name) return i;
    const clap_param_info_t* hit = nullptr;
    int hits = 0;
    std::string names;
    for (const auto& i : infos) {
        if (!caseEqualPrefix(key, i.name)) continue;
        names += std::string(hits ? ", " : "") + "'" + i.name + "'";
        hit = &i;
        ++hits;
    }
    if (hits == 0) throw Error("unknown parameter '" + key + "' (" + hint + ")");
    if (hits > 1) throw Error("ambiguous parameter '" + key + "': " + names);
    // The reference points into infos, so the caller must keep that vector alive and unchanged
    // while using it.
    return *hit;
}

// The choices of an enumerated parameter with their texts; empty for any other parameter.
std::vector<Choice> choicesOf(const clap_plugin_params_t& p, const zh::Instance& inst, const clap_param_info_t& info) {
    std::vector<Choice> r;
    // Rounds inward to whole steps: a range of 0.5 to 3.2 gives 1 to 3.
    const double lo = std::ceil(info.min_value), hi = std::floor(info.max_value);
    // At most 256 choices are listed, as 0 to 255 differ by 255. Written as a negated comparison,
    // the test also refuses a range that is not a number, where a plain >= would let it through.
    if (!(info.flags & CLAP_PARAM_IS_ENUM) || !(info.flags & CLAP_PARAM_IS_STEPPED) || !(hi - lo < 256)) return r;
    for (double v = lo; v <= hi; ++v) {
        char text[256] = "";
        // One value without a text drops the whole list, and resolveParams then treats the
        // parameter as one that is not enumerated.
        if (!p.value_to_text(inst.plugin, info.id, v, text, sizeof text)) return {};
        text[sizeof text - 1] = '\0';
        r.push_back({v, text});
    }
    return r;
}

// v clamped into the parameter's range; `typed` is what the user asked for. A clamped value
// leaves a warning in s.
void clampInto(const clap_plugin_params_t& p, const zh::Instance& inst, const clap_param_info_t& info, double typed,
               ParamSet& s) {
    const double v = std::clamp(s.value, info.min_value, info.max_value);
    // Comparing s.value alone is not enough. If the range is 0 to 10, the user typed 12 and the
    // plug-in already returned 10, the value is in range but the warning is still due.
    if (typed >= info.min_value && typed <= info.max_value && v == s.value) return;
    s.value = v;
    char text[256] = "";
    // Without a usable text from the plug-in, the warning shows the bare number.
    if (!p.value_to_text(inst.plugin, info.id, v, text, sizeof text) || !text[0])
        std::snprintf(text, sizeof text, "%g", v);
    text[sizeof text - 1] = '\0';
    char line[512];
    std::snprintf(line, sizeof line, "'%s' %g is outside %g to %g: set to %s", info.name, typed, info.min_value,
                  info.max_value, text);
    s.warning = line;
}

}  // namespace

std::vector<ParamSet> resolveParams(const zh::Instance& inst, const std::vector<ParamArg>& args,
                                    const std::string& hint) {
    // Returns before paramsOf, so a plug-in without parameters still works when no --param is
    // given.
    if (args.empty()) return {};
    const clap_plugin_params_t& p = paramsOf(inst);
    const std::vector<clap_param_info_t> infos = allInfos(inst);
    std::vector<ParamSet> r;
    for (const ParamArg& a : args) {
        const clap_param_info_t* info = nullptr;
        if (isId(a.key)) {
            char* end = nullptr;
            unsigned long id = std::strtoul(a.key.c_str(), &end, 10);
            for (const auto& i : infos)
                if (i.id == id) info = &i;
            if (!info) throw Error("unknown parameter id " + a.key + " (" + hint + ")");
        } else {
            info = &findByName(infos, a.key, hint);
        }
        ParamSet s{info->id, 0, {}};
        double typed = 0;
        const std::vector<Choice> choices = choicesOf(p, inst, *info);
        // A plain value needs both a numeric key and a numeric text. "3=Normal" finds the
        // parameter by id but then has its text read like that of a named one.
        if (isId(a.key) && parseNumber(a.text, s.value)) {
            clampInto(p, inst, *info, s.value, s);  // a plain value
        } else if (!choices.empty()) {
            // Enumerated parameters are matched against their listed texts, without asking the
            // plug-in's text_to_value.
            s.value = matchChoice(info->name, choices, a.text);
        } else if (p.text_to_value(inst.plugin, info->id, a.text.c_str(), &s.value)) {
            // The plug-in may clamp by itself: the number typed tells.
            if (!leadingNumber(a.text, typed) || std::clamp(typed, info->min_value, info->max_value) != s.value)
                typed = s.value;
            // With a range of 0 to 10 and "12" typed, a plug-in that returns 10 agrees with the
            // clamped 12, so typed stays 12 and a warning follows. If the number read is 2 but the
            // plug-in returns 5, it read the text in its own way, and typed takes its result.
            clampInto(p, inst, *info, typed, s);
        } else {
            char range[96];
            std::snprintf(range, sizeof range, " (a number from %g to %g)", info->min_value, info->max_value);
            throw Error("parameter '" + std::string(info->name) + "' does not accept '" + a.text + "'" + range);
        }
        // Repeated parameters are kept in order and not merged, so each later becomes its own
        // event.
        r.push_back(s);
    }
    return r;
}

void printWarnings(const char* tool, const std::vector<ParamSet>& sets, FILE* f) {
    for (const ParamSet& s : sets)
        if (!s.warning.empty()) std::fprintf(f, "%s: warning: %s\n", tool, s.warning.c_str());
}

void applyParams(zh::Instance& inst, const std::vector<ParamSet>& sets) {
    if (sets.empty()) return;
    zh::InputEvents in;
    for (const ParamSet& s : sets) in.addParam(s.id, s.value);
    // flush needs a list the plug-in can write its own events to; they are not read here.
    zh::OutputEvents out;
    // All values go in one call. CLAP does not allow flush to run at the same time as process, so
    // call this only while no processing is under way.
    paramsOf(inst).flush(inst.plugin, in.list(), out.list());
}

void listParams(const zh::Instance& inst, FILE* out) {
    const clap_plugin_params_t& p = paramsOf(inst);
    const std::vector<clap_param_info_t> infos = allInfos(inst);
    // 4 is the length of the heading "name", so the column never gets narrower than its title.
    int width = 4;
    for (const auto& i : infos) width = std::max(width, int(std::strlen(i.name)));
    std::fprintf(out, "%4s  %-*s  %10s %10s %10s %10s  %s\n", "id", width, "name", "min", "max", "default", "value",
                 "text");
    for (const auto& i : infos) {
        double v = 0;
        // A value that cannot be read is shown as "?", while a value without a text keeps its
        // number and leaves the last column blank.
        bool hasValue = p.get_value(inst.plugin, i.id, &v);
        char text[256] = "";
        if (hasValue && !p.value_to_text(inst.plugin, i.id, v, text, sizeof text)) text[0] = '\0';
        text[sizeof text - 1] = '\0';
        std::fprintf(out, "%4u  %-*s  %10g %10g %10g ", i.id, width, i.name, i.min_value, i.max_value, i.default_value);
        if (hasValue)
            std::fprintf(out, "%10g  %s\n", v, text);
        else
            std::fprintf(out, "%10s\n", "?");
    }
}

void printInfo(const zh::Module& module, const zh::Instance& inst, FILE* out) {
    const clap_plugin_descriptor_t* d = inst.plugin->desc;
    // Descriptor strings may be null, and printing a null pointer with %s is undefined, so they
    // become empty text.
    auto s = [](const char* t) { return t ? t : ""; };
    std::fprintf(out, "module:       %s\n", module.path.c_str());
    std::fprintf(out, "clap version: %u.%u.%u\n", module.entry->clap_version.major, module.entry->clap_version.minor,
                 module.entry->clap_version.revision);
    std::fprintf(out, "plug-ins:     %u\n", module.count());
    std::fprintf(out, "id:           %s\n", s(d->id));
    std::fprintf(out, "name:         %s\n", s(d->name));
    std::fprintf(out, "vendor:       %s\n", s(d->vendor));
    std::fprintf(out, "version:      %s\n", s(d->version));
    std::fprintf(out, "url:          %s\n", s(d->url));
    std::fprintf(out, "manual url:   %s\n", s(d->manual_url));
    std::fprintf(out, "support url:  %s\n", s(d->support_url));
    std::fprintf(out, "description:  %s\n", s(d->description));
    std::fprintf(out, "features:    ");
    // The feature list ends with a null entry; the test of f itself covers a descriptor without a
    // list.
    for (const char* const* f = d->features; f && *f; ++f) std::fprintf(out, " %s", *f);
    std::fprintf(out, "\nextensions:\n");
    static const char* const KNOWN[] = {
        CLAP_EXT_PARAMS,
        CLAP_EXT_STATE,
        CLAP_EXT_AUDIO_PORTS,
        CLAP_EXT_CONFIGURABLE_AUDIO_PORTS,
        CLAP_EXT_CONFIGURABLE_AUDIO_PORTS_COMPAT,
        CLAP_EXT_LATENCY,
        CLAP_EXT_RENDER,
        CLAP_EXT_GUI,
        CLAP_EXT_TIMER_SUPPORT,
        CLAP_EXT_PRESET_LOAD,
        CLAP_EXT_PRESET_LOAD_COMPAT,
    };
    // Just the ids in this table are asked for, so an extension outside it does not appear in the
    // output.
    for (const char* id : KNOWN) std::fprintf(out, "  %-38s %s\n", id, inst.extension(id) ? "yes" : "no");
    if (const clap_plugin_audio_ports_t* ap = inst.audioPorts()) {
        std::fprintf(out, "audio ports:\n");
        // Input ports are listed first, then outputs, each numbered from 0. A port whose
        // information cannot be read is left out, and the numbers of the others do not shift.
        for (bool input : {true, false})
            for (uint32_t i = 0, n = ap->count(inst.plugin, input); i < n; ++i) {
                clap_audio_port_info_t info{};
                if (ap->get(inst.plugin, i, input, &info))
                    std::fprintf(out, "  %s %u: %s, %u channel%s%s\n", input ? "input" : "output", i, info.name,
                                 info.channel_count, info.channel_count == 1 ? "" : "s",
                                 (info.flags & CLAP_AUDIO_PORT_IS_MAIN) ? " (main)" : "");
            }
    }
    if (const clap_plugin_params_t* p = inst.params()) std::fprintf(out, "parameters:   %u\n", p->count(inst.plugin));
    // The preset factory is asked of the module, not the instance, and the line is left out when
    // there is none.
    if (const clap_preset_discovery_factory_t* f = zh::presetFactory(module))
        std::fprintf(out, "preset providers: %u\n", f->count(f));
}

}  // namespace zr
