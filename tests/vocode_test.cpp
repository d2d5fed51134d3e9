// SPDX-License-Identifier: MIT
// The vocoding run: output length, hook order, looping, padding, conversions
// and the checks made when the files are opened.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "run/vocode.h"
#include "run/report.h"
#include "support/simd_levels.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "wave/wave.h"

namespace {

std::vector<std::string> hook_events;
int stop_at_index = -2;  // the progress hook answers nonzero for this index

void record_start(uint32_t w) { hook_events.push_back("start " + std::to_string(w)); }
int record_progress(int32_t i) {
    hook_events.push_back("progress " + std::to_string(i));
    return i == stop_at_index ? 1 : 0;
}
void record_finish() { hook_events.push_back("finish"); }

struct RunSpec {
    uint32_t n;
    uint32_t v;
    int32_t bands = 2;
    double volume = 1.0;
    int normalize = 1;
};

class VocodeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_install_throwing_hook();
        hook_events.clear();
        stop_at_index = -2;
        vocode_start_hook = record_start;
        vocode_progress_hook = record_progress;
        vocode_finish_hook = record_finish;
        modulator = test_scratch_path("mod.wav");
        carrier = test_scratch_path("car.wav");
        output = test_scratch_path("out.wav");
    }
    void TearDown() override { vocode_release(); }

    // Opens the files and runs the engine with an explicit geometry.
    void run(const RunSpec& r) {
        fixture_vocode(modulator, carrier, output, {r.n, r.v, r.bands, r.volume, r.normalize});
    }

    std::string modulator, carrier, output;
};

TEST_F(VocodeTest, OutputLengthAndHookSequence) {
    struct Row {
        const char* name;
        uint32_t n, v, L;
        uint32_t expected_length;
        std::vector<std::string> events;
    };
    const Row rows[] = {
        {"shorter than a window", 8, 4, 5, 8, {"start 0", "progress -1", "finish"}},
        {"shorter than the overlap", 8, 4, 3, 8, {"start 0", "progress -1", "finish"}},
        {"exactly one window", 8, 4, 8, 8, {"start 1", "progress -1", "finish"}},
        {"one frame more", 8, 4, 9, 12, {"start 1", "progress 0", "progress 0", "finish"}},
        {"several windows",
         8,
         4,
         20,
         20,
         {"start 4", "progress 0", "progress 1", "progress 2", "progress 2", "finish"}},
        {"no overlap", 8, 0, 20, 24, {"start 2", "progress 0", "progress 1", "progress 1", "finish"}},
        {"odd length, small overlap",
         16,
         3,
         50,
         55,
         {"start 3", "progress 0", "progress 1", "progress 2", "progress 2", "finish"}},
        {"smallest window", 2, 1, 5, 5, {"start 4", "progress 0", "progress 1", "progress 2", "progress 2", "finish"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        hook_events.clear();
        fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(row.L, 16));
        fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(37, 16, 9));
        run({row.n, row.v, 1});
        WaveInfo info{};
        std::vector<int16_t> out = fixture_read_sound(output, &info);
        EXPECT_EQ(out.size(), row.expected_length);
        EXPECT_EQ(static_cast<uint32_t>(info.frames), row.expected_length);
        EXPECT_EQ(hook_events, row.events);
    }
}

TEST_F(VocodeTest, ProgressHookStopsTheLoopEarly) {
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(100, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(50, 16, 7));
    stop_at_index = 0;
    run({16, 8});
    EXPECT_EQ(fixture_read_sound(output).size(), 16u);  // the first window, its tail included
    EXPECT_EQ(hook_events, (std::vector<std::string>{"start 11", "progress 0", "progress -1", "finish"}));
}

// A carrier shorter than a window is one endless loop: a carrier of 3 frames
// gives the same output as that carrier repeated far beyond the run.
TEST_F(VocodeTest, ShortCarrierLoopsAcrossWindows) {
    std::vector<int16_t> mod = fixture_voice(300, 16);
    const std::vector<int16_t> saw = {1200, -7000, 15000};
    std::vector<int16_t> long_saw;
    for (int i = 0; i < 200; i++) long_saw.insert(long_saw.end(), saw.begin(), saw.end());
    fixture_write_sound(modulator, 1, 16, 8000, 1, mod);
    fixture_write_sound(carrier, 1, 16, 8000, 1, saw);
    run({32, 16, 4});
    std::vector<uint8_t> looped = test_read_file(output);
    fixture_write_sound(carrier, 1, 16, 8000, 1, long_saw);
    run({32, 16, 4});
    EXPECT_EQ(test_read_file(output), looped);
}

