// SPDX-License-Identifier: MIT
// The band layout: which bins each band shapes, for small windows whose
// edges are worked out by hand (bin t stands for t * rate / n Hz).
#include "dsp/bands.h"

#include <gtest/gtest.h>

#include <vector>

#include "params/parameters.h"
#include "support/test_support.h"

namespace {

struct LayoutRow {
    const char* name;
    uint32_t n, rate;
    int32_t bands;
    int32_t spacing;
    double low, high;
    std::vector<VocodeBand> expected;  // {start, count} of each band
};

void PrintTo(const LayoutRow& row, std::ostream* os) { *os << row.name; }

class BandLayout : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(BandLayout, GivesTheBinsWorkedOutByHand) {
    const LayoutRow& row = GetParam();
    std::vector<VocodeBand> got(static_cast<size_t>(row.bands));
    uint32_t count = vocode_bands_layout(row.n, row.rate, row.bands, row.spacing, row.low, row.high, got.data());
    ASSERT_EQ(count, row.expected.size());
    for (uint32_t b = 0; b < count; b++) {
        SCOPED_TRACE(b);
        EXPECT_EQ(got[b].start, row.expected[b].start);
        EXPECT_EQ(got[b].count, row.expected[b].count);
    }
}

// Bins of 100 Hz (n 64 at 6400 Hz, or n 16 at 1600 Hz).
const LayoutRow layout_rows[] = {
    // The whole spectrum in n / (2B)-bin bands, the last one with the rest.
    {"linear_whole_spectrum", 64, 6400, 5, VOCODE_SPACING_LINEAR, 0, 0, {{0, 6}, {6, 6}, {12, 6}, {18, 6}, {24, 8}}},
    {"linear_high_above_half_rate", 16, 1600, 2, VOCODE_SPACING_LINEAR, 0, 5000, {{0, 4}, {4, 4}}},
    // 250 ... 1950 Hz: bins 3 (300 Hz) to 19 (1900 Hz), 17 bins in 3 bands.
    {"linear_range", 64, 6400, 3, VOCODE_SPACING_LINEAR, 250, 1950, {{3, 5}, {8, 5}, {13, 7}}},
    // 130 ... 2080 Hz, ratio 2 a band: edges at 1.3, 2.6, 5.2, 10.4 and 20.8 bins.
    {"log_octaves", 64, 6400, 4, VOCODE_SPACING_LOG, 130, 2080, {{2, 1}, {3, 3}, {6, 5}, {11, 10}}},
    // 110 ... 790 Hz: edges at 1.1, 1.80, 2.95, 4.83 and 7.9 bins; the two
    // lowest bands would hold no bin and are widened to one, pushing the
    // next one up.
    {"log_widened_low_bands", 16, 1600, 4, VOCODE_SPACING_LOG, 110, 790, {{2, 1}, {3, 1}, {4, 1}, {5, 3}}},
    // 110 ... 500 Hz holds bins 2 to 5: four bands of one bin, not six.
    {"log_fewer_bins_than_bands", 16, 1600, 6, VOCODE_SPACING_LOG, 110, 500, {{2, 1}, {3, 1}, {4, 1}, {5, 1}}},
    // 310 ... 390 Hz holds no bin: the one nearest 350 Hz.
    {"range_between_bins", 16, 1600, 3, VOCODE_SPACING_LINEAR, 310, 390, {{4, 1}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, BandLayout, ::testing::ValuesIn(layout_rows), RowName());

}  // namespace
