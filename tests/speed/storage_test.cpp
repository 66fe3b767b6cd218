// Storage reuse and the wide dense products: compiling into a used system, moving a
// system into the runner and the panel products must give exactly what fresh storage,
// copies and the sparse lists give.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "circuit/compiler.h"
#include "circuit/runner.h"
#include "tests/runner/fixtures.h"

namespace {

void expectSameCsr(const dk::Sys::Csr& a, const dk::Sys::Csr& b) {
    EXPECT_EQ(a.row, b.row);
    EXPECT_EQ(a.col, b.col);
    EXPECT_EQ(a.val, b.val);
    EXPECT_EQ(a.ncols, b.ncols);
    EXPECT_EQ(a.dense, b.dense);
    EXPECT_EQ(a.full, b.full);
    EXPECT_EQ(a.pan, b.pan);
}

void expectSameSys(const dk::Sys& a, const dk::Sys& b) {
    EXPECT_EQ(a.nN, b.nN);
    EXPECT_EQ(a.nS, b.nS);
    EXPECT_EQ(a.nP, b.nP);
    EXPECT_EQ(a.nIn, b.nIn);
    EXPECT_EQ(a.nOut, b.nOut);
    EXPECT_EQ(a.nC, b.nC);
    EXPECT_EQ(a.T, b.T);
    for (auto m : {&dk::Sys::Xs, &dk::Sys::Xu, &dk::Sys::Xi, &dk::Sys::Ps, &dk::Sys::Pu, &dk::Sys::K, &dk::Sys::Ys,
                   &dk::Sys::Yu, &dk::Sys::Yi, &dk::Sys::Kt})
        EXPECT_TRUE(a.*m == b.*m);
    EXPECT_EQ(a.capG, b.capG);
    EXPECT_EQ(a.indG, b.indG);
    EXPECT_EQ(a.indAt, b.indAt);
    for (auto c : {&dk::Sys::csrP, &dk::Sys::csrK, &dk::Sys::csrX, &dk::Sys::csrY}) expectSameCsr(a.*c, b.*c);
    EXPECT_EQ(a.ready, b.ready);
}

TEST(StorageReuse, CompilingIntoAUsedSystemEqualsAFreshCompilation) {
    const rt::Circuit big = rt::diodeLadder(21), small = rt::diodeLadder(9);
    rt::Circuit changed = small;
    changed.net.rs[3].v = 1500.0;

    // A bigger system first, then a smaller one of another topology (full compilation),
    // then a resistor change (incremental): each into the same storage.
    dk::Compiler used;
    dk::Sys s;
    used.compile(big.net, rt::FS, s);
    used.compile(small.net, rt::FS, s);
    dk::Compiler fresh;
    expectSameSys(s, fresh.compile(small.net, rt::FS));

    used.compile(changed.net, rt::FS, s);
    EXPECT_EQ(used.updates, 1);
    expectSameSys(s, fresh.compile(changed.net, rt::FS));

    // A failed compilation leaves an empty, unfinished system, as into fresh storage.
    rt::Circuit broken = small;
    broken.net.cpls.push_back({{{1, 0}, {2, 0}}, dk::Mat(2, 2)});  // singular inductances
    used.compile(broken.net, rt::FS, s);
    dk::Compiler other;
    expectSameSys(s, other.compile(broken.net, rt::FS));
    EXPECT_FALSE(s.ready);
}

TEST(StorageReuse, MovedSystemRunsLikeACopyAndTheOldOneComesBack) {
    const rt::Circuit c = rt::diodeLadder(9);
    dk::Runner copied = c.runner();
    dk::Runner moved = c.runner();
    const dk::Sys before = moved.sys;

    rt::Circuit changed = c;
    changed.net.rs[2].v = 2200.0;
    const dk::Sys next = changed.compile();
    dk::Sys handed = next;
    copied.set(next);
    moved.set(std::move(handed));
    expectSameSys(handed, before);  // the runner's previous system, finished as it ran
    ASSERT_NO_FATAL_FAILURE(rt::expectSameSamples(copied, moved, 200));
    EXPECT_EQ(copied.x, moved.x);
}

// Row counts around the 8-row panels: one panel and a partial one, two and one row,
// two and a partial one. The dense products must match the sparse lists bit for bit.
TEST(StorageReuse, PanelProductsMatchTheSparseListsForAnyRowCount) {
    for (int m : {9, 17, 21}) {
        SCOPED_TRACE(m);
        const rt::Circuit c = rt::diodeLadder(m);
        dk::Runner dense = c.runner();
        dk::Runner sparse = c.runner([](dk::Runner& r) { r.denseCsr = false; });
        ASSERT_TRUE(dense.sys.csrX.dense);
        ASSERT_TRUE(dense.sys.csrK.dense);
        ASSERT_FALSE(sparse.sys.csrX.dense);
        ASSERT_NO_FATAL_FAILURE(rt::expectSameSamples(dense, sparse, 200));
        EXPECT_EQ(dense.x, sparse.x);
        EXPECT_EQ(dense.p, sparse.p);
    }
}

}  // namespace
