// The plot's legend reads at every width: its eleven pieces (the blue line, "current", "setting",
// two dashes, "all", "knobs", "at", "5,", "same", "switches") stand apart in the order and
// proportions they have at the largest width, with letters at least 7 pixels from the top of
// "l" to the foot of ",".
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rig.h"

namespace {

struct Piece {
    int x0, x1;  // first and last column with ink
};

struct Legend {
    std::vector<Piece> pieces;
    int inkRows = 0;  // rows with ink over the words "all" to "switches"
};

// The legend band of a grab at width w: strip units 640 to 1190 across (the title ends left of
// it), 4 to 30 down from the plot's top. Ink is anything brighter than the plot's background;
// a run of at least 0.22 em of empty columns separates two pieces.
Legend legendOf(const zh::Shot& s, int w) {
    const double u = w / 1200.0, top = 260.0 * w / 1390 + 150 * u;
    const double em = std::max(12 * u, 9.0);
    const int xa = int(640 * u), xb = int(1190 * u), ya = int(top + 4 * u), yb = int(top + 30 * u);
    auto ink = [&](int x, int y) { return lum(s.at(x, y)) > 45; };  // the background is 23
    Legend l;
    int gap = 1 << 20;
    for (int x = xa; x <= xb; ++x) {
        bool any = false;
        for (int y = ya; y <= yb && !any; ++y) any = ink(x, y);
        if (!any) {
            ++gap;
            continue;
        }
        if (gap >= 0.22 * em || l.pieces.empty())
            l.pieces.push_back({x, x});
        else
            l.pieces.back().x1 = x;
        gap = 0;
    }
    if (l.pieces.size() == 11)
        for (int y = ya; y <= yb; ++y) {
            bool any = false;
            for (int x = l.pieces[5].x0; x <= l.pieces[10].x1 && !any; ++x) any = ink(x, y);
            l.inkRows += any;
        }
    return l;
}

TEST(PlotLegend, ReadsAtEveryWidth) {
    auto grab = [](int w) {
        Rig r;
        r.open(uint32_t(w));
        return legendOf(r.shot(), w);
    };
    const Legend ref = grab(2600);
    ASSERT_EQ(ref.pieces.size(), 11u);
    const double refSpan = ref.pieces[10].x1 - ref.pieces[5].x0;
    for (int w : {700, 820, 1000, 1200, 1750}) {
        SCOPED_TRACE("width " + std::to_string(w));
        const Legend l = grab(w);
        ASSERT_EQ(l.pieces.size(), 11u);
        EXPECT_GE(l.inkRows, 7);
        // Each word of "all knobs at 5, same switches" where it is at 2600, within two pixels.
        const double span = l.pieces[10].x1 - l.pieces[5].x0;
        for (size_t k = 5; k < 11; ++k) {
            SCOPED_TRACE("piece " + std::to_string(k));
            EXPECT_NEAR(l.pieces[k].x0 - l.pieces[5].x0, (ref.pieces[k].x0 - ref.pieces[5].x0) * span / refSpan, 2.0);
            EXPECT_NEAR(l.pieces[k].x1 - l.pieces[5].x0, (ref.pieces[k].x1 - ref.pieces[5].x0) * span / refSpan, 2.0);
        }
    }
}

}  // namespace
