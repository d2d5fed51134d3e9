// SPDX-License-Identifier: MIT
// The sound options in whole runs: their neutral values give the plain run's
// bytes, and each does what it is for (the band range, the dry signal, the
// formant shift), measured on the output's spectrum.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "run/vocode.h"
#include "fft/fft.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t rate = 22050;
constexpr double two_pi = 6.283185307179586;

class SoundOptions : public ::testing::Test {
  protected:
    void SetUp() override {
        test_install_throwing_hook();
        fixture_quiet_hooks();
        mod = test_scratch_path("mod.wav");
        car = test_scratch_path("car.wav");
        out = test_scratch_path("out.wav");
        fixture_write_sound(car, FIXTURE_WAVE, 16, rate, 1, fixture_saw(5000, 16, 200));
    }
    void TearDown() override { vocode_release(); }

    void write_modulator(const std::vector<double>& signal) {
        std::vector<int16_t> samples(signal.size());
        for (size_t i = 0; i < signal.size(); i++) samples[i] = static_cast<int16_t>(std::lround(signal[i] * 32767.0));
        fixture_write_sound(mod, FIXTURE_WAVE, 16, rate, 1, samples);
    }
    // A run with a 1024-sample window at half overlap and 32 bands.
    std::vector<int16_t> vocode(void (*options)(VocodeUserParams*), double volume = 1.0) {
        fixture_vocode(mod, car, out, {.n = 1024, .v = 512, .bands = 32, .volume = volume, .options = options});
        return fixture_read_sound(out);
    }
    std::string mod, car, out;
};

// The power of the signal at each whole hertz band of rate / 4096 Hz, summed
// over Hann-windowed blocks of 4096 samples at half overlap.
std::vector<double> power_spectrum(const std::vector<int16_t>& samples) {
    constexpr uint32_t size = 4096;
    std::vector<double> power(size / 2, 0.0);
    std::vector<Complex> x(size);
    for (size_t start = 0; start + size <= samples.size(); start += size / 2) {
        for (uint32_t i = 0; i < size; i++) {
            double hann = 0.5 - 0.5 * std::cos(two_pi * i / size);
            x[i] = {hann * samples[start + i], 0.0};
        }
        fft_forward(x.data(), size, nullptr, nullptr, nullptr);
        for (uint32_t k = 0; k < size / 2; k++) power[k] += x[k].re * x[k].re + x[k].im * x[k].im;
    }
    return power;
}

double hz_of_bin(size_t k) { return static_cast<double>(k) * rate / 4096.0; }

// A sine sweeping exponentially from 50 Hz to 10 kHz.
std::vector<double> sweep(uint32_t count) {
    std::vector<double> s(count);
    const double f0 = 50.0, f1 = 10000.0, seconds = static_cast<double>(count) / rate;
    const double k = std::log(f1 / f0);
    for (uint32_t i = 0; i < count; i++) {
        double t = static_cast<double>(i) / rate;
        s[i] = 0.5 * std::sin(two_pi * f0 * seconds / k * (std::exp(t / seconds * k) - 1.0));
    }
    return s;
}

