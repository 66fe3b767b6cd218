// zel-probe response: the small-signal frequency response as the editor plots it, for
// the given setting and for the reference with every knob at 0.5.
#include <cstdio>

#include "tools/probe/common.h"

namespace probe {

int response(const Args& args) {
    const Options o = parseOptions(args, {"--rate", "--set", "--tap", "--speaker", "--exact"});

    // Like the plot's engine: settled with the default setting, then each curve applies
    // its own setting at that operating point.
    zel::Core c = settledWhole(o.rate, zel::Setting{}, o.exact);
    if (o.tap != "amp") c = preampFrom(c, o.tap == "send");
    c.speaker.design(spkv::vintage30(), o.rate);
    c.speakerOn = o.speaker;

    const std::vector<double> cur = curve(c, o.setting);
    const std::vector<double> ref = curve(c, knobsAtHalf(o.setting));
    for (int k = 0; k < CURVE_POINTS; ++k)
        std::printf("%.3f %.4f %.4f\n", curveFreq(k), cur[std::size_t(k)], ref[std::size_t(k)]);
    return 0;
}

}  // namespace probe