// The modulator is padded with zeros after its end: appending zeros changes
// nothing before the last window's held-back tail.
TEST_F(VocodeTest, ModulatorIsZeroPadded) {
    std::vector<int16_t> mod = fixture_voice(100, 16);
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 13));
    fixture_write_sound(modulator, 1, 16, 8000, 1, mod);
    run({16, 8, 3});
    std::vector<int16_t> short_out = fixture_read_sound(output);
    mod.resize(200, 0);
    fixture_write_sound(modulator, 1, 16, 8000, 1, mod);
    run({16, 8, 3});
    std::vector<int16_t> long_out = fixture_read_sound(output);
    ASSERT_EQ(short_out.size(), 104u);
    ASSERT_GT(long_out.size(), short_out.size());
    EXPECT_TRUE(std::equal(short_out.begin(), short_out.end() - 8, long_out.begin()));
}

TEST_F(VocodeTest, VolumeScalesAndClips) {
    std::vector<int16_t> loud(400);
    for (size_t i = 0; i < loud.size(); i++) loud[i] = (i / 3) % 2 ? 32767 : -32768;
    fixture_write_sound(modulator, 1, 16, 8000, 1, loud);
    fixture_write_sound(carrier, 1, 16, 8000, 1, loud);

    run({64, 32, 4, 0.0});
    std::vector<int16_t> silent = fixture_read_sound(output);
    ASSERT_EQ(silent.size(), 416u);
    EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));

    run({64, 0, 1, 2.0, 0});
    std::vector<int16_t> clipped = fixture_read_sound(output);
    EXPECT_EQ(*std::max_element(clipped.begin(), clipped.end()), 32767);
    EXPECT_EQ(*std::min_element(clipped.begin(), clipped.end()), -32767);  // -32768 is never produced
}

// Under a name without an extension the output is in the modulator's container.
// The run's clip figures at every instruction-set level. Without overlap each
// output sample is one converted value, so the clipped values are the output
// samples at full scale (a value of exactly 1.0, which does not clip, would
// also give 32767; these signals have none), and the peak agrees with the
// largest sample of an unclipped run at a tenth of the volume, within its
// truncation.
TEST_F(VocodeTest, ClipFiguresCountTheClippedValuesAtEveryLevel) {
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(3000, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(3000, 16, 53));
    struct Row {
        const char* name;
        uint32_t n, v;
        double volume;
        bool clips;
        void (*options)(VocodeUserParams*) = nullptr;
    };
    // The filter bank converts one value per output sample, as a run without overlap.
    auto bank = [](VocodeUserParams* p) { p->engine = VOCODE_ENGINE_BANK; };
    const Row rows[] = {
        {"loud", 64, 0, 2.0, true},    {"loud_long_window", 256, 0, 3.0, true}, {"loud_overlapped", 64, 32, 2.0, true},
        {"quiet", 64, 32, 0.2, false}, {"bank_loud", 64, 0, 4.0, true, bank},   {"bank_quiet", 64, 0, 0.2, false, bank},
    };
    SimdLevelGuard guard;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<VocodeRunReport> reports;
        for (SimdLevel level : simd_available_levels()) {
            SCOPED_TRACE(simd_level_name(level));
            simd_force_level(level);
            VocodeRunReport report{};
            fixture_vocode(modulator, carrier, output, {row.n, row.v, 4, row.volume, 1, row.options, nullptr, &report});
            const std::vector<int16_t> out = fixture_read_sound(output);
            const auto at_full_scale =
                std::count_if(out.begin(), out.end(), [](int16_t s) { return s == 32767 || s == -32767; });
            EXPECT_EQ(report.clipped_samples > 0, row.clips);
            EXPECT_EQ(report.clip_peak > 1.0, row.clips);
            if (row.v == 0) {
                EXPECT_EQ(report.clipped_samples, static_cast<uint64_t>(at_full_scale));
            }
            EXPECT_EQ(report.modulator_rate, 8000u);
            EXPECT_EQ(report.window_step, row.n - row.v);

            if (row.v == 0) {
                fixture_vocode(modulator, carrier, output, {row.n, row.v, 4, row.volume / 10, 1, row.options});
                const std::vector<int16_t> tenth = fixture_read_sound(output);
                int largest = 0;
                for (int16_t s : tenth) largest = std::max(largest, std::abs(static_cast<int>(s)));
                EXPECT_NEAR(report.clip_peak, 10.0 * largest / 32767.0, 10.0 / 32767.0 + 1e-9);
            }
            reports.push_back(report);
        }
        for (const VocodeRunReport& report : reports) {
            EXPECT_EQ(report.clipped_samples, reports[0].clipped_samples);
            EXPECT_EQ(report.clip_peak, reports[0].clip_peak);
        }
    }
}

