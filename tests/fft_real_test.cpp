// SPDX-License-Identifier: MIT
// The amplitude spectrum of a real signal against a direct long-double DFT
// and against values worked out by hand.
#include "fft/fft_real.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "fft/fft.h"
#include "naive_dft.h"

namespace {

constexpr long double EPS = std::numeric_limits<double>::epsilon();

std::vector<double> random_samples(int32_t n, uint64_t seed) {
    TestRandom random(seed);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) v = random.next();
    return x;
}

// The layout of the result, from the direct sums of the input.
std::vector<long double> expected_spectrum(const std::vector<double>& x) {
    size_t n = x.size(), h = n / 2;
    std::vector<LongComplex> spectrum = naive_dft(to_long(x), -1);
    std::vector<long double> out(h + 1);
    out[0] = spectrum[0].re / n;
    for (size_t k = 1; k < h; k++) out[k] = long_abs(spectrum[k]) / h;
    out[h] = spectrum[h].re / n;
    return out;
}

void expect_upper_half_untouched(const std::vector<double>& after, const std::vector<double>& before) {
    size_t h = before.size() / 2;
    EXPECT_EQ(std::memcmp(after.data() + h + 1, before.data() + h + 1, (before.size() - h - 1) * sizeof(double)), 0);
}

TEST(FftRealTest, MatchesDirectDft) {
    for (int32_t n = 2; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<double> input = random_samples(n, 0x7ea10000u + static_cast<uint64_t>(n));
        std::vector<double> x = input;
        fft_real_magnitude(x.data(), n);

        std::vector<long double> expected = expected_spectrum(input);
        // The transform's error on X[k] (about eps * log2 n * sqrt n for these
        // values), divided by n/2.
        long double bound = 128.0L * EPS * (ilog2(n) + 1) / std::sqrt(static_cast<long double>(n));
        for (int32_t k = 0; k <= n / 2; k++) {
            ASSERT_LE(std::fabs(x[k] - expected[k]), bound) << "k = " << k;
            if (k > 0 && k < n / 2) {
                ASSERT_GE(x[k], 0.0) << "k = " << k;
            }
        }
        expect_upper_half_untouched(x, input);
    }
}

TEST(FftRealTest, TwoAndFourSamplesByHand) {
    std::vector<double> two = {0.3, -0.7};
    fft_real_magnitude(two.data(), 2);
    EXPECT_EQ(two[0], (0.3 + -0.7) / 2);
    EXPECT_EQ(two[1], (0.3 - -0.7) / 2);

    // Small integers keep the sums and the ends exact.
    const double x0 = 3, x1 = -5, x2 = 7, x3 = 2;
    std::vector<double> four = {x0, x1, x2, x3};
    fft_real_magnitude(four.data(), 4);
    EXPECT_EQ(four[0], (x0 + x1 + x2 + x3) / 4);
    EXPECT_NEAR(four[1], std::hypot(x0 - x2, x1 - x3) / 2, 1e-14);
    EXPECT_EQ(four[2], (x0 - x1 + x2 - x3) / 4);
    EXPECT_EQ(four[3], x3);
}

// A constant and an alternating signal pack into a constant complex array,
// whose transform is exact: so are these results.
TEST(FftRealTest, ConstantAndAlternatingAreExact) {
    for (int32_t n = 2; n <= 1024; n *= 2) {
        SCOPED_TRACE(n);
        int32_t h = n / 2;
        std::vector<double> constant(static_cast<size_t>(n), -0.375);
        std::vector<double> before = constant;
        fft_real_magnitude(constant.data(), n);
        EXPECT_EQ(constant[0], -0.375);
        EXPECT_EQ(constant[h], 0.0);
        for (int32_t k = 1; k < h; k++) ASSERT_EQ(constant[k], 0.0) << "k = " << k;
        expect_upper_half_untouched(constant, before);

        std::vector<double> alternating(static_cast<size_t>(n));
        for (int32_t m = 0; m < n; m++) alternating[m] = m % 2 ? -0.625 : 0.625;
        fft_real_magnitude(alternating.data(), n);
        EXPECT_EQ(alternating[0], 0.0);
        EXPECT_EQ(alternating[h], 0.625);
        for (int32_t k = 1; k < h; k++) ASSERT_EQ(alternating[k], 0.0) << "k = " << k;
    }
}

// A sampled cosine of amplitude a at bin k0 reads a at k0 whatever its phase.
TEST(FftRealTest, CosineGivesItsAmplitude) {
    const long double two_pi = 6.283185307179586476925286766559005768L;
    struct Row {
        int32_t n, k0;
        double a;
    } rows[] = {{4, 1, 0.5}, {16, 3, 0.8}, {256, 1, 0.25}, {2048, 1000, 0.9}, {2048, 1023, 0.3}};
    for (const Row& row : rows) {
        for (double phase : {0.0, 0.4, 1.5707963267948966, 2.5, -1.0}) {
            SCOPED_TRACE(::testing::Message() << "n = " << row.n << ", k0 = " << row.k0 << ", phase = " << phase);
            std::vector<double> x(static_cast<size_t>(row.n));
            for (int32_t m = 0; m < row.n; m++) {
                long double angle = two_pi * ((static_cast<int64_t>(row.k0) * m) % row.n) / row.n + phase;
                x[m] = static_cast<double>(row.a * std::cos(angle));
            }
            fft_real_magnitude(x.data(), row.n);
            for (int32_t k = 0; k <= row.n / 2; k++) {
                double expected = k == row.k0 ? row.a : 0.0;
                ASSERT_NEAR(x[k], expected, 1e-13) << "k = " << k;
            }
        }
    }
}

// The direct sums cannot see rounding; this pins it. The split of the half-length
// transform is redone here step by step (angle over n, cos and sin per bin,
// halves first, then the division by h) and must agree to the bit.
TEST(FftRealTest, SplitRoundsStepByStep) {
    for (int32_t n : {4, 16, 1024}) {
        SCOPED_TRACE(n);
        int32_t h = n / 2;
        std::vector<double> input = random_samples(n, 0x5b1170000u + static_cast<uint64_t>(n));
        std::vector<Complex> z(static_cast<size_t>(h));
        for (int32_t m = 0; m < h; m++) z[m] = {input[2 * m], input[2 * m + 1]};
        fft_forward(z.data(), h, nullptr, nullptr, nullptr);

        std::vector<double> expected = input;
        expected[0] = (z[0].re + z[0].im) / n;
        expected[h] = (z[0].re - z[0].im) / n;
        for (int32_t k = 1; k < h; k++) {
            double theta = (static_cast<double>(k) * 6.283185307179567) / static_cast<double>(n);
            double c = std::cos(theta), sn = std::sin(theta);
            Complex a = z[k], b = z[h - k];
            double p = (a.im + b.im) * 0.5, q = (a.re - b.re) * 0.5;
            double re = ((a.re + b.re) * 0.5 + c * p - sn * q) / h;
            double im = ((a.im - b.im) * 0.5 - sn * p - c * q) / h;
            expected[k] = std::sqrt(re * re + im * im);
        }

        std::vector<double> x = input;
        fft_real_magnitude(x.data(), n);
        EXPECT_EQ(std::memcmp(x.data(), expected.data(), x.size() * sizeof(double)), 0);
    }
}

}  // namespace
