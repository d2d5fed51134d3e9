// SPDX-License-Identifier: MIT
// Reference transforms for the spectral tests: a direct O(n^2) DFT in long
// double, and a small deterministic random source.
#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/fft.h"

struct LongComplex {
    long double re;
    long double im;
};

// sum_m x[m] * e^(sign * 2 pi i k m / n) for k = 0 .. n-1, with the true 2 pi.
// Each angle is taken from (k*m) mod n, so it stays exact however large k*m grows.
inline std::vector<LongComplex> naive_dft(const std::vector<LongComplex>& x, int sign) {
    const long double two_pi = 6.283185307179586476925286766559005768L;
    size_t n = x.size();
    std::vector<LongComplex> unit(n);
    for (size_t i = 0; i < n; i++) {
        long double angle = two_pi * static_cast<long double>(i) / static_cast<long double>(n);
        unit[i] = {std::cos(angle), sign * std::sin(angle)};
    }
    std::vector<LongComplex> out(n);
    for (size_t k = 0; k < n; k++) {
        long double re = 0.0L, im = 0.0L;
        for (size_t m = 0; m < n; m++) {
            const LongComplex& w = unit[(k * m) % n];
            re += x[m].re * w.re - x[m].im * w.im;
            im += x[m].re * w.im + x[m].im * w.re;
        }
        out[k] = {re, im};
    }
    return out;
}

inline std::vector<LongComplex> to_long(const Complex* x, size_t n) {
    std::vector<LongComplex> out(n);
    for (size_t i = 0; i < n; i++) out[i] = {x[i].re, x[i].im};
    return out;
}

inline std::vector<LongComplex> to_long(const std::vector<double>& x) {
    std::vector<LongComplex> out(x.size());
    for (size_t i = 0; i < x.size(); i++) out[i] = {x[i], 0.0L};
    return out;
}

inline long double long_abs(const LongComplex& z) { return std::sqrt(z.re * z.re + z.im * z.im); }

// Largest |a[i] - b[i]| over the first n elements.
inline long double max_error(const Complex* a, const std::vector<LongComplex>& b, size_t n) {
    long double worst = 0.0L;
    for (size_t i = 0; i < n; i++) {
        LongComplex d = {a[i].re - b[i].re, a[i].im - b[i].im};
        long double e = long_abs(d);
        if (e > worst) worst = e;
    }
    return worst;
}

// xorshift64*: the same sequence on every platform and library.
struct TestRandom {
    uint64_t state;
    explicit TestRandom(uint64_t seed) : state(seed) {}
    // Uniform in [-1, 1).
    double next() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        uint64_t bits = (state * 0x2545F4914F6CDD1DULL) >> 11;
        return static_cast<double>(bits) * 0x1p-52 - 1.0;
    }
};
