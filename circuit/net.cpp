/*
 * Fills the netlist's element lists, turning node names into indices through n(), so the order of
 * calls fixes both node numbering and element order.
 */
#include "circuit/net.h"

namespace dk {

namespace {
constexpr double MIN_OHMS = 0.001;
}

int32_t Net::n(std::string_view name) {
    if (name == "0") return 0;
    // The map's transparent comparator takes the view directly; a string is built only for a new
    // name.
    auto it = names.find(name);
    if (it != names.end()) return it->second;
    // Counting up before storing leaves 0 to ground: the first new name gets 1, the second 2.
    ++count;
    names.emplace(std::string(name), count);
    return count;
}

// Floor at 1 mOhm keeps 1/R finite; a NaN is kept so that it shows up downstream.
double Net::floorOhms(double ohms) noexcept { return ohms < MIN_OHMS ? MIN_OHMS : ohms; }

void Net::r(std::string_view a, std::string_view b, double ohms) {
    // Looking up a before b gives a the lower index when both are new.
    int32_t na = n(a);
    int32_t nb = n(b);
    rs.push_back(R2{na, nb, floorOhms(ohms)});
}

void Net::c(std::string_view a, std::string_view b, double farads) {
    int32_t na = n(a);
    int32_t nb = n(b);
    cs.push_back(R2{na, nb, farads});
}

void Net::src(std::string_view node, double seriesOhms, int32_t input) {
    int32_t nn = n(node);
    srcs.push_back(Src{nn, seriesOhms, input});
}

void Net::out(std::string_view a, std::string_view b) {
    int32_t na = n(a);
    int32_t nb = n(b);
    outs.push_back(Out{na, nb});
}

void Net::coupled(const std::vector<std::pair<std::string, std::string>>& windings, const Mat& L) {
    Cpl g;
    g.w.reserve(windings.size());
    for (const auto& [a, b] : windings) {
        int32_t na = n(a);
        int32_t nb = n(b);
        // Pairs keep the order of windings, since row and column k of L belong to w[k].
        g.w.emplace_back(na, nb);
    }
    g.L = L;
    cpls.push_back(std::move(g));
}

}  // namespace dk
