// SPDX-License-Identifier: MIT
// The per-window band shaping against a reference built from direct DFTs,
// and bit for bit against the same transforms with a band loop of the test's own.
#include "dsp/shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fft/fft.h"
#include "fft/fft_real.h"
#include "run/vocode.h"
#include "naive_dft.h"

namespace {

enum class Signal { random, zero, negative_mean };

struct Row {
    const char* name;
    uint32_t n;
    int32_t bands;
    int normalize;
    Signal modulator;
    Signal carrier;
    // Band of every bin 0 .. n-1, written out by hand; empty: derive it.
    std::vector<int> band_of_bin;
};

// Rows print as their names (in test listings and in failure messages).
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

std::vector<double> make_signal(Signal kind, uint32_t n, uint64_t seed) {
    TestRandom random(seed);
    std::vector<double> x(n, 0.0);
    for (double& v : x) {
        if (kind == Signal::random) v = random.next();
        if (kind == Signal::negative_mean) v = 0.2 * random.next() - 0.5;
    }
    return x;
}

// Band of each bin: bins below n/2 by their position, the others through
// their mirror n-1-k; the last band takes whatever the others leave.
std::vector<int> band_of_bins(const Row& row) {
    if (!row.band_of_bin.empty()) return row.band_of_bin;
    std::vector<int> band(row.n);
    uint32_t width = row.n / (2 * static_cast<uint32_t>(row.bands));
    for (uint32_t k = 0; k < row.n; k++) {
        uint32_t t = k < row.n / 2 ? k : row.n - 1 - k;
        band[k] = std::min(static_cast<int>(t / width), row.bands - 1);
    }
    return band;
}

// Sets the engine's state for one row and releases its tables afterwards.
struct EngineState {
    explicit EngineState(const Row& row) {
        vocode_params = VocodeParams{};
        vocode_params.window_length = row.n;
        vocode_params.band_count = row.bands;
        vocode_params.normalize = row.normalize;
        fft_create_tables(&fft_tables.cos_table, &fft_tables.sin_table, &fft_tables.bitrev_table,
                          static_cast<int32_t>(row.n));
    }
    ~EngineState() {
        std::free(fft_tables.cos_table);
        std::free(fft_tables.sin_table);
        std::free(fft_tables.bitrev_table);
        fft_tables = FftTables{};
    }
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;
};

struct Result {
    std::vector<Complex> output;
    std::vector<double> modulator_after;
    std::vector<Complex> carrier_after;
};

Result run_shape(const std::vector<double>& modulator, const std::vector<double>& carrier) {
    Result r;
    r.modulator_after = modulator;
    r.carrier_after.resize(carrier.size());
    for (size_t i = 0; i < carrier.size(); i++) r.carrier_after[i] = {carrier[i], 0.0};
    // Whatever the output array held must not matter.
    r.output.assign(carrier.size(), Complex{std::nan(""), std::nan("")});
    vocode_shape_window(r.modulator_after.data(), r.carrier_after.data(), r.output.data());
    return r;
}

class ShapeTest : public ::testing::TestWithParam<Row> {
  protected:
    // Sets the engine's state for the row (held until the test ends), makes
    // the two signals from the seeds and shapes one window of them.
    void shape(uint64_t modulator_seed, uint64_t carrier_seed) {
        const Row& row = GetParam();
        state_.emplace(row);
        modulator = make_signal(row.modulator, row.n, modulator_seed);
        carrier = make_signal(row.carrier, row.n, carrier_seed);
        r = run_shape(modulator, carrier);
    }

    std::vector<double> modulator, carrier;
    Result r;

