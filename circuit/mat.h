// Dense row-major matrix of doubles: the storage record shared by the netlist,
// the compiler and the compiled system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace dk {

struct Mat {
    int32_t rows = 0;
    int32_t cols = 0;
    std::vector<double> a;  // rows * cols entries; element (i, j) is a[i * cols + j]

    Mat() = default;
    // rows x cols zeros (a negative size counts as 0).
    Mat(int32_t r, int32_t c)
        : rows(r < 0 ? 0 : r), cols(c < 0 ? 0 : c), a(std::size_t(rows) * std::size_t(cols), 0.0) {}
    // rows x cols with the given row-major entries (used as they are).
    Mat(int32_t r, int32_t c, std::vector<double> v) : rows(r), cols(c), a(std::move(v)) {}

    // Becomes rows x cols zeros (a negative size counts as 0), reusing the storage.
    void zeros(int32_t r, int32_t c) {
        rows = r < 0 ? 0 : r;
        cols = c < 0 ? 0 : c;
        a.assign(std::size_t(rows) * std::size_t(cols), 0.0);
    }

    double& operator()(int32_t i, int32_t j) noexcept { return a[std::size_t(i) * std::size_t(cols) + std::size_t(j)]; }
    double operator()(int32_t i, int32_t j) const noexcept {
        return a[std::size_t(i) * std::size_t(cols) + std::size_t(j)];
    }
    double* row(int32_t i) noexcept { return a.data() + std::size_t(i) * std::size_t(cols); }
    const double* row(int32_t i) const noexcept { return a.data() + std::size_t(i) * std::size_t(cols); }

    bool operator==(const Mat&) const = default;
};

}  // namespace dk
