// SPDX-License-Identifier: MIT
#include "support/sound_fixtures.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "run/run.h"
#include "support/test_support.h"
#include "wave/wave.h"

void fixture_write_sound(const std::string& path, int format, int bits, uint32_t rate, int channels,
                         const std::vector<int16_t>& samples) {
    WaveInfo info{};
    info.rate = rate;
    info.bits = static_cast<int8_t>(bits);
    info.channels = static_cast<uint8_t>(channels);
    info.format = format;
    WaveFile* file = wave_create(path.c_str(), &info);
    if (!samples.empty()) wave_write(file, samples.data(), static_cast<uint32_t>(samples.size()));
    wave_close(file);
}

std::vector<int16_t> fixture_read_sound(const std::string& path, WaveInfo* info) {
    WaveInfo local{};
    WaveFile* file = wave_open(path.c_str(), &local);
    std::vector<int16_t> samples(local.frames > 0 ? static_cast<size_t>(local.frames) * local.channels : 0);
    uint32_t got = samples.empty() ? 0 : wave_read(file, samples.data(), static_cast<uint32_t>(samples.size()));
    samples.resize(got);
    wave_close(file);
    if (info) *info = local;
    return samples;
}

namespace {

int16_t scale(double x, int bits) {
    double full = bits == 8 ? 127.0 : 32767.0;
    if (x > 1.0) x = 1.0;
    if (x < -1.0) x = -1.0;
    return static_cast<int16_t>(std::lround(x * full));
}

}  // namespace

std::vector<int16_t> fixture_voice(uint32_t count, int bits, uint32_t seed) {
    std::vector<int16_t> out(count);
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state]() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 16777216.0;
    };
    double f1 = 0.01, f2 = 0.03, f3 = 0.07, amp = 0.5;
    for (uint32_t i = 0; i < count; i++) {
        if (i % 300 == 0) {
            f1 = 0.005 + 0.02 * next();
            f2 = 0.02 + 0.05 * next();
            f3 = 0.06 + 0.1 * next();
            amp = 0.2 + 0.6 * next();
        }
        double t = static_cast<double>(i);
        double x = amp * (0.6 * std::sin(6.283185307179586 * f1 * t) + 0.3 * std::sin(6.283185307179586 * f2 * t) +
                          0.1 * std::sin(6.283185307179586 * f3 * t)) +
                   0.02 * (next() - 0.5);
        out[i] = scale(x, bits);
    }
    return out;
}

std::vector<int16_t> fixture_saw(uint32_t count, int bits, uint32_t period) {
    std::vector<int16_t> out(count);
    for (uint32_t i = 0; i < count; i++)
        out[i] = scale(0.8 * (2.0 * static_cast<double>(i % period) / static_cast<double>(period) - 1.0), bits);
    return out;
}

void fixture_vocode(const std::string& modulator, const std::string& carrier, const std::string& output,
                    const FixtureRun& run) {
    const WindowGeometry geometry{run.n, run.v, run.bands};
    VocodeJob job{};
    job.modulator_path = modulator.c_str();
    job.carrier_path = carrier.c_str();
    job.output_path = output.c_str();
    vocode_user_params_defaults(&job.params);
    job.params.band_count = run.bands;
    job.params.volume = run.volume;
    job.params.normalize = run.normalize;
    if (run.options) run.options(&job.params);
    job.start_hook = vocode_start_hook;
    job.progress_hook = vocode_progress_hook;
    job.finish_hook = vocode_finish_hook;
    job.error_hook = error_display_hook;
    job.geometry = &geometry;
    job.band_summary = run.band_summary;
    job.report = run.report;
    vocode_run(&job);
}

void fixture_quiet_hooks() {
    vocode_start_hook = [](uint32_t) {};
    vocode_progress_hook = [](int32_t) { return 0; };
    vocode_finish_hook = [] {};
}

PinnedFiles fixture_pinned_inputs(const PinnedRun& run) {
    const PinnedModulator& m = run.modulator;
    const PinnedCarrier& c = run.carrier;
    PinnedFiles files{test_scratch_path(m.container == FIXTURE_AIFF ? "mod.aiff" : "mod.wav"),
                      test_scratch_path(c.container == FIXTURE_AIFF ? "car.aiff" : "car.wav"),
                      test_scratch_path("out")};
    fixture_write_sound(files.modulator, m.container, m.bits, m.rate, 1, fixture_voice(m.length, m.bits, m.voice_seed));
    std::vector<int16_t> carrier = fixture_saw(c.length, c.bits, c.period);
    if (c.right_period > 0) {
        const std::vector<int16_t> right = fixture_saw(c.length, c.bits, c.right_period);
        std::vector<int16_t> frames;
        for (uint32_t i = 0; i < c.length; i++) frames.insert(frames.end(), {carrier[i], right[i]});
        carrier = frames;
    }
    fixture_write_sound(files.carrier, c.container, c.bits, 44100, c.right_period > 0 ? 2 : 1, carrier);
    return files;
}

uint64_t fixture_pinned_digest(const PinnedRun& run, const PinnedFiles& files) {
    fixture_vocode(files.modulator, files.carrier, files.output,
                   {run.n, run.v, run.bands, run.volume, run.normalize, run.options});
    uint64_t digest = fixture_fnv1a(test_read_file(files.output));
    if (std::getenv("KORVEL_PRINT_DIGESTS")) std::printf("%s 0x%016" PRIx64 "ull\n", run.name, digest);
    return digest;
}

uint64_t fixture_fnv1a(const std::vector<uint8_t>& bytes) {
    uint64_t h = 1469598103934665603ull;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 1099511628211ull;
    }
    return h;
}
