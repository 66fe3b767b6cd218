// Spectral figures of a periodic waveform for comparing two renderings of it.
#pragma once

#include <cstddef>
#include <vector>

namespace probe {

// Peak amplitudes of the components of x (n samples at `rate` hertz) at f, 2f, ...,
// count·f: a Hann-windowed DFT at those frequencies. Exact for a steady periodic x when
// the n samples span a whole number of periods of f, at least two.
std::vector<double> harmonics(const double* x, std::size_t n, double rate, double f, int count);

// How far a is from b over n samples: 20·log10 of the rms of a − b over the rms of b
// (−300 when they are equal, +300 when b is silent and a is not).
double differenceDb(const double* a, const double* b, std::size_t n);

// y(t), given at the increasing times t (a time repeated counts once), linearly
// interpolated at k/rate for k = 0 .. n−1; held at its ends outside them.
std::vector<double> onGrid(const std::vector<double>& t, const std::vector<double>& y, double rate, std::size_t n);

// 20·log10(v), at least −300.
double dB(double v);

}  // namespace probe
