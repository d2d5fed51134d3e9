// SPDX-License-Identifier: MIT
// The resolver of the user's parameters: the band range's limits that follow
// the spacing as each front end marks them set, the problems it finds (by row,
// worded by the options), the engine's window and band count at a rate, and
// what the sound options build.
#include "params/resolve.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

namespace {

VocodeUserParams defaults() {
    VocodeUserParams p;
    vocode_user_params_defaults(&p);
    return p;
}

// The defaults with the band spacing and range given.
VocodeUserParams with_range(int32_t spacing, double low_hz, double high_hz) {
    VocodeUserParams p = defaults();
    p.band_spacing = spacing;
    p.low_hz = low_hz;
    p.high_hz = high_hz;
    return p;
}

TEST(Resolve, LimitsThatAreNotSetFollowTheSpacing) {
    struct Row {
        const char* name;
        VocodeSpacing spacing;
        double low, high;
        VocodeRangeSet set;
        double want_low, want_high;
    };
    const Row rows[] = {
        {"linear, neither set", VOCODE_SPACING_LINEAR, 300, 900, {false, false}, 0, 0},
        {"log, neither set", VOCODE_SPACING_LOG, 0, 0, {false, false}, 100, 8000},
        {"log, low set", VOCODE_SPACING_LOG, 250, 0, {true, false}, 250, 8000},
        {"log, high set", VOCODE_SPACING_LOG, 0, 5000, {false, true}, 100, 5000},
        {"log, both set", VOCODE_SPACING_LOG, 250, 0, {true, true}, 250, 0},
        {"linear, both set", VOCODE_SPACING_LINEAR, 300, 900, VOCODE_RANGE_AS_GIVEN, 300, 900},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VocodeUserParams p = with_range(row.spacing, row.low, row.high);
        VocodeResolved r;
        vocode_params_resolve(&p, row.set, 0, &r);
        EXPECT_EQ(r.user.low_hz, row.want_low);
        EXPECT_EQ(r.user.high_hz, row.want_high);
        EXPECT_EQ(r.engine.low_hz, row.want_low);
        EXPECT_EQ(r.engine.high_hz, row.want_high);
    }
}

// Each problem by its row and as the command line words it; the rate's own
// check only once there is a rate.
TEST(Resolve, ProblemsNameTheRow) {
    struct Row {
        const char* name;
        int32_t spacing;
        double low, high;
        uint32_t rate;
        VocodeProblemReason reason;
        VocodeParamId row;
        const char* text;
    };
    const Row rows[] = {
        {"the defaults", VOCODE_SPACING_LINEAR, 0, 0, 22050, VOCODE_PROBLEM_NONE, VOCODE_PARAM_COUNT, ""},
        {"no such spacing", 7, 0, 0, 0, VOCODE_PROBLEM_NOT_A_CHOICE, VOCODE_PARAM_BAND_SPACING,
         "--band-spacing must be one of linear, log"},
        {"log from 0 Hz", VOCODE_SPACING_LOG, 0, 8000, 0, VOCODE_PROBLEM_LOG_FROM_ZERO, VOCODE_PARAM_LOW_HZ,
         "--low-hz must be above 0 for logarithmic bands"},
        {"low at high", VOCODE_SPACING_LINEAR, 400, 400, 22050, VOCODE_PROBLEM_NOT_BELOW, VOCODE_PARAM_LOW_HZ,
         "--low-hz must be below --high-hz"},
        {"low at half the rate, no rate yet", VOCODE_SPACING_LINEAR, 11025, 0, 0, VOCODE_PROBLEM_NONE,
         VOCODE_PARAM_COUNT, ""},
        {"low at half the rate", VOCODE_SPACING_LINEAR, 11025, 0, 22050, VOCODE_PROBLEM_NOT_BELOW_HALF_RATE,
         VOCODE_PARAM_LOW_HZ, "--low-hz must be below half the modulator's rate, 11025 Hz"},
        {"low above half the rate, high above it", VOCODE_SPACING_LOG, 15000, 20000, 22050,
         VOCODE_PROBLEM_NOT_BELOW_HALF_RATE, VOCODE_PARAM_LOW_HZ,
         "--low-hz must be below half the modulator's rate, 11025 Hz"},
        {"an odd rate", VOCODE_SPACING_LINEAR, 5000, 0, 8001, VOCODE_PROBLEM_NOT_BELOW_HALF_RATE, VOCODE_PARAM_LOW_HZ,
         "--low-hz must be below half the modulator's rate, 4000.5 Hz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VocodeUserParams p = with_range(row.spacing, row.low, row.high);
        VocodeResolved r;
        const VocodeParamProblem problem = vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, row.rate, &r);
        EXPECT_EQ(problem.reason, row.reason);
        EXPECT_EQ(problem.row, row.row);
        EXPECT_EQ(vocode_param_problem_flag_text(&problem), row.text);
    }
}

TEST(Resolve, AFrontEndNamesTheRowsItsOwnWay) {
    VocodeParamProblem problem;
    problem.reason = VOCODE_PROBLEM_NOT_BELOW;
    problem.row = VOCODE_PARAM_LOW_HZ;
    problem.other = VOCODE_PARAM_HIGH_HZ;
    auto label = [](VocodeParamId row) { return std::string("<") + vocode_parameter_table[row].label + ">"; };
    EXPECT_EQ(vocode_param_problem_text(&problem, label), "<Lowest Frequency :> must be below <Highest Frequency :>");
}

// The window and the band count at the rate: at most half the window's samples.
TEST(Resolve, TheEnginesWindowAtTheRate) {
    struct Row {
        int32_t window_ms, overlap, bands;
        uint32_t rate;
        uint32_t n, v;
        int32_t engine_bands;
    };
    const Row rows[] = {
        {67, 50, 16, 0, 0, 0, 16},  // no rate yet: no window, the bands as given
        {67, 50, 16, 44100, 2048, 1024, 16},
        {1, 50, 64, 8000, 8, 4, 4},  // 8 samples: 4 bands at the most
        {2, 25, 64, 44100, 64, 16, 32},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.window_ms << " ms at " << row.rate << " Hz");
        VocodeUserParams p = defaults();
        p.window_ms = row.window_ms;
        p.overlap_percent = row.overlap;
        p.band_count = row.bands;
        VocodeResolved r;
        vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, row.rate, &r);
        EXPECT_EQ(r.engine.modulator_rate, row.rate);
        EXPECT_EQ(r.engine.window_length, row.n);
        EXPECT_EQ(r.engine.window_overlap, row.v);
        EXPECT_EQ(r.engine.band_count, row.engine_bands);
        EXPECT_EQ(r.user.band_count, row.bands);
    }
}

