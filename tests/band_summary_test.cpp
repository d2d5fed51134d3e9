// SPDX-License-Identifier: MIT
// The band summary a run can fill for the window's band display: the run's
// bytes are the same with it, its columns are the run's windows decimated by
// powers of two into a fixed record, and what it holds is what the bands did.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "run/band_summary.h"
#include "run/vocode.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

class BandSummaryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test_install_throwing_hook();
        fixture_quiet_hooks();
    }
    std::unique_ptr<VocodeBandSummary> summary = std::make_unique<VocodeBandSummary>();
};

// Logarithmic bands over 100 ... 8000 Hz.
void log_bands(VocodeUserParams* p) {
    p->band_spacing = VOCODE_SPACING_LOG;
    p->low_hz = 100;
    p->high_hz = 8000;
}

// The windows a run makes of L samples: the first of n, then one for every
// n - v further samples begun.
uint64_t windows_of(uint64_t L, uint32_t n, uint32_t v) { return 1 + (L > n ? (L - n + (n - v) - 1) / (n - v) : 0); }

// The least power of two w for which ceil(W / w) columns fit the record.
uint64_t windows_per_column(uint64_t W) {
    uint64_t w = 1;
    while ((W + w - 1) / w > VOCODE_SUMMARY_COLUMNS) w *= 2;
    return w;
}

TEST_F(BandSummaryTest, TheOutputBytesAreTheSameWithIt) {
    struct Row {
        const char* name;
        FixtureRun run;
    };
    const Row rows[] = {
        {"linear", {1024, 512, 16}},
        {"log bands", {1024, 512, 32, 1.0, 1, log_bands}},
        {"formant shift", {512, 200, 16, 1.0, 1, [](VocodeUserParams* p) { p->formant_shift = 5; }}},
        {"plain, noise and dry",
         {256, 100, 13, 0.5, 0, [](VocodeUserParams* p) { p->noise_percent = 30, p->dry_percent = 40; }}},
        {"built-in carrier",
         {1024, 512, 16, 1.0, 1, [](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_SAW; }}},
    };
    const std::string modulator = test_scratch_path("mod.wav"), carrier = test_scratch_path("car.wav");
    fixture_write_sound(modulator, FIXTURE_WAVE, 16, 22050, 1, fixture_voice(30000, 16));
    fixture_write_sound(carrier, FIXTURE_WAVE, 16, 22050, 1, fixture_saw(3000, 16, 101));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FixtureRun with = row.run;
        with.band_summary = summary.get();
        fixture_vocode(modulator, carrier, test_scratch_path("plain.wav"), row.run);
        fixture_vocode(modulator, carrier, test_scratch_path("summary.wav"), with);
        EXPECT_EQ(test_read_file(test_scratch_path("summary.wav")), test_read_file(test_scratch_path("plain.wav")));
        EXPECT_EQ(summary->windows, windows_of(30000, row.run.n, row.run.v));
        EXPECT_GT(summary->bands, 0u);
        EXPECT_LE(summary->bands, static_cast<uint32_t>(row.run.bands));
        EXPECT_EQ(summary->window_step, row.run.n - row.run.v);
    }
}

// Fed by hand, window k's level of band 0 being k: each column is the mean of
// its stretch of windows, and the record never holds more than its columns.
TEST_F(BandSummaryTest, EachColumnIsTheMeanOfItsStretchOfWindows) {
    for (uint64_t W : {uint64_t{1}, uint64_t{2047}, uint64_t{2048}, uint64_t{2049}, uint64_t{5000},
                       uint64_t{3 * 2048 + 1}, uint64_t{1000000}}) {
        SCOPED_TRACE(W);
        vocode_band_summary_start(summary.get(), 8000, 4);
        for (uint64_t k = 0; k < W; k++) {
            vocode_band_summary_add(summary.get(), 0, 2, static_cast<double>(k));
            vocode_band_summary_add(summary.get(), 1, 2, 1.0);
        }
        const uint64_t w = windows_per_column(W);
        ASSERT_EQ(summary->windows_per_column, w);
        ASSERT_EQ(summary->columns, (W + w - 1) / w);
        EXPECT_EQ(summary->bands, 2u);
        for (uint32_t c = 0; c < summary->columns; c++) {
            const uint64_t first = c * w, last = std::min((c + 1) * w, W) - 1;
            ASSERT_FLOAT_EQ(summary->level[c][0], static_cast<float>((first + last) / 2.0)) << "column " << c;
            ASSERT_FLOAT_EQ(summary->level[c][1], 1.0f);
        }
    }
}

// A sine modulator: the band that holds its frequency is the loudest, in
// every stretch of the run.
TEST_F(BandSummaryTest, TheLoudestBandOfASineIsTheBandHoldingIt) {
    struct Row {
        const char* name;
        double hz;
        FixtureRun run;
        uint32_t band;  // worked out from the layout's definition
    };
    constexpr uint32_t rate = 44100;
    const Row rows[] = {
        // Bins of 44100 / 2048 Hz, 16 bands of 64 bins: 3000 Hz is bin 139.3.
        {"linear, 16 bands", 3000, {2048, 1024, 16}, 2},
        // 8 bands of 128 bins: 9000 Hz is bin 418.
        {"linear, 8 bands", 9000, {2048, 1024, 8}, 3},
        // Edges 100 * 80^(b / 16) Hz: 1800 Hz lies between those of 10 (1547) and 11 (2033).
        {"log, 16 bands", 1800, {2048, 1024, 16, 1.0, 1, log_bands}, 10},
    };
    const std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(carrier, FIXTURE_WAVE, 16, rate, 1, fixture_saw(4000, 16, 401));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<int16_t> sine(rate * 2);
        for (size_t i = 0; i < sine.size(); i++)
            sine[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * row.hz * i / rate)));
        const std::string modulator = test_scratch_path("sine.wav");
        fixture_write_sound(modulator, FIXTURE_WAVE, 16, rate, 1, sine);
        FixtureRun run = row.run;
        run.band_summary = summary.get();
        fixture_vocode(modulator, carrier, test_scratch_path("out.wav"), run);
        ASSERT_EQ(summary->columns, windows_of(sine.size(), run.n, run.v));
        ASSERT_EQ(summary->bands, static_cast<uint32_t>(run.bands));
        // The last column holds the silence past the end too; every other one the sine alone.
        for (uint32_t c = 0; c + 1 < summary->columns; c++) {
            uint32_t loudest = 0;
            for (uint32_t b = 1; b < summary->bands; b++)
                if (summary->level[c][b] > summary->level[c][loudest]) loudest = b;
            ASSERT_EQ(loudest, row.band) << "column " << c;
        }
    }
}

}  // namespace
