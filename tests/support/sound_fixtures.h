// SPDX-License-Identifier: MIT
// Small generated sound files for the engine and command-line tests.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "params/parameters.h"

struct VocodeRunReport;

// Writes a file through the sound layer: container 0 = AIFF, 1 = RIFF WAVE.
void fixture_write_sound(const std::string& path, int format, int bits, uint32_t rate, int channels,
                         const std::vector<int16_t>& samples);
// Reads every sample of a file (every channel's, interleaved) through the sound
// layer; fills the description if given.
std::vector<int16_t> fixture_read_sound(const std::string& path, struct WaveInfo* info = nullptr);

// Deterministic test signals at the given width (8 or 16 bits).
// A speech-like signal: a few decaying partials that change every few hundred samples.
std::vector<int16_t> fixture_voice(uint32_t count, int bits, uint32_t seed = 1);
// A sawtooth with the given period in samples.
std::vector<int16_t> fixture_saw(uint32_t count, int bits, uint32_t period);

// One vocoding run with an explicit window geometry (no derivation from the rate).
struct FixtureRun {
    uint32_t n;  // window length
    uint32_t v;  // window overlap
    int32_t bands;
    double volume = 1.0;
    int normalize = 1;
    // Sets the run's other parameters (the sound options); null: their defaults.
    void (*options)(VocodeUserParams* params) = nullptr;
    // The job's band summary (run/band_summary.h); null: none.
    struct VocodeBandSummary* band_summary = nullptr;
    // Filled by the run (run/report.h) when not null.
    VocodeRunReport* report = nullptr;
};
// One whole run through vocode_run with the run's window instead of the one
// derived from the rate, and with the hooks that are installed now (the
// engine's three and error_display_hook).
void fixture_vocode(const std::string& modulator, const std::string& carrier, const std::string& output,
                    const FixtureRun& run);
// Start, progress and finish hooks that show nothing and never cancel.
void fixture_quiet_hooks();

// Containers of the generated files, as WaveInfo.format numbers them.
enum FixtureContainer { FIXTURE_AIFF = 0, FIXTURE_WAVE = 1 };

// A run whose output bytes are pinned: its window, how its inputs are
// generated, and the FNV-1a digest of the output file.
struct PinnedModulator {
    int container;  // FixtureContainer
    int bits;
    uint32_t length;      // samples of fixture_voice
    uint32_t rate;        // the file's rate (the engine takes the window as given)
    uint32_t voice_seed;  // fixture_voice's seed
};
struct PinnedCarrier {
    int container;
    int bits;
    uint32_t length;  // samples of fixture_saw at 44100 Hz
    uint32_t period;  // the sawtooth's period in samples
    // Above 0: a stereo carrier, its right channel a sawtooth of this period.
    uint32_t right_period = 0;
};
struct PinnedRun {
    const char* name;
    uint32_t n, v;
    int32_t bands;
    double volume = 1.0;
    int normalize = 1;
    PinnedModulator modulator;
    PinnedCarrier carrier;
    // Sets the run's other parameters (the sound options); null: their defaults.
    void (*options)(VocodeUserParams* params) = nullptr;
    uint64_t digest;  // FNV-1a of the output file's bytes
};

inline void PrintTo(const PinnedRun& run, std::ostream* os) { *os << run.name; }

// The three scratch files of a pinned run, named after their containers.
struct PinnedFiles {
    std::string modulator, carrier, output;
};
// Writes the run's generated inputs into the running test's scratch folder.
PinnedFiles fixture_pinned_inputs(const PinnedRun& run);
// Runs it on those files and gives the output's digest (printed too when
// KORVEL_PRINT_DIGESTS is set, for recording new rows).
uint64_t fixture_pinned_digest(const PinnedRun& run, const PinnedFiles& files);

// 64-bit FNV-1a of a byte string.
uint64_t fixture_fnv1a(const std::vector<uint8_t>& bytes);
