// SPDX-License-Identifier: MIT
// Window geometry derived from the modulator's rate and the user's settings.
#include <gtest/gtest.h>

#include "dsp/shape.h"
#include "dsp/geometry.h"
#include "run/vocode.h"

namespace {

struct Row {
    uint32_t rate;
    int32_t window_ms, overlap_percent, bands;
    uint32_t window_length, window_overlap;
    int32_t engine_bands;
};

TEST(GeometryTest, DerivesWindowOverlapAndBandLimit) {
    const Row rows[] = {
        {44100, 67, 50, 16, 2048, 1024, 16},
        {22050, 67, 50, 16, 1024, 512, 16},
        {8000, 67, 50, 16, 512, 256, 16},
        {96000, 500, 50, 64, 32768, 16384, 64},
        {44100, 1, 33, 64, 32, 10, 16},
        {11025, 1, 50, 16, 8, 4, 4},
        {500, 1, 50, 16, 2, 1, 1},
        {1999, 1, 49, 16, 2, 0, 1},
        {1000, 1, 50, 16, 2, 1, 1},
        {44100, 67, 0, 16, 2048, 0, 16},
        // The product wraps modulo 2^32 before the division: 4294968000 mod 2^32 = 704.
        {4294967, 1000, 50, 64, 4194304, 2097152, 64},
        {4294968, 1000, 50, 64, 2, 1, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.rate << " Hz, " << r.window_ms << " ms");
        WindowGeometry g = vocode_window_geometry(r.rate, r.window_ms, r.overlap_percent, r.bands);
        EXPECT_EQ(g.window_length, r.window_length);
        EXPECT_EQ(g.window_overlap, r.window_overlap);
        EXPECT_EQ(g.band_count, r.engine_bands);
    }
}

TEST(GeometryTest, AppliesToTheEngineParameters) {
    vocode_params.modulator_rate = 44100;
    vocode_params.band_count = 64;
    vocode_apply_geometry(1, 50);
    EXPECT_EQ(vocode_params.window_length, 32u);
    EXPECT_EQ(vocode_params.window_overlap, 16u);
    EXPECT_EQ(vocode_params.band_count, 16);
}

}  // namespace