// What the sound options build at 22050 Hz: nothing at their neutral values.
TEST(Resolve, TheSoundOptionsSetUp) {
    struct Row {
        const char* name;
        void (*change)(VocodeUserParams*);
        double high_hz;
        bool band_table, formant_map, carrier_as_doubles, built_in_carrier;
    };
    const Row rows[] = {
        {"neutral", [](VocodeUserParams*) {}, 11025, false, false, false, false},
        {"log bands", [](VocodeUserParams* p) { p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 100; }, 11025, true,
         false, false, false},
        {"a low limit", [](VocodeUserParams* p) { p->low_hz = 300; }, 11025, true, false, false, false},
        {"a high limit below half the rate", [](VocodeUserParams* p) { p->high_hz = 5000; }, 5000, true, false, false,
         false},
        {"a high limit at half the rate", [](VocodeUserParams* p) { p->high_hz = 11025; }, 11025, false, false, false,
         false},
        {"a high limit above half the rate", [](VocodeUserParams* p) { p->high_hz = 20000; }, 11025, false, false,
         false, false},
        {"a range that holds nothing", [](VocodeUserParams* p) { p->low_hz = 12000; }, 11025, false, false, false,
         false},
        {"a formant shift", [](VocodeUserParams* p) { p->formant_shift = -0.5; }, 11025, false, true, false, false},
        {"noise", [](VocodeUserParams* p) { p->noise_percent = 1; }, 11025, false, false, true, false},
        {"a built-in carrier", [](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE; }, 11025, false,
         false, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VocodeUserParams p = defaults();
        row.change(&p);
        VocodeResolved r;
        vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, 22050, &r);
        EXPECT_EQ(r.sound.high_hz, row.high_hz);
        EXPECT_EQ(r.sound.band_table, row.band_table);
        EXPECT_EQ(r.sound.formant_map, row.formant_map);
        EXPECT_EQ(r.sound.carrier_as_doubles, row.carrier_as_doubles);
        EXPECT_EQ(r.sound.built_in_carrier, row.built_in_carrier);
    }
}

// The symbol column: what saved settings and the plugin's ports know each
// parameter by, one each, in the form LV2 takes for a port symbol.
TEST(ParameterSymbols, OnePerRowInTheFormOfAPortSymbol) {
    std::set<std::string> seen;
    for (const VocodeParameter& row : vocode_parameter_table) {
        SCOPED_TRACE(row.flag);
        ASSERT_NE(row.symbol, nullptr);
        const std::string symbol = row.symbol;
        ASSERT_FALSE(symbol.empty());
        EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(symbol[0])));
        for (char c : symbol) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << symbol;
        EXPECT_TRUE(seen.insert(symbol).second) << symbol << " twice";
    }
}

}  // namespace
