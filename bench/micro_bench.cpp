// SPDX-License-Identifier: MIT
// Per-call timings of the engine's hot paths at the default window length,
// for profiling and optimisation work: the complex transforms with shared
// tables, the real-signal magnitudes, and one whole window of band shaping.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dsp/shape.h"
#include "dsp/sound.h"
#include "run/state.h"
#include "fft/fft.h"
#include "fft/fft_real.h"
#include "params/resolve.h"

namespace {

constexpr int32_t kLength = 2048;

// A fixed, speech-like test signal: a few partials with a slow envelope.
double test_sample(int32_t k) {
    double t = static_cast<double>(k);
    return 0.4 * std::sin(0.031 * t) + 0.2 * std::sin(0.173 * t + 1.0) + 0.1 * std::cos(0.9 * t);
}

// The shared tables for one length, released on scope exit.
struct Tables {
    explicit Tables(int32_t n) { fft_create_tables(&set.cos_table, &set.sin_table, &set.bitrev_table, n); }
    ~Tables() {
        std::free(set.cos_table);
        std::free(set.sin_table);
        std::free(set.bitrev_table);
    }
    Tables(const Tables&) = delete;
    Tables& operator=(const Tables&) = delete;
    FftTables set{};
};

std::vector<Complex> test_signal(int32_t n) {
    std::vector<Complex> x(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++) x[static_cast<size_t>(k)] = {test_sample(k), 0.0};
    return x;
}

// One complex transform of a length with its shared tables, per iteration.
void time_transform(benchmark::State& state, void (*transform)(Complex*, int32_t, double*, double*, int32_t*)) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    Tables tables(n);
    std::vector<Complex> input = test_signal(n);
    std::vector<Complex> x = input;
    for (auto _ : state) {
        x = input;
        transform(x.data(), n, tables.set.cos_table, tables.set.sin_table, tables.set.bitrev_table);
        benchmark::DoNotOptimize(x.data());
    }
}

void BM_fft_forward(benchmark::State& state) { time_transform(state, fft_forward); }

void BM_fft_inverse(benchmark::State& state) { time_transform(state, fft_inverse); }

void BM_fft_real_magnitude(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    std::vector<double> input(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++) input[static_cast<size_t>(k)] = test_sample(k);
    std::vector<double> x = input;
    for (auto _ : state) {
        x = input;
        fft_real_magnitude(x.data(), n);
        benchmark::DoNotOptimize(x.data());
    }
}

// One window as the window loop runs it, with the run's shared tables and
// the default 16 bands, normalize on; the second argument is the band
// spacing (logarithmic: 100 ... 8000 Hz at 44.1 kHz, through the band table).
void BM_vocode_shape_window(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    Tables tables(n);
    vocode_params.window_length = static_cast<uint32_t>(n);
    vocode_params.window_overlap = static_cast<uint32_t>(n / 2);
    vocode_params.band_count = 16;
    vocode_params.normalize = 1;
    vocode_params.modulator_rate = 44100;
    vocode_params.band_spacing = static_cast<int32_t>(state.range(1));
    vocode_params.low_hz = vocode_params.band_spacing == VOCODE_SPACING_LOG ? 100.0 : 0.0;
    vocode_params.high_hz = vocode_params.band_spacing == VOCODE_SPACING_LOG ? 8000.0 : 0.0;
    VocodeSoundSetup setup;
    vocode_params_sound_setup(&vocode_params, &setup);
    vocode_sound_alloc(&vocode_default_state, &setup);
    fft_tables = tables.set;

    std::vector<double> modulator_input(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++) modulator_input[static_cast<size_t>(k)] = test_sample(k);
    std::vector<Complex> carrier_input(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; k++)
        carrier_input[static_cast<size_t>(k)] = {2.0 * static_cast<double>(k % 100) / 99.0 - 1.0, 0.0};

    std::vector<double> modulator = modulator_input;
    std::vector<Complex> carrier = carrier_input;
    std::vector<Complex> output(static_cast<size_t>(n));
    for (auto _ : state) {
        modulator = modulator_input;
        carrier = carrier_input;
        vocode_shape_window(modulator.data(), carrier.data(), output.data());
        benchmark::DoNotOptimize(output.data());
    }
    fft_tables = FftTables{};
    vocode_sound_free(&vocode_default_state);
}

}  // namespace

BENCHMARK(BM_fft_forward)->Arg(kLength);
BENCHMARK(BM_fft_inverse)->Arg(kLength);
BENCHMARK(BM_fft_real_magnitude)->Arg(kLength);
BENCHMARK(BM_vocode_shape_window)
    ->Args({kLength, VOCODE_SPACING_LINEAR})
    ->Args({kLength, VOCODE_SPACING_LOG})
    ->Args({1024, VOCODE_SPACING_LINEAR})
    ->Args({1024, VOCODE_SPACING_LOG});

BENCHMARK_MAIN();