  private:
    std::optional<EngineState> state_;
};

// The whole window from direct DFTs: modulator values, carrier spectrum,
// band factors, shaped spectrum and its unscaled inverse.
TEST_P(ShapeTest, MatchesDirectComputation) {
    const Row& row = GetParam();
    shape(1000 + row.n, 2000 + row.n);

    size_t n = row.n, h = n / 2;
    std::vector<LongComplex> mod_spectrum = naive_dft(to_long(modulator), -1);
    std::vector<long double> m_values(h);
    m_values[0] = mod_spectrum[0].re / n;
    for (size_t k = 1; k < h; k++) m_values[k] = long_abs(mod_spectrum[k]) / h;
    std::vector<LongComplex> z = naive_dft(to_long(carrier), -1);
    for (LongComplex& v : z) v = {v.re / n, v.im / n};

    std::vector<int> band = band_of_bins(row);
    std::vector<long double> msum(row.bands, 0.0L), csum(row.bands, 0.0L);
    for (size_t k = 0; k < n; k++) {
        if (k < h) msum[band[k]] += m_values[k];
        csum[band[k]] += long_abs(z[k]);
    }
    std::vector<LongComplex> y(n);
    for (size_t k = 0; k < n; k++) {
        long double divisor = row.normalize ? csum[band[k]] : 1.0L;
        long double factor = divisor == 0.0L ? 0.0L : msum[band[k]] / divisor;
        y[k] = {z[k].re * factor, z[k].im * factor};
    }
    if (row.modulator == Signal::negative_mean) {
        ASSERT_LT(msum[0], 0.0L) << "row does not test a negative factor";
    }
    std::vector<LongComplex> expected = naive_dft(y, +1);

    long double scale = 1.0L;
    for (const LongComplex& v : expected) scale = std::max(scale, long_abs(v));
    EXPECT_LE(max_error(r.output.data(), expected, n), 5e-14L * scale);

    // The carrier array is left holding its normalised spectrum.
    EXPECT_LE(max_error(r.carrier_after.data(), z, n), 2e-14L);
}

// The same transforms as the engine's, then a band loop of the test's own
// (bin by bin in ascending order, each bin's band looked up), give the same bits.
TEST_P(ShapeTest, BandLoopIsExact) {
    const Row& row = GetParam();
    shape(3000 + row.n, 4000 + row.n);

    int32_t n = static_cast<int32_t>(row.n);
    std::vector<double> m_values = modulator;
    fft_real_magnitude(m_values.data(), n);
    std::vector<Complex> z(row.n);
    for (uint32_t i = 0; i < row.n; i++) z[i] = {carrier[i], 0.0};
    fft_forward(z.data(), n, nullptr, nullptr, nullptr);
    fft_normalize(z.data(), n);

    auto magnitude = [](const Complex& v) { return std::sqrt(v.re * v.re + v.im * v.im); };
    std::vector<int> band = band_of_bins(row);
    std::vector<double> msum(row.bands, 0.0), csum(row.bands, 0.0);
    for (int32_t t = 0; t < n / 2; t++) {
        msum[band[t]] += m_values[t];
        if (row.normalize) csum[band[t]] += magnitude(z[t]) + magnitude(z[n - 1 - t]);
    }
    for (int32_t b = 0; b < row.bands; b++) {
        if (!row.normalize) csum[b] = 1.0;
        if (csum[b] == 0.0) csum[b] = 0.0001;
    }
    std::vector<Complex> y(row.n);
    for (int32_t k = 0; k < n; k++) {
        double f = msum[band[k]], d = csum[band[k]];
        y[k] = {(f * z[k].re) / d, (f * z[k].im) / d};
    }
    fft_inverse(y.data(), n, nullptr, nullptr, nullptr);

    EXPECT_EQ(std::memcmp(r.output.data(), y.data(), row.n * sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(r.carrier_after.data(), z.data(), row.n * sizeof(Complex)), 0);
    EXPECT_EQ(std::memcmp(r.modulator_after.data(), m_values.data(), row.n * sizeof(double)), 0);
}

const Row rows[] = {
    {"n8_b3_plain", 8, 3, 0, Signal::random, Signal::random, {0, 1, 2, 2, 2, 2, 1, 0}},
    {"n8_b3_normalized", 8, 3, 1, Signal::random, Signal::random, {0, 1, 2, 2, 2, 2, 1, 0}},
    {"n8_b1_normalized", 8, 1, 1, Signal::random, Signal::random, {0, 0, 0, 0, 0, 0, 0, 0}},
    {"n8_b2_plain", 8, 2, 0, Signal::random, Signal::random, {0, 0, 1, 1, 1, 1, 0, 0}},
    {"n8_b4_normalized", 8, 4, 1, Signal::random, Signal::random, {0, 1, 2, 3, 3, 2, 1, 0}},
    {"n2_b1_normalized", 2, 1, 1, Signal::random, Signal::random, {0, 0}},
    {"n64_b1_plain", 64, 1, 0, Signal::random, Signal::random, {}},
    {"n64_b5_normalized", 64, 5, 1, Signal::random, Signal::random, {}},
    {"n64_b32_normalized", 64, 32, 1, Signal::random, Signal::random, {}},
    {"n2048_b24_normalized", 2048, 24, 1, Signal::random, Signal::random, {}},
    {"n2048_b24_plain", 2048, 24, 0, Signal::random, Signal::random, {}},
    {"negative_mean_plain", 16, 8, 0, Signal::negative_mean, Signal::random, {}},
    {"negative_mean_normalized", 16, 3, 1, Signal::negative_mean, Signal::random, {}},
    {"zero_carrier_normalized", 16, 3, 1, Signal::random, Signal::zero, {}},
    {"zero_modulator_plain", 16, 3, 0, Signal::zero, Signal::random, {}},
};

INSTANTIATE_TEST_SUITE_P(Rows, ShapeTest, ::testing::ValuesIn(rows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// A silent side gives an exactly silent window; with normalize on, the zero
// carrier sums are replaced rather than divided by (no NaN).
TEST(ShapeSilenceTest, SilentInputGivesZeros) {
    for (int normalize : {0, 1}) {
        for (bool silent_carrier : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << "normalize " << normalize << (silent_carrier ? ", silent carrier" : ", silent modulator"));
            Row row = {"",
                       32,
                       4,
                       normalize,
                       silent_carrier ? Signal::random : Signal::zero,
                       silent_carrier ? Signal::zero : Signal::random,
                       {}};
            EngineState state(row);
            Result r = run_shape(make_signal(row.modulator, row.n, 5), make_signal(row.carrier, row.n, 6));
            for (uint32_t k = 0; k < row.n; k++) {
                ASSERT_EQ(r.output[k].re, 0.0) << "k = " << k;
                ASSERT_EQ(r.output[k].im, 0.0) << "k = " << k;
            }
        }
    }
}

}  // namespace
