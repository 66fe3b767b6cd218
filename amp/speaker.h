// Sound-pressure response of a guitar speaker (Celestion Vintage 30 data-sheet curve)
// as a chain of IIR sections: driver model, cone low-pass, optional high-pass and
// peaking bands, normalised to 0 dB at 1 kHz.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <vector>

namespace spkv {

// Driver and equaliser description. Units of vas and vb only enter as their ratio.
struct Params {
    double re = 6.3;       // voice-coil resistance, ohm
    double le = 0.001;     // voice-coil inductance, henry
    double r2 = 20;        // resistance in parallel with le, ohm
    double f0 = 40;        // free-air resonance, Hz
    double qms = 5.0;      // mechanical Q
    double qes = 0.55;     // electrical Q
    double vas = 280;      // equivalent air volume
    double vb = 85;        // closed-box volume; <= 0: no box
    double lpFreq = 3000;  // cone low-pass corner, Hz; <= 0: off
    double lpQ = 0.7;
    std::vector<std::array<double, 3>> bands;  // peaking bands: centre Hz, Q, gain dB
    double hpFreq = 0;                         // high-pass corner, Hz; <= 0: off
    double hpQ = 0.7;
};

// The values the amp engine designs with: a Vintage 30 in free air, seven bands.
Params vintage30();

// One section of order up to 4. Order 0 passes its input through (and counts as 1
// in the frequency response).
struct IIR {
    int32_t order = 0;
    double b[5] = {};
    double a[5] = {1.0, 0, 0, 0, 0};
    double s[5] = {};

    // Transposed direct form II.
    inline double run(double x) noexcept {
        const int n = order;
        if (n <= 0) return x;
        const double y = b[0] * x + s[0];
        for (int k = 1; k < n; ++k) s[k - 1] = b[k] * x + s[k] - a[k] * y;
        s[n - 1] = b[n] * x - a[n] * y;
        return y;
    }

    // B(z)/A(z) with z = exp(-j*omega) standing for one sample of delay.
    std::complex<double> response(std::complex<double> z) const noexcept;
};

struct Filter {
    IIR main;                // driver model, order 3
    IIR lowpass;             // order 2, or 0 when off
    IIR highpass;            // order 2, or 0 when off
    std::vector<IIR> peaks;  // one order-2 section per band
    double gain = 1.0;       // normalisation to 0 dB at 1 kHz
    Params params;           // parameters of the last design
    double fs = 48000;       // sample rate of the last design

    // Replaces every coefficient and clears every state. Allocates (peaks).
    void design(const Params& p, double fs);

    // One sample through all sections without the normalisation gain.
    inline double chain(double x) noexcept {
        double y = main.run(x);
        y = lowpass.run(y);
        y = highpass.run(y);
        for (IIR& q : peaks) y = q.run(y);
        return y;
    }
    // One sample through the whole filter.
    inline double run(double x) noexcept { return gain * chain(x); }

    // Zeroes the state of every section; coefficients stay.
    void reset() noexcept;

    // gain * product of all sections' B(z)/A(z); z = exp(-j*2*pi*f/fs).
    std::complex<double> response(std::complex<double> z) const noexcept;
    // The same at frequency f in hertz for the designed sample rate.
    std::complex<double> responseAt(double f) const noexcept;
};

// Bilinear transform s = 2*fs*(1 - 1/z)/(1 + 1/z), no prewarping, of the analog section
// sum num[i]*s^i / sum den[i]*s^i (i = 0..2); b and a are normalised to a[0] = 1.
void bilinear(const double num[3], const double den[3], double fs, double b[3], double a[3]);

}  // namespace spkv
