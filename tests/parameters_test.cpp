// SPDX-License-Identifier: MIT
// The parameter table: each row's text form, range and default, read back as
// the command line and the window read them.
#include "params/parameters.h"

#include <gtest/gtest.h>

#include <string>

#include "params/resolve.h"

namespace {

TEST(ParameterTable, DefaultsAreTheRowsDefaults) {
    VocodeUserParams p;
    vocode_user_params_defaults(&p);
    EXPECT_EQ(p.window_ms, 67);
    EXPECT_EQ(p.overlap_percent, 50);
    EXPECT_EQ(p.band_count, 16);
    EXPECT_EQ(p.volume, 1.0);
    EXPECT_EQ(p.normalize, 1);
    EXPECT_EQ(p.band_spacing, VOCODE_SPACING_LINEAR);
    EXPECT_EQ(p.low_hz, 0.0);
    EXPECT_EQ(p.high_hz, 0.0);  // half the modulator's rate
    EXPECT_EQ(p.noise_percent, 0);
    EXPECT_EQ(p.dry_percent, 0);
    EXPECT_EQ(p.formant_shift, 0.0);
    EXPECT_EQ(p.carrier_synth, VOCODE_CARRIER_FILE);
    EXPECT_EQ(vocode_parameter_format(VOCODE_PARAM_PITCH, &p), "110");
    EXPECT_EQ(p.convert, 0);
    EXPECT_EQ(p.engine, VOCODE_ENGINE_FFT);
    EXPECT_EQ(p.bank_order, 6);
    EXPECT_EQ(p.attack_ms, 0.0);  // the engine's own
    EXPECT_EQ(p.release_ms, 0.0);

    p.band_spacing = VOCODE_SPACING_LOG;
    vocode_user_params_spacing_range(&p);
    EXPECT_EQ(p.low_hz, 100.0);
    EXPECT_EQ(p.high_hz, 8000.0);
}

// Each text the command line may be given, accepted (and read back in the
// canonical form) or refused with the parameters untouched.
TEST(ParameterTable, ParsesAndFormatsEachKind) {
    struct Row {
        VocodeParamId id;
        const char* text;
        const char* read_back;  // null: refused
    };
    const Row rows[] = {
        {VOCODE_PARAM_WINDOW_MS, "1", "1"},
        {VOCODE_PARAM_WINDOW_MS, "500", "500"},
        {VOCODE_PARAM_WINDOW_MS, "0067", "67"},
        {VOCODE_PARAM_WINDOW_MS, "0", nullptr},
        {VOCODE_PARAM_WINDOW_MS, "501", nullptr},
        {VOCODE_PARAM_WINDOW_MS, "", nullptr},
        {VOCODE_PARAM_WINDOW_MS, "+5", nullptr},
        {VOCODE_PARAM_WINDOW_MS, "5.0", nullptr},
        {VOCODE_PARAM_WINDOW_MS, "99999999999999999999", nullptr},
        {VOCODE_PARAM_VOLUME, "37", "37"},
        {VOCODE_PARAM_LOW_HZ, "150.5", "150.5"},
        {VOCODE_PARAM_LOW_HZ, "0", "0"},
        {VOCODE_PARAM_LOW_HZ, "-1", nullptr},
        {VOCODE_PARAM_LOW_HZ, "1e3", nullptr},
        {VOCODE_PARAM_LOW_HZ, ".", nullptr},
        {VOCODE_PARAM_HIGH_HZ, "0", nullptr},
        {VOCODE_PARAM_HIGH_HZ, "8000", "8000"},
        {VOCODE_PARAM_FORMANT_SHIFT, "-24", "-24"},
        {VOCODE_PARAM_FORMANT_SHIFT, "2.5", "+2.5"},
        {VOCODE_PARAM_FORMANT_SHIFT, "+3", "+3"},
        {VOCODE_PARAM_FORMANT_SHIFT, "-0", "0"},
        {VOCODE_PARAM_FORMANT_SHIFT, "24.01", nullptr},
        {VOCODE_PARAM_FORMANT_SHIFT, "nan", nullptr},
        {VOCODE_PARAM_BAND_SPACING, "log", "log"},
        {VOCODE_PARAM_BAND_SPACING, "Log", nullptr},
        {VOCODE_PARAM_CARRIER, "saw", "saw"},
        {VOCODE_PARAM_CARRIER, "sine", nullptr},
        {VOCODE_PARAM_PITCH, "110,165", "110,165"},
        {VOCODE_PARAM_PITCH, "20,5000,440.5", "20,5000,440.5"},
        {VOCODE_PARAM_PITCH, "1,2,3,4,5,6,7,8", nullptr},
        {VOCODE_PARAM_PITCH, "100,200,300,400,500,600,700,800", "100,200,300,400,500,600,700,800"},
        {VOCODE_PARAM_PITCH, "100,200,300,400,500,600,700,800,900", nullptr},
        {VOCODE_PARAM_PITCH, "110,", nullptr},
        {VOCODE_PARAM_PITCH, "19.9", nullptr},
        {VOCODE_PARAM_PITCH, "", nullptr},
        {VOCODE_PARAM_ENGINE, "bank", "bank"},
        {VOCODE_PARAM_ENGINE, "fft", "fft"},
        {VOCODE_PARAM_ENGINE, "Bank", nullptr},
        {VOCODE_PARAM_BANK_ORDER, "8", "8"},
        {VOCODE_PARAM_BANK_ORDER, "2", "2"},
        {VOCODE_PARAM_BANK_ORDER, "3", nullptr},
        {VOCODE_PARAM_BANK_ORDER, "10", nullptr},
        {VOCODE_PARAM_ATTACK, "0.1", "0.1"},
        {VOCODE_PARAM_ATTACK, "1000", "1000"},
        {VOCODE_PARAM_ATTACK, "0", nullptr},  // the engine's own default is not typed
        {VOCODE_PARAM_ATTACK, "1000.5", nullptr},
        {VOCODE_PARAM_RELEASE, "12.5", "12.5"},
        {VOCODE_PARAM_RELEASE, "-1", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << vocode_parameter_table[row.id].flag << " " << row.text);
        VocodeUserParams p;
        vocode_user_params_defaults(&p);
        const std::string before = vocode_parameter_format(row.id, &p);
        const bool accepted = vocode_parameter_parse(row.id, row.text, &p);
        EXPECT_EQ(accepted, row.read_back != nullptr);
        EXPECT_EQ(vocode_parameter_format(row.id, &p), row.read_back ? row.read_back : before);
    }
}

TEST(ParameterTable, SaysWhatAValidValueIs) {
    EXPECT_EQ(vocode_parameter_expected(VOCODE_PARAM_WINDOW_MS), "a whole number from 1 to 500");
    EXPECT_EQ(vocode_parameter_expected(VOCODE_PARAM_FORMANT_SHIFT), "a number from -24 to 24");
    EXPECT_EQ(vocode_parameter_expected(VOCODE_PARAM_BAND_SPACING), "one of linear, log");
    EXPECT_EQ(vocode_parameter_expected(VOCODE_PARAM_PITCH),
              "1 to 8 frequencies from 20 to 5000 Hz, separated by commas");
}

TEST(ParameterTable, TheBandRangeMustBeARange) {
    struct Row {
        int spacing;
        double low, high;
        const char* conflict;
    };
    const Row rows[] = {
        {VOCODE_SPACING_LINEAR, 0, 0, ""},
        {VOCODE_SPACING_LINEAR, 300, 0, ""},
        {VOCODE_SPACING_LINEAR, 300, 300, "--low-hz must be below --high-hz"},
        {VOCODE_SPACING_LOG, 0, 8000, "--low-hz must be above 0 for logarithmic bands"},
        {VOCODE_SPACING_LOG, 100, 8000, ""},
        {VOCODE_SPACING_LOG, 9000, 8000, "--low-hz must be below --high-hz"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.spacing << " " << row.low << " " << row.high);
        VocodeUserParams p;
        vocode_user_params_defaults(&p);
        p.band_spacing = row.spacing;
        p.low_hz = row.low;
        p.high_hz = row.high;
        VocodeResolved resolved;
        const VocodeParamProblem problem = vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, 0, &resolved);
        EXPECT_EQ(vocode_param_problem_flag_text(&problem), row.conflict);
    }
}

