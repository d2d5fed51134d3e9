// Small generated sound files for the engine and command-line tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Writes a file through the sound layer: container 0 = AIFF, 1 = RIFF WAVE.
void fixture_write_sound(const std::string& path, int format, int bits, uint32_t rate, int channels,
                         const std::vector<int16_t>& samples);
// Reads every sample of a file through the sound layer; fills the description if given.
std::vector<int16_t> fixture_read_sound(const std::string& path, struct WaveInfo* info = nullptr);

// Deterministic test signals at the given width (8 or 16 bits).
// A speech-like signal: a few decaying partials that change every few hundred samples.
std::vector<int16_t> fixture_voice(uint32_t count, int bits, uint32_t seed = 1);
// A sawtooth with the given period in samples.
std::vector<int16_t> fixture_saw(uint32_t count, int bits, uint32_t period);

// One vocoding run with an explicit window geometry (no derivation from the rate).
struct FixtureRun {
    uint32_t n;       // window length
    uint32_t v;       // window overlap
    int32_t bands;
    double volume;
    int normalize;
};
// Sets the engine's parameters, opens the three files, runs and releases.
void fixture_vocode(const std::string& modulator, const std::string& carrier, const std::string& output,
                    const FixtureRun& run);

// 64-bit FNV-1a of a byte string.
uint64_t fixture_fnv1a(const std::vector<uint8_t>& bytes);
