// zel-probe op: the operating point of the whole amplifier after one second at rest.
#include <array>
#include <cstdio>

#include "tools/probe/common.h"

namespace probe {

int op(const Args& args) {
    const Options o = parseOptions(args, {"--rate", "--set", "--exact"});
    const zel::Core c = settledWhole(o.rate, o.setting, o.exact);
    const std::array<double, 3> u = c.restInputs();
    const std::vector<double> v = zel::nodeVoltages(c, u.data());
    if (v.empty()) throw Error("the amplifier circuit did not compile");
    for (const auto& [name, node] : c.net.names)  // the map is sorted by name
        std::printf("%s=%.6f\n", name.c_str(), v[std::size_t(node)]);
    return 0;
}

}  // namespace probe