TEST_F(VocodeTest, OutputTakesTheModulatorsWidthAndContainer) {
    modulator = test_scratch_path("mod.aiff");
    output = test_scratch_path("out");
    fixture_write_sound(modulator, 0, 8, 11025, 1, fixture_voice(500, 8));
    fixture_write_sound(carrier, 1, 16, 44100, 1, fixture_saw(500, 16, 11));
    run({64, 32, 4});
    WaveInfo info{};
    std::vector<int16_t> out = fixture_read_sound(output, &info);
    EXPECT_EQ(info.format, 0);
    EXPECT_EQ(info.bits, 8);
    EXPECT_EQ(info.rate, 11025u);
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(vocode_params.modulator_rate, 11025u);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s >= -127 && s <= 127; }));
    EXPECT_TRUE(std::any_of(out.begin(), out.end(), [](int16_t s) { return s != 0; }));
}

TEST_F(VocodeTest, SameInputsGiveTheSameBytes) {
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(3000, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(700, 16, 40));
    run({256, 128, 16});
    std::vector<uint8_t> first = test_read_file(output);
    run({256, 128, 16});
    EXPECT_EQ(test_read_file(output), first);
}

TEST_F(VocodeTest, RefusesInputsItCannotUse) {
    struct Row {
        const char* name;
        int carrier_channels, carrier_frames, modulator_channels, modulator_frames;
        std::string expected;
    };
    const Row rows[] = {
        {"stereo carrier and modulator", 2, 100, 2, 100, "carrier must be mono (1 channel)\n"},
        {"stereo modulator", 1, 100, 2, 100, "modulator must be mono (1 channel)\n"},
        {"empty carrier", 1, 0, 1, 100, "carrier must hold at least one sample frame\n"},
        {"empty modulator", 1, 100, 1, 0, "modulator must hold at least one sample frame\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(output);
        fixture_write_sound(carrier, 1, 16, 8000, row.carrier_channels,
                            std::vector<int16_t>(row.carrier_frames * row.carrier_channels, 5));
        fixture_write_sound(modulator, 1, 16, 8000, row.modulator_channels,
                            std::vector<int16_t>(row.modulator_frames * row.modulator_channels, 5));
        vocode_params.modulator_path = modulator.c_str();
        vocode_params.carrier_path = carrier.c_str();
        vocode_params.output_path = output.c_str();
        EXPECT_EQ(test_reported_message([] { vocode_open_files(); }), row.expected);
        vocode_release();
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

// Creating the output empties it, so an output that is one of the inputs is
// refused before it is created, whichever name reaches the same file.
TEST_F(VocodeTest, RefusesAnOutputThatIsAnInput) {
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(500, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(500, 16, 10));
    const std::vector<uint8_t> mod_bytes = test_read_file(modulator);
    const std::vector<uint8_t> car_bytes = test_read_file(carrier);
    std::string hard = test_scratch_path("hard.wav");
    std::string soft = test_scratch_path("soft.wav");
    ASSERT_EQ(link(carrier.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink("mod.wav", soft.c_str()), 0);
    std::string dotted = test_scratch_dir() + "/./car.wav";
    struct Row {
        std::string out;
        const char* which;
    };
    const Row rows[] = {{modulator, "modulator"}, {dotted, "carrier"}, {hard, "carrier"}, {soft, "modulator"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.out);
        vocode_params.modulator_path = modulator.c_str();
        vocode_params.carrier_path = carrier.c_str();
        vocode_params.output_path = row.out.c_str();
        EXPECT_EQ(test_reported_message([] { vocode_open_files(); }),
                  "wave_create " + row.out + ": output is the same file as the " + row.which + "\n");
        vocode_release();
        EXPECT_EQ(test_read_file(modulator), mod_bytes);
        EXPECT_EQ(test_read_file(carrier), car_bytes);
    }
}

TEST_F(VocodeTest, MissingInputIsReportedByTheFileLayer) {
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(50, 16));
    vocode_params.modulator_path = modulator.c_str();
    std::string missing = test_scratch_path("missing.wav");
    vocode_params.carrier_path = missing.c_str();
    vocode_params.output_path = output.c_str();
    EXPECT_EQ(test_reported_message([] { vocode_open_files(); }), "fopen " + missing + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(VocodeTest, ReleaseTwiceDoesNothing) {
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(50, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(50, 16, 10));
    run({8, 4});
    vocode_release();
    vocode_release();
    EXPECT_EQ(fixture_read_sound(output).size(), 52u);
}

}  // namespace
