// SPDX-License-Identifier: MIT
// Whole --convert runs on a fuzzed file of any format that libsndfile reads
// (the seeds: 24-bit and float WAVE, FLAC, Ogg Vorbis, MP3, 24-bit AIFF and
// CAF, at several rates and channel counts): as the modulator with a fixed
// small carrier, then as the carrier of a fixed small modulator, so that the
// decoding, the mixing to mono, the resampling to or from the fuzzed rate and
// the copies all run. The input's last byte picks a small window, as in the
// vocode target.
//
// Properties: a report is one of the system's messages and leaves nothing
// held; the folder of copies is empty after every run, and no descriptor is
// left open; neither input is changed; a finished output is mono, at the
// modulator's rate, and holds n samples plus a whole number of window steps.
#include <dirent.h>
#include <sndfile.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "run/convert.h"
#include "run/run.h"
#include "fuzz/fuzz_support.h"
#include "wave/wave.h"

namespace {

FuzzMemoryFile fuzzed, fixed, output;
std::vector<uint8_t> fixed_bytes;
char copies[64];

// Decoded inputs longer than this are left out: a few kilobytes of FLAC or
// Vorbis can hold millions of samples, which no run vocodes in the second
// that each input gets. libsndfile reads no more frames than it announces.
constexpr sf_count_t MOST_FRAMES = 1 << 16;

size_t entries(const char* folder) {
    DIR* dir = opendir(folder);
    FUZZ_CHECK(dir != nullptr);
    size_t count = 0;
    while (const dirent* entry = readdir(dir)) count++;
    closedir(dir);
    return count;
}

void remove_copies_folder() { rmdir(copies); }

void run(uint8_t knob, bool fuzzed_modulator) {
    const uint32_t n = 2u << (knob % 7);                  // 2 .. 128
    const uint32_t v = (n * ((knob / 7u) % 51u)) / 100u;  // 0 .. n/2
    int32_t bands = 1 + knob % 64;
    if (static_cast<uint32_t>(bands) > n / 2) bands = static_cast<int32_t>(n / 2);
    const WindowGeometry geometry{n, v, bands};

    VocodeJob job{};
    job.modulator_path = fuzzed_modulator ? fuzzed.path : fixed.path;
    job.carrier_path = fuzzed_modulator ? fixed.path : fuzzed.path;
    job.output_path = output.path;
    vocode_user_params_defaults(&job.params);
    job.params.convert = 1;
    job.params.normalize = knob & 0x80 ? 0 : 1;
    job.error_hook = fuzz_throwing_hook;
    job.geometry = &geometry;
    fuzz_fill(output, nullptr, 0);

    VocodeInputProbe modulator{};
    vocode_input_probe(job.modulator_path, VOCODE_INPUT_MODULATOR, &modulator);
    const size_t descriptors = entries("/proc/self/fd");
    bool finished = false;
    try {
        vocode_run(&job);
        finished = true;
    } catch (const FuzzReport&) {
    }
    FUZZ_CHECK(entries(copies) == 2);  // "." and ".." only
    FUZZ_CHECK(entries("/proc/self/fd") == descriptors);

    if (finished) {
        WaveInfo info{};
        WaveFile* result = wave_open(output.path, &info);
        wave_close(result);
        FUZZ_CHECK(info.rate == modulator.rate);
        FUZZ_CHECK(info.channels == 1);
        FUZZ_CHECK(info.frames >= static_cast<int32_t>(n));
        FUZZ_CHECK((static_cast<uint32_t>(info.frames) - n) % (n - v) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzed = fuzz_memory_file("convert_fuzzed");
    fixed = fuzz_memory_file("convert_fixed");
    output = fuzz_memory_file("convert_output");
    fixed_bytes = fuzz_small_sound();
    fuzz_fill(fixed, fixed_bytes.data(), fixed_bytes.size());
    // A folder of its own for the copies, so that any left behind is seen.
    const char* folder = std::getenv("TMPDIR");
    std::snprintf(copies, sizeof copies, "%s/korvel-convert-fuzz-XXXXXX",
                  folder && folder[0] != '\0' && std::strlen(folder) < 32 ? folder : "/tmp");
    FUZZ_CHECK(mkdtemp(copies) != nullptr);
    FUZZ_CHECK(setenv("TMPDIR", copies, 1) == 0);
    std::atexit(remove_copies_folder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fill(fuzzed, data, size);
    SF_INFO info{};
    SNDFILE* file = sf_open(fuzzed.path, SFM_READ, &info);
    const bool too_long = file && (info.frames > MOST_FRAMES || info.frames < 0);
    if (file) sf_close(file);
    if (too_long) return -1;  // not added to the corpus

    const uint8_t knob = size ? data[size - 1] : 0;
    run(knob, true);
    run(knob, false);
    FUZZ_CHECK(fuzz_contents(fuzzed) == std::vector<uint8_t>(data, data + size));
    FUZZ_CHECK(fuzz_contents(fixed) == fixed_bytes);
    return 0;
}