// The engine's values of the engine's options: 0 is each engine's own
// default (none for the transform, the bank's measured 1 ms and 10 ms), a
// time given is taken by both; the bank's bands are not limited by a window.
TEST(ParameterTable, EachEngineHasItsOwnDefaultTimes) {
    struct Row {
        const char* name;
        int32_t engine;
        double attack, release;
        double engine_attack, engine_release;
        int32_t bands;  // at 44100 Hz with a window of 1 ms (32 samples)
    };
    const Row rows[] = {
        {"fft_defaults", VOCODE_ENGINE_FFT, 0, 0, 0, 0, 16},
        {"fft_given", VOCODE_ENGINE_FFT, 20, 0, 20, 0, 16},
        {"bank_defaults", VOCODE_ENGINE_BANK, 0, 0, 1, 10, 64},
        {"bank_given", VOCODE_ENGINE_BANK, 0.5, 300, 0.5, 300, 64},
        {"bank_release_given", VOCODE_ENGINE_BANK, 0, 300, 1, 300, 64},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        VocodeUserParams p;
        vocode_user_params_defaults(&p);
        p.engine = row.engine;
        p.attack_ms = row.attack;
        p.release_ms = row.release;
        p.window_ms = 1;
        p.band_count = 64;
        VocodeResolved resolved;
        const VocodeParamProblem problem = vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, 44100, &resolved);
        EXPECT_EQ(problem.reason, VOCODE_PROBLEM_NONE);
        EXPECT_EQ(resolved.engine.engine, row.engine);
        EXPECT_EQ(resolved.engine.bank_order, 6u);
        EXPECT_EQ(resolved.engine.attack_ms, row.engine_attack);
        EXPECT_EQ(resolved.engine.release_ms, row.engine_release);
        EXPECT_EQ(resolved.engine.band_count, row.bands);
    }
    VocodeUserParams p;
    vocode_user_params_defaults(&p);
    p.engine = 7;
    VocodeResolved resolved;
    VocodeParamProblem problem = vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, 0, &resolved);
    EXPECT_EQ(vocode_param_problem_flag_text(&problem), "--engine must be one of fft, bank");
    p.engine = VOCODE_ENGINE_BANK;
    p.bank_order = 5;
    problem = vocode_params_resolve(&p, VOCODE_RANGE_AS_GIVEN, 0, &resolved);
    EXPECT_EQ(vocode_param_problem_flag_text(&problem), "--bank-order must be one of 2, 4, 6, 8");
}

}  // namespace
