/*
 * Checks the compressed-row matrices of dk::Sys and the two forms in which they multiply. A Csr
 * needs row, col and val filled first; fin() then sets the column count and decides whether a
 * dense copy is kept as well, and apply() writes one sum per row in either form. finish() prepares
 * a whole Sys, joining its dense blocks side by side into such matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "circuit/sys.h"

namespace {

// One-row matrix with nnz stored entries at columns 0 .. nnz-1 (values 1, 2, 3, ...).
dk::Sys::Csr oneRow(int nnz) {
    dk::Sys::Csr m;
    // row holds offsets into col and val, one more than there are rows. ncols is left to fin().
    m.row = {0, nnz};
    for (int k = 0; k < nnz; ++k) {
        m.col.push_back(k);
        m.val.push_back(k + 1.0);
    }
    return m;
}

// A row turns dense if allowed, wider than 7 columns, and ten times its stored entries reach six
// times its cells: 6 of 10 gives 60 >= 60, 5 of 10 only 50.
TEST(Csr, DenseThresholds) {
    struct Case {
        int nnz, ncols;
        bool allow, dense;
    } cases[] = {
        {5, 8, true, true},    // 50 >= 48
        {4, 8, true, false},   // 40 < 48
        {7, 7, true, false},   // never dense at 7 columns or fewer
        {8, 8, false, false},  // not allowed
        {6, 10, true, true},   // exactly 60 %
        {5, 10, true, false},
    };
    for (const Case& c : cases) {
        dk::Sys::Csr m = oneRow(c.nnz);
        m.fin(c.ncols, c.allow);
        EXPECT_EQ(m.ncols, c.ncols);
        EXPECT_EQ(m.dense, c.dense) << c.nnz << " of " << c.ncols;
        EXPECT_EQ(m.full.size(), c.dense ? std::size_t(c.ncols) : 0u);
        EXPECT_EQ(m.val.size(), std::size_t(c.nnz));  // sparse lists kept either way
    }
    dk::Sys::Csr none;  // no rows: never dense
    none.row = {0};
    none.fin(9, true);
    EXPECT_FALSE(none.dense);
}

TEST(Csr, ApplyAgreesInBothForms) {
    // 2 rows x 9 columns; row 1 is empty.
    dk::Sys::Csr m;
    // Row 1 starts and ends at offset 6, so its sum has no terms and must be written as 0.
    m.row = {0, 6, 6};
    m.col = {0, 2, 3, 5, 7, 8};
    m.val = {1.5, -2.0, 0.25, 4.0, -1.0, 3.0};
    double x[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The sum is 39.5 and every term is exact in binary, so the test can ask for equality.
    const double want0 = 1.5 * 1 - 2.0 * 3 + 0.25 * 4 + 4.0 * 6 - 1.0 * 8 + 3.0 * 9;

    m.fin(9, true);
    ASSERT_FALSE(m.dense);  // 60 < 108 entries
    double y[3] = {99, 99, 99};
    m.apply(x, y);
    EXPECT_EQ(y[0], want0);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_EQ(y[2], 99.0);  // nothing past the last row

    dk::Sys::Csr d;
    d.row = {0, 9};
    for (int j = 0; j < 9; ++j) {
        d.col.push_back(j);
        // The values cycle through -1, 0, 1. The stored zeros count as entries, so the row is full
        // and turns dense.
        d.val.push_back(j % 3 - 1.0);
    }
    d.fin(9, true);
    ASSERT_TRUE(d.dense);
    double yd[2] = {99, 99};
    d.apply(x, yd);
    // fin() may run again on the same matrix: refusing density now has to drop the dense copy, and
    // the kept sparse lists still give the product.
    d.fin(9, false);
    EXPECT_FALSE(d.dense);
    EXPECT_TRUE(d.full.empty());
    double ys[2] = {99, 99};
    d.apply(x, ys);
    EXPECT_EQ(yd[0], ys[0]);
    EXPECT_EQ(yd[1], 99.0);
}

TEST(Sys, FinishBuildsSparseForms) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    dk::Sys s;
    s.nS = 2;
    s.nIn = 1;
    s.nP = 2;
    s.nOut = 0;
    s.Xs = dk::Mat(2, 2, {1, 0, 0, 2});
    s.Xu = dk::Mat(2, 1, {3, 0});
    s.Xi = dk::Mat(2, 2, {0, 4, nan, 0});
    s.Ps = dk::Mat(2, 2, {0, 0, 5, 0});
    s.Pu = dk::Mat(2, 1, {6, 7});
    s.K = dk::Mat(2, 2, {8, 9, 0, 10});
    s.Ys = dk::Mat(0, 2);
    s.Yu = dk::Mat(0, 1);
    s.Yi = dk::Mat(0, 2);
    s.finish();

    EXPECT_EQ(s.Kt, dk::Mat(2, 2, {8, 0, 9, 10}));
    // Columns run through Xs (0, 1), Xu (2) and Xi (3, 4). Row 0 holds 1, 3 and 4 at columns 0, 2
    // and 4; row 1 holds 2 at 1 and the NaN at 3.
    EXPECT_EQ(s.csrX.row, (std::vector<int32_t>{0, 3, 5}));
    EXPECT_EQ(s.csrX.col, (std::vector<int32_t>{0, 2, 4, 1, 3}));
    EXPECT_EQ(s.csrX.ncols, 5);
    EXPECT_TRUE(std::isnan(s.csrX.val[4]));  // a NaN is stored, zeros are not
    EXPECT_EQ(s.csrP.row, (std::vector<int32_t>{0, 1, 3}));
    EXPECT_EQ(s.csrP.col, (std::vector<int32_t>{2, 0, 2}));
    EXPECT_EQ(s.csrP.ncols, 3);
    EXPECT_EQ(s.csrK.val, (std::vector<double>{8, 9, 10}));
    EXPECT_EQ(s.csrY.rows(), 0);
    EXPECT_EQ(s.csrY.ncols, 5);
    for (const dk::Sys::Csr* c : {&s.csrP, &s.csrK, &s.csrX, &s.csrY}) EXPECT_FALSE(c->dense);

    // With no output rows apply() must not touch y. For csrP the ones add up each row: 6, then 5 +
    // 7 = 12.
    double z[5] = {1, 1, 1, 1, 1}, y = 42;
    s.csrY.apply(z, &y);
    EXPECT_EQ(y, 42.0);
    double p[2];
    s.csrP.apply(z, p);
    EXPECT_EQ(p[0], 6.0);
    EXPECT_EQ(p[1], 12.0);
}

}  // namespace
