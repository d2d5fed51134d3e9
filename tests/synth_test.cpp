// SPDX-License-Identifier: MIT
// The built-in carriers: their partials where a sawtooth and a square wave
// have them, nothing else (no partial above half the rate folds back), notes
// summed without clipping, and noise that repeats.
#include "dsp/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fft/fft.h"

namespace {

// One second at 32768 Hz: bin k of the transform is k Hz, and a 1000 Hz
// note fills it with whole periods.
constexpr uint32_t rate = 32768;

std::vector<double> synthesize(int32_t kind, std::vector<double> pitches, uint32_t count, uint32_t at = rate) {
    VocodeSynth synth{};
    vocode_synth_start(&synth, kind, pitches.data(), static_cast<int32_t>(pitches.size()), at);
    std::vector<double> out(count);
    vocode_synth_fill(&synth, out.data(), count);
    vocode_synth_release(&synth);
    return out;
}

// |X[k]| for k = 0 .. rate / 2.
std::vector<double> amplitudes(const std::vector<double>& signal) {
    std::vector<Complex> x(signal.size());
    for (size_t i = 0; i < signal.size(); i++) x[i] = {signal[i], 0.0};
    fft_forward(x.data(), static_cast<int32_t>(x.size()), nullptr, nullptr, nullptr);
    std::vector<double> a(x.size() / 2 + 1);
    for (size_t k = 0; k < a.size(); k++) a[k] = std::hypot(x[k].re, x[k].im);
    return a;
}

TEST(BuiltInCarrier, PartialsWhereTheyBelongAndNothingElse) {
    struct Row {
        const char* name;
        int32_t kind;
        bool even_harmonics;
    };
    const Row rows[] = {{"saw", VOCODE_CARRIER_SAW, true}, {"square", VOCODE_CARRIER_SQUARE, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<double> a = amplitudes(synthesize(row.kind, {1000.0}, rate));
        const double first = a[1000];
        ASSERT_GT(first, 0.0);
        // Harmonics 1 ... 16 lie below 16384 Hz: each at 1 / k of the first.
        for (uint32_t k = 2; k <= 16; k++) {
            SCOPED_TRACE(k);
            const double expected = row.even_harmonics || k % 2 == 1 ? first / k : 0.0;
            EXPECT_NEAR(a[1000 * k], expected, first * 1e-4);
        }
        // Everything else, the places where harmonics 17 and above would fold
        // back among them (32768 - 17000 = 15768 Hz, ...), 90 dB down or more.
        double worst = 0.0;
        for (uint32_t k = 0; k < a.size(); k++)
            if (k % 1000 != 0) worst = std::max(worst, a[k]);
        EXPECT_LT(worst, first * 3e-5);
    }
}

// At a rate above 48 kHz the partials stop at 24 kHz, beyond hearing: a
// sawtooth of 4096 Hz at 131072 Hz has its harmonics 1 ... 5 and no others.
TEST(BuiltInCarrier, PartialsStopAtTheTopOfHearing) {
    constexpr uint32_t high_rate = 131072;
    std::vector<double> signal = synthesize(VOCODE_CARRIER_SAW, {4096.0}, high_rate, high_rate);
    std::vector<double> a = amplitudes(signal);
    const double first = a[4096];
    ASSERT_GT(first, 0.0);
    for (uint32_t k = 2; k <= 5; k++) EXPECT_NEAR(a[4096 * k], first / k, first * 1e-4) << k;
    double above = 0.0;
    for (uint32_t f = 24100; f < a.size(); f++) above = std::max(above, a[f]);
    EXPECT_LT(above, first * 3e-5);
}

TEST(BuiltInCarrier, NotesAreSummedWithoutClipping) {
    for (int32_t kind : {VOCODE_CARRIER_SAW, VOCODE_CARRIER_SQUARE}) {
        SCOPED_TRACE(kind);
        // Eight notes that start together and meet in phase again and again.
        std::vector<double> out = synthesize(kind, {20, 40, 60, 80, 100, 120, 140, 160}, rate);
        double peak = 0.0;
        for (double x : out) peak = std::max(peak, std::fabs(x));
        EXPECT_LE(peak, 1.0);
        EXPECT_GT(peak, 0.5);
    }
}

TEST(BuiltInCarrier, ANoteWithNoHarmonicBelowHalfTheRateIsSilent) {
    VocodeSynth synth{};
    const double pitch = 5000.0;
    vocode_synth_start(&synth, VOCODE_CARRIER_SAW, &pitch, 1, 8000);
    std::vector<double> out(1000, 1.0);
    vocode_synth_fill(&synth, out.data(), 1000);
    vocode_synth_release(&synth);
    for (double x : out) ASSERT_EQ(x, 0.0);
}

TEST(BuiltInCarrier, NoiseIsWhiteAndTheSameEveryRun) {
    std::vector<double> a = synthesize(VOCODE_CARRIER_NOISE, {110.0}, rate);
    EXPECT_EQ(a, synthesize(VOCODE_CARRIER_NOISE, {220.0}, rate));
    double low = 1.0, high = -1.0;
    for (double x : a) low = std::min(low, x), high = std::max(high, x);
    EXPECT_GE(low, -1.0);
    EXPECT_LT(high, 1.0);
    // White: as much power in the lower half of the spectrum as in the upper.
    std::vector<double> s = amplitudes(a);
    double lower = 0.0, upper = 0.0;
    for (size_t k = 1; k < s.size(); k++) (k < s.size() / 2 ? lower : upper) += s[k] * s[k];
    EXPECT_NEAR(lower / upper, 1.0, 0.05);
    // Independent streams differ from the first value on.
    VocodeNoise one = vocode_noise_start(0), two = vocode_noise_start(1);
    EXPECT_NE(vocode_noise_next(&one), vocode_noise_next(&two));
}

}  // namespace
