// SPDX-License-Identifier: MIT
// A whole vocoding run on a fuzzed modulator with a fixed small carrier and a
// small window, then the same bytes as the carrier of a fixed small
// modulator. The input's last byte picks the geometry, the band count and the
// normalize switch, the one before it the sound options (band spacing and
// range, noise, dry signal, formant shift, a built-in carrier), so every seed
// also varies the run.
//
// Properties: a report is one of the system's messages and leaves nothing
// held once vocode_run has passed it on; neither input is changed; a finished output
// opens again with the modulator's rate, width and container, and holds n
// samples plus a whole number of window steps.
#include <cstdint>
#include <vector>

#include "run/run.h"
#include "fuzz/fuzz_support.h"
#include "wave/wave.h"

namespace {

// The fuzzed bytes, the fixed small sound that plays the other part, the output.
FuzzMemoryFile fuzzed, fixed, output;
std::vector<uint8_t> fixed_bytes;

// The modulator's description, read once the run has opened it (it opened
// once already then, so this cannot report).
const char* probed_modulator = nullptr;
WaveInfo modulator_info{};
void probe_modulator() {
    WaveFile* probe = wave_open(probed_modulator, &modulator_info);
    wave_close(probe);
}

// One run with the fuzzed bytes as the modulator (and the fixed sound as the
// carrier) or the other way round.
void run(uint8_t knob, uint8_t sound, uint8_t stereo, bool fuzzed_modulator) {
    const uint32_t n = 2u << (knob % 7);                  // 2 .. 128
    const uint32_t v = (n * ((knob / 7u) % 51u)) / 100u;  // 0 .. n/2, as the front end derives it
    int32_t bands = 1 + knob % 64;
    if (static_cast<uint32_t>(bands) > n / 2) bands = static_cast<int32_t>(n / 2);
    const WindowGeometry geometry{n, v, bands};

    VocodeJob job{};
    job.modulator_path = fuzzed_modulator ? fuzzed.path : fixed.path;
    job.carrier_path = fuzzed_modulator ? fixed.path : fuzzed.path;
    job.output_path = output.path;
    vocode_user_params_defaults(&job.params);
    job.params.normalize = knob & 0x80 ? 0 : 1;
    // The sound options, each at its neutral value when its bits are 0.
    if (sound & 0x01) {
        job.params.band_spacing = VOCODE_SPACING_LOG;
        vocode_user_params_spacing_range(&job.params);
    }
    if (sound & 0x02) job.params.low_hz = job.params.band_spacing == VOCODE_SPACING_LOG ? 300 : 1000;
    job.params.noise_percent = (sound >> 2 & 0x03) * 33;
    if (sound & 0x10) job.params.dry_percent = 40;
    if (sound & 0x20) job.params.formant_shift = sound & 0x01 ? 7.5 : -12;
    // A built-in carrier (saw, square or noise) in place of the fixed one; a
    // fuzzed carrier is always read. One note: at the absurd rates that
    // fuzzed headers give, each note's table holds the most harmonics.
    if (fuzzed_modulator && (sound >> 6) != VOCODE_CARRIER_FILE) {
        job.params.carrier_synth = sound >> 6;
        job.carrier_path = nullptr;
    }
    // A stereo output when the top bit is set: --stereo (a fuzzed carrier of
    // two channels is then read as one), and a spread of 0, 17, 35 or 100.
    if (stereo & 0x80) {
        constexpr int32_t spreads[4] = {0, 17, 35, 100};
        job.params.stereo = stereo & 0x01;
        job.params.spread_percent = spreads[stereo >> 1 & 0x03];
    }
    const bool stereo_output = job.params.stereo || job.params.spread_percent > 0;
    job.error_hook = fuzz_throwing_hook;
    job.opened_hook = probe_modulator;
    job.geometry = &geometry;
    probed_modulator = job.modulator_path;
    fuzz_fill(output, nullptr, 0);

    bool finished = false;
    try {
        vocode_run(&job);
        finished = true;
    } catch (const FuzzReport&) {
    }

    if (finished) {
        WaveInfo info{};
        WaveFile* result = wave_open(output.path, &info);
        wave_close(result);
        FUZZ_CHECK(info.format == modulator_info.format);
        FUZZ_CHECK(info.rate == modulator_info.rate);
        FUZZ_CHECK(info.bits == modulator_info.bits);
        FUZZ_CHECK(info.channels == (stereo_output ? 2 : 1));
        FUZZ_CHECK(info.frames >= static_cast<int32_t>(n));
        FUZZ_CHECK((static_cast<uint32_t>(info.frames) - n) % (n - v) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzed = fuzz_memory_file("vocode_fuzzed");
    fixed = fuzz_memory_file("vocode_fixed");
    output = fuzz_memory_file("vocode_output");
    fixed_bytes = fuzz_small_sound();
    fuzz_fill(fixed, fixed_bytes.data(), fixed_bytes.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fill(fuzzed, data, size);
    const uint8_t knob = size ? data[size - 1] : 0;
    const uint8_t sound = size > 1 ? data[size - 2] : 0;
    const uint8_t stereo = size > 2 ? data[size - 3] : 0;
    run(knob, sound, stereo, true);
    run(knob, sound, stereo, false);
    FUZZ_CHECK(fuzz_contents(fuzzed) == std::vector<uint8_t>(data, data + size));
    FUZZ_CHECK(fuzz_contents(fixed) == fixed_bytes);
    return 0;
}
