// SPDX-License-Identifier: MIT
// The complex transform, its tables and the integer helpers, against a direct
// long-double DFT and against values worked out by hand.
#include "fft/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "naive_dft.h"
#include "support/test_tables.h"

namespace {

constexpr long double EPS = std::numeric_limits<double>::epsilon();

std::vector<Complex> random_signal(int32_t n, uint64_t seed) {
    TestRandom random(seed);
    std::vector<Complex> x(static_cast<size_t>(n));
    for (Complex& v : x) {
        v.re = random.next();
        v.im = random.next();
    }
    return x;
}

// Error allowances for one transform of length n with parts in [-1, 1]: a few
// roundings per stage, grown with the size of the result (sqrt n for random
// values, n for a tone, whose errors add up coherently). The tables' 2 pi lies
// about 3e-15 (relative) below the true one; the allowances absorb that too.
// Measured worst cases lie 4 to 5 times below them.
long double transform_bound(int32_t n) {
    return 128.0L * EPS * (ilog2(n) + 1) * std::sqrt(static_cast<long double>(n));
}

long double tone_bound(int32_t n) { return 64.0L * EPS * (ilog2(n) + 1) * n; }

bool same_bits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

TEST(FftIntegerTest, Ilog2) {
    struct Row {
        int32_t v, expected;
    } rows[] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {2147483647, 30}};
    for (const Row& row : rows) EXPECT_EQ(ilog2(row.v), row.expected) << "v = " << row.v;
}

TEST(FftIntegerTest, Ipow) {
    struct Row {
        int32_t base, exp, expected;
    } rows[] = {{2, 10, 1024}, {2, 0, 1}, {2, -1, 1}, {3, 4, 81}, {-2, 3, -8}, {2, 31, INT32_MIN}, {2, 32, 0}};
    for (const Row& row : rows) EXPECT_EQ(ipow(row.base, row.exp), row.expected) << row.base << "^" << row.exp;
}

TEST(FftIntegerTest, BitReverse) {
    struct Row {
        uint32_t v;
        int32_t bits, expected;
    } rows[] = {{1, 3, 4}, {6, 3, 3}, {255, 3, 7}, {5, 0, 0}, {5, -2, 0}, {1, 1, 1}, {0x12345678u, 32, 0x1E6A2C48}};
    for (const Row& row : rows)
        EXPECT_EQ(bit_reverse(row.v, row.bits), row.expected) << "v = " << row.v << ", bits = " << row.bits;
}

TEST(FftTablesTest, SmallTablesByHand) {
    {
        TestTables t(1);
        EXPECT_EQ(t.cos_table[0], 1.0);
        EXPECT_EQ(t.sin_table[0], 0.0);
        EXPECT_FALSE(std::signbit(t.sin_table[0]));
        EXPECT_EQ(t.bitrev_table[0], 0);
    }
    {
        TestTables t(4);
        const int32_t expected[] = {0, 2, 1, 3};
        EXPECT_TRUE(same_bits(t.bitrev_table, expected, sizeof expected));
    }
    {
        TestTables t(8);
        const int32_t expected[] = {0, 4, 2, 6, 1, 5, 3, 7};
        EXPECT_TRUE(same_bits(t.bitrev_table, expected, sizeof expected));
    }
}

// Every entry is exactly the library sine / cosine of the angle formed in this
// order, ((double)k * 6.283185307179567) / n: k * (2 pi / n) would round
// differently. The slightly short 2 pi shows in the sine at k = n/2, which is
// pi minus the angle, about 9.9e-15, and not the 1.2e-16 of sin(M_PI).
TEST(FftTablesTest, EntriesFollowTheAngleFormula) {
    for (int32_t n = 1; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        TestTables t(n);
        int32_t bits = ilog2(n);
        for (int32_t k = 0; k < n; k++) {
            double theta = (static_cast<double>(k) * 6.283185307179567) / static_cast<double>(n);
            ASSERT_EQ(t.cos_table[k], std::cos(theta)) << "k = " << k;
            ASSERT_EQ(t.sin_table[k], std::sin(theta)) << "k = " << k;
            int32_t reversed = 0;
            for (int32_t i = 0; i < bits; i++)
                if (k & (1 << i)) reversed |= 1 << (bits - 1 - i);
            ASSERT_EQ(t.bitrev_table[k], reversed) << "k = " << k;
        }
        if (n >= 2) {
            const long double pi = 3.141592653589793238462643383279502884L;
            long double short_by = pi - static_cast<long double>(6.283185307179567 / 2.0);
            EXPECT_NEAR(t.sin_table[n / 2], static_cast<double>(short_by), 1e-18);
        }
    }
}