TEST_F(SoundOptions, ASweepComesOutOnlyWithinTheBandRange) {
    write_modulator(sweep(4 * rate));
    struct Row {
        const char* name;
        void (*options)(VocodeUserParams*);
        double low, high;  // where the output may have power
    };
    const Row rows[] = {
        {"linear",
         [](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE, p->low_hz = 1000, p->high_hz = 4000; },
         1000, 4000},
        {"log",
         [](VocodeUserParams* p) {
             p->carrier_synth = VOCODE_CARRIER_NOISE, p->band_spacing = VOCODE_SPACING_LOG;
             p->low_hz = 300, p->high_hz = 3000;
         },
         300, 3000},
        // Without a range the output reaches both ends: the check can fail.
        {"whole_spectrum", [](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE; }, 0, rate / 2.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // At a fifth of the volume nothing clips: clipping would spread power everywhere.
        std::vector<double> power = power_spectrum(vocode(row.options, 0.2));
        double inside = 0.0, below = 0.0, above = 0.0;
        // A margin of a window's bin and the blocks' own spread at each end.
        for (size_t k = 0; k < power.size(); k++) {
            const double hz = hz_of_bin(k);
            if (hz < row.low - 60)
                below += power[k];
            else if (hz > row.high + 60)
                above += power[k];
            else
                inside += power[k];
        }
        if (row.high < rate / 2.0) {
            EXPECT_LT(below, inside * 1e-5);
            EXPECT_LT(above, inside * 1e-5);
        } else {
            double low_part = 0.0, high_part = 0.0;
            for (size_t k = 0; k < power.size(); k++) {
                if (hz_of_bin(k) < 940) low_part += power[k];
                if (hz_of_bin(k) > 4060) high_part += power[k];
            }
            EXPECT_GT(low_part, inside * 1e-2);
            EXPECT_GT(high_part, inside * 1e-2);
        }
    }
}

TEST_F(SoundOptions, AllDryGivesTheModulatorBack) {
    std::vector<int16_t> voice = fixture_voice(9000, 16, 5);
    fixture_write_sound(mod, FIXTURE_WAVE, 16, rate, 1, voice);
    std::vector<int16_t> got = vocode([](VocodeUserParams* p) { p->dry_percent = 100; });
    ASSERT_GE(got.size(), voice.size());
    // Within the conversion to 16 bits: a truncation after the window, one
    // after the cross-fade.
    for (size_t i = 0; i < voice.size(); i++) ASSERT_NEAR(got[i], voice[i], 2) << "sample " << i;
}

// The power-weighted mean frequency of the output.
double centroid(const std::vector<int16_t>& samples) {
    std::vector<double> power = power_spectrum(samples);
    double weighted = 0.0, total = 0.0;
    for (size_t k = 0; k < power.size(); k++) weighted += hz_of_bin(k) * power[k], total += power[k];
    return weighted / total;
}

TEST_F(SoundOptions, FormantShiftMovesTheVowelsEnergy) {
    // A vowel: harmonics of 120 Hz under one formant around 900 Hz.
    std::vector<double> vowel(3 * rate, 0.0);
    for (int h = 1; h * 120 < 5000; h++) {
        const double f = 120.0 * h, level = std::exp(-std::pow((f - 900.0) / 250.0, 2.0)) / 5.0;
        for (size_t i = 0; i < vowel.size(); i++) vowel[i] += level * std::sin(two_pi * f * i / rate);
    }
    write_modulator(vowel);
    const double plain = centroid(vocode([](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE; }));
    const double up =
        centroid(vocode([](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE, p->formant_shift = 12; }));
    const double down =
        centroid(vocode([](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE, p->formant_shift = -7; }));
    // An octave up doubles the formant's frequency, seven semitones down
    // takes it to two thirds.
    EXPECT_NEAR(up / plain, 2.0, 0.15) << plain << " " << up;
    EXPECT_NEAR(down / plain, std::exp2(-7.0 / 12.0), 0.08) << plain << " " << down;
}

// Each option at its neutral value, given on the command line, leaves the
// bundled example's bytes as they are pinned.
TEST(SoundOptionsCli, NeutralValuesGiveThePlainBytes) {
    const std::string out = test_scratch_path("example.wav");
    const std::string files =
        test_shell_words({KORVEL_SOURCE_DIR "/examples/voice.wav", KORVEL_SOURCE_DIR "/examples/chord.wav", out});
    const std::string neutral[] = {
        "--band-spacing linear",
        "--noise 0",
        "--dry 0",
        "--formant-shift 0",
        "--formant-shift -0.0",
        "--low-hz 0 --high-hz 11025",  // the modulator's rate is 22050 Hz
        "--high-hz 96000",
        "--band-spacing linear --low-hz 0 --noise 0 --dry 0 --formant-shift 0 --pitch 220",
    };
    for (const std::string& args : neutral) {
        SCOPED_TRACE(args);
        ASSERT_EQ(test_run_cli(args + " " + files).status, 0);
        EXPECT_EQ(fixture_fnv1a(test_read_file(out)), 0xb04342b2169ebec5ull);
    }
}

// The bundled voice with built-in carriers instead of the CARRIER file, and
// the one band range that only the modulator's rate can refuse.
TEST(SoundOptionsCli, BuiltInCarriersAndTheRangeAgainstTheRate) {
    const std::string voice = KORVEL_SOURCE_DIR "/examples/voice.wav";
    const std::string out = test_scratch_path("out.wav");
    struct Row {
        const char* args;
        uint64_t digest;
    };
    const Row rows[] = {
        {"--carrier-synth saw --pitch 110,165", 0xb5485848a30b5e83ull},
        {"--carrier-synth square --pitch 98 --band-spacing log --bands 24", 0xeb35e8b0760066a2ull},
        {"--carrier-synth noise --noise 50 --dry 20 --formant-shift -3.5", 0x583047a74f1cf53full},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CliResult r = test_run_cli(std::string(row.args) + " " + test_shell_words({voice, out}));
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test_without_clip_note(r.err), "");
        uint64_t digest = fixture_fnv1a(test_read_file(out));
        EXPECT_EQ(digest, row.digest) << std::hex << "digest 0x" << digest;
    }
    CliResult missing = test_run_cli("--carrier-synth saw " + test_shell_words({voice}));
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("korvel-vocode: missing OUTPUT"), std::string::npos) << missing.err;

    std::filesystem::remove(out);
    CliResult above =
        test_run_cli("--low-hz 11025 " + test_shell_words({voice, KORVEL_SOURCE_DIR "/examples/chord.wav", out}));
    EXPECT_EQ(above.status, 1);
    EXPECT_EQ(above.err, "--low-hz must be below half the modulator's rate, 11025 Hz\n");
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