// Forward and inverse against the direct sums, for every length 1 .. 4096,
// with shared tables and with tables built by the call; both ways must give
// the same bits.
TEST(FftTransformTest, MatchesDirectDft) {
    for (int32_t n = 1; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<Complex> input = random_signal(n, 0x5eed0000u + static_cast<uint64_t>(n));
        TestTables t(n);
        for (int sign : {-1, +1}) {
            SCOPED_TRACE(sign < 0 ? "forward" : "inverse");
            std::vector<Complex> shared = input, own = input;
            if (sign < 0) {
                fft_forward(shared.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
                fft_forward(own.data(), n, nullptr, nullptr, nullptr);
            } else {
                fft_inverse(shared.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
                fft_inverse(own.data(), n, nullptr, nullptr, nullptr);
            }
            std::vector<LongComplex> expected = naive_dft(to_long(input.data(), input.size()), sign);
            EXPECT_LE(max_error(shared.data(), expected, input.size()), transform_bound(n));
            EXPECT_TRUE(same_bits(shared.data(), own.data(), input.size() * sizeof(Complex)));
        }
    }
}

TEST(FftTransformTest, RoundTrips) {
    for (int32_t n = 1; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<Complex> input = random_signal(n, 0xabcd0000u + static_cast<uint64_t>(n));
        TestTables t(n);
        std::vector<Complex> x = input;
        fft_forward(x.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
        fft_inverse(x.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
        std::vector<LongComplex> scaled(input.size());
        for (size_t i = 0; i < input.size(); i++)
            scaled[i] = {n * (long double)input[i].re, n * (long double)input[i].im};
        long double bound = 4.0L * EPS * (ilog2(n) + 1);
        EXPECT_LE(max_error(x.data(), scaled, input.size()), bound * n);

        fft_normalize(x.data(), n);
        EXPECT_LE(max_error(x.data(), to_long(input.data(), input.size()), input.size()), bound);
    }
}

TEST(FftTransformTest, SmallLengthsByHand) {
    // n = 1: no stage, no move.
    Complex one[] = {{0.3, -0.7}};
    fft_forward(one, 1, nullptr, nullptr, nullptr);
    EXPECT_EQ(one[0].re, 0.3);
    EXPECT_EQ(one[0].im, -0.7);

    // n = 2: one stage with factor 1, exact for any values.
    Complex two[] = {{0.3, -0.7}, {0.11, 0.5}};
    fft_forward(two, 2, nullptr, nullptr, nullptr);
    EXPECT_EQ(two[0].re, 0.3 + 0.11);
    EXPECT_EQ(two[0].im, -0.7 + 0.5);
    EXPECT_EQ(two[1].re, 0.3 - 0.11);
    EXPECT_EQ(two[1].im, -0.7 - 0.5);

    // n = 4: X0 = a+b+c+d, X1 = (a-c) - i(b-d), X2 = a-b+c-d, X3 = (a-c) + i(b-d).
    Complex a = {1, 2}, b = {-3, 0.5}, c = {4, -1}, d = {0.25, 7};
    Complex four[] = {a, b, c, d};
    fft_forward(four, 4, nullptr, nullptr, nullptr);
    Complex ac = {a.re - c.re, a.im - c.im}, bd = {b.re - d.re, b.im - d.im};
    Complex expected[] = {{a.re + b.re + c.re + d.re, a.im + b.im + c.im + d.im},
                          {ac.re + bd.im, ac.im - bd.re},
                          {a.re - b.re + c.re - d.re, a.im - b.im + c.im - d.im},
                          {ac.re - bd.im, ac.im + bd.re}};
    for (int k = 0; k < 4; k++) {
        EXPECT_NEAR(four[k].re, expected[k].re, 1e-13) << "k = " << k;
        EXPECT_NEAR(four[k].im, expected[k].im, 1e-13) << "k = " << k;
    }

    // The same, step by step as the butterflies run: stage 0 with factor 1,
    // stage 1 with factor 1 on (0,1) and table entry 1 on (2,3), then the
    // swap of 1 and 2. Every bit must agree.
    TestTables t(4);
    double cw = t.cos_table[1], sw = t.sin_table[1];
    Complex u0 = {a.re + c.re, a.im + c.im}, u2 = {a.re - c.re, a.im - c.im};
    Complex u1 = {b.re + d.re, b.im + d.im}, u3 = {b.re - d.re, b.im - d.im};
    Complex p = {u3.re * cw + u3.im * sw, u3.im * cw - u3.re * sw};
    Complex steps[] = {{u0.re + u1.re, u0.im + u1.im},
                       {u2.re + p.re, u2.im + p.im},
                       {u0.re - u1.re, u0.im - u1.im},
                       {u2.re - p.re, u2.im - p.im}};
    EXPECT_TRUE(same_bits(four, steps, sizeof steps));
}

// Only the first block of every stage holds nonzero values here and it always
// uses the factor 1, so these results are exact.
TEST(FftTransformTest, ImpulseAndConstantAreExact) {
    for (int32_t n = 1; n <= 4096; n *= 2) {
        SCOPED_TRACE(n);
        std::vector<Complex> impulse(static_cast<size_t>(n), Complex{0.0, 0.0});
        impulse[0] = {1.0, 0.0};
        fft_forward(impulse.data(), n, nullptr, nullptr, nullptr);
        for (int32_t k = 0; k < n; k++) {
            ASSERT_EQ(impulse[k].re, 1.0) << "k = " << k;
            ASSERT_EQ(impulse[k].im, 0.0) << "k = " << k;
        }

        std::vector<Complex> constant(static_cast<size_t>(n), Complex{0.75, -0.25});
        fft_forward(constant.data(), n, nullptr, nullptr, nullptr);
        EXPECT_EQ(constant[0].re, 0.75 * n);
        EXPECT_EQ(constant[0].im, -0.25 * n);
        for (int32_t k = 1; k < n; k++) {
            ASSERT_EQ(constant[k].re, 0.0) << "k = " << k;
            ASSERT_EQ(constant[k].im, 0.0) << "k = " << k;
        }
    }
}

TEST(FftTransformTest, ToneLandsInItsBin) {
    const long double two_pi = 6.283185307179586476925286766559005768L;
    struct Row {
        int32_t n, k0;
    } rows[] = {{8, 1}, {8, 5}, {64, 13}, {1024, 1000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << "n = " << row.n << ", k0 = " << row.k0);
        std::vector<Complex> x(static_cast<size_t>(row.n));
        for (int32_t m = 0; m < row.n; m++) {
            long double angle = two_pi * ((static_cast<int64_t>(row.k0) * m) % row.n) / row.n;
            x[m] = {static_cast<double>(std::cos(angle)), static_cast<double>(std::sin(angle))};
        }
        fft_forward(x.data(), row.n, nullptr, nullptr, nullptr);
        for (int32_t k = 0; k < row.n; k++) {
            double re = k == row.k0 ? row.n : 0.0;
            EXPECT_NEAR(x[k].re, re, static_cast<double>(tone_bound(row.n))) << "k = " << k;
            EXPECT_NEAR(x[k].im, 0.0, static_cast<double>(tone_bound(row.n))) << "k = " << k;
        }
    }
}

// The inverse flips the sine table for its own use; the caller's tables come
// back bit for bit, zero signs included (a planted -0.0 must stay -0.0).
TEST(FftTransformTest, InverseRestoresCallersTables) {
    for (int32_t n : {1, 2, 8, 1024}) {
        SCOPED_TRACE(n);
        TestTables t(n);
        for (bool plant_negative_zero : {false, true}) {
            if (plant_negative_zero) t.sin_table[0] = -0.0;
            std::vector<double> cos_before(t.cos_table, t.cos_table + n);
            std::vector<double> sin_before(t.sin_table, t.sin_table + n);
            std::vector<int32_t> bitrev_before(t.bitrev_table, t.bitrev_table + n);
            std::vector<Complex> x = random_signal(n, 77);
            fft_inverse(x.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
            EXPECT_TRUE(same_bits(t.sin_table, sin_before.data(), n * sizeof(double)));
            EXPECT_TRUE(same_bits(t.cos_table, cos_before.data(), n * sizeof(double)));
            EXPECT_TRUE(same_bits(t.bitrev_table, bitrev_before.data(), n * sizeof(int32_t)));
        }
    }
}

// With one or two tables missing the call builds its own set: the tables it
// was given are poisoned (they would spoil the result if read) and must come
// back untouched and still owned by the caller.
TEST(FftTransformTest, PartialTablesAreIgnored) {
    const int32_t n = 16;
    std::vector<Complex> input = random_signal(n, 4242);
    for (bool inverse : {false, true}) {
        std::vector<Complex> reference = input;
        if (inverse)
            fft_inverse(reference.data(), n, nullptr, nullptr, nullptr);
        else
            fft_forward(reference.data(), n, nullptr, nullptr, nullptr);
        for (int missing = 1; missing < 7; missing++) {
            SCOPED_TRACE(::testing::Message() << (inverse ? "inverse" : "forward") << ", missing mask " << missing);
            double* cos_table = static_cast<double*>(std::malloc(n * sizeof(double)));
            double* sin_table = static_cast<double*>(std::malloc(n * sizeof(double)));
            int32_t* bitrev_table = static_cast<int32_t*>(std::malloc(n * sizeof(int32_t)));
            for (int32_t k = 0; k < n; k++) {
                cos_table[k] = std::nan("");
                sin_table[k] = -0.0;
                bitrev_table[k] = 0;
            }
            std::vector<double> cos_before(cos_table, cos_table + n), sin_before(sin_table, sin_table + n);
            std::vector<int32_t> bitrev_before(bitrev_table, bitrev_table + n);

            std::vector<Complex> x = input;
            double* c = (missing & 1) ? nullptr : cos_table;
            double* s = (missing & 2) ? nullptr : sin_table;
            int32_t* r = (missing & 4) ? nullptr : bitrev_table;
            if (inverse)
                fft_inverse(x.data(), n, c, s, r);
            else
                fft_forward(x.data(), n, c, s, r);

            EXPECT_TRUE(same_bits(x.data(), reference.data(), n * sizeof(Complex)));
            EXPECT_TRUE(same_bits(cos_table, cos_before.data(), n * sizeof(double)));
            EXPECT_TRUE(same_bits(sin_table, sin_before.data(), n * sizeof(double)));
            EXPECT_TRUE(same_bits(bitrev_table, bitrev_before.data(), n * sizeof(int32_t)));
            std::free(cos_table);
            std::free(sin_table);
            std::free(bitrev_table);
        }
    }
}

TEST(FftNormalizeTest, DividesByTheLength) {
    std::vector<Complex> x = random_signal(64, 99);
    std::vector<Complex> before = x;
    fft_normalize(x.data(), 0);
    EXPECT_TRUE(same_bits(x.data(), before.data(), x.size() * sizeof(Complex)));
    fft_normalize(x.data(), -4);
    EXPECT_TRUE(same_bits(x.data(), before.data(), x.size() * sizeof(Complex)));

    // 5/3, 7/3 and 10/3 round differently from 5 * (1/3) etc.; the contract is
    // the division. The fourth element lies beyond n and stays as it is.
    Complex y[] = {{5.0, 7.0}, {10.0, -5.0}, {0.1, -7.0}, {5.0, 5.0}};
    fft_normalize(y, 3);
    const double expected[] = {5.0 / 3.0, 7.0 / 3.0, 10.0 / 3.0, -5.0 / 3.0, 0.1 / 3.0, -7.0 / 3.0, 5.0, 5.0};
    EXPECT_TRUE(same_bits(y, expected, sizeof expected));
    EXPECT_NE(5.0 / 3.0, 5.0 * (1.0 / 3.0));
}

}  // namespace
