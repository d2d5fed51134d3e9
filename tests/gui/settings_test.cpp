// SPDX-License-Identifier: MIT
// The settings and the Vocode command without any toolkit: the window
// operations and app_shutdown are replaced by a small recording window.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/shape.h"
#include "run/vocode.h"
#include "gui/convert_advice.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "base/error.h"

namespace {

struct FakeWindow {
    std::string paths[3];
    int32_t sliders[4] = {67, 50, 16, 100};
    bool normalize = true;
    double others[VOCODE_PARAM_COUNT] = {};  // the controls after the first five
    std::string texts[VOCODE_PARAM_COUNT];   // the note list's field
    std::vector<std::string> calls;          // every operation that changes the window, in order
};
FakeWindow window;

struct Shutdown {};

}  // namespace

const char* ui_path_text(UiRow row) { return window.paths[row].c_str(); }
double ui_control_value(UiControl control) {
    if (control == UI_NORMALIZE) return window.normalize;
    return control < 4 ? window.sliders[control] : window.others[control];
}
void ui_set_control_value(UiControl control, double value) {
    if (control == UI_NORMALIZE) {
        window.normalize = value != 0;
        window.calls.push_back(std::string("normalize ") + (value != 0 ? "1" : "0"));
        return;
    }
    if (control >= 4) {
        window.others[control] = value;
        return;
    }
    window.sliders[control] = static_cast<int32_t>(value);
    window.calls.push_back("slider " + std::to_string(control) + " " + std::to_string(window.sliders[control]));
}
const char* ui_control_text(UiControl control) { return window.texts[control].c_str(); }
void ui_set_control_text(UiControl control, const char* text) { window.texts[control] = text; }
void ui_set_carrier_file_enabled(bool enabled) {
    window.calls.push_back(std::string("carrier file ") + (enabled ? "on" : "off"));
}
void ui_set_window_enabled(bool enabled) { window.calls.push_back(std::string("window ") + (enabled ? "on" : "off")); }
void ui_set_vocode_enabled(bool enabled) { window.calls.push_back(std::string("vocode ") + (enabled ? "on" : "off")); }
void ui_message(const char* text) { window.calls.push_back(std::string("message ") + text); }
void app_shutdown() {
    window.calls.push_back("shutdown");
    throw Shutdown{};
}

namespace {

void sentinel_hook(const char*) {}

class SettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window = FakeWindow{};
        std::memset(&vocode_settings, 0, sizeof vocode_settings);
        settings_set_defaults();
        window.texts[UI_PITCH] = "110";
        error_display_hook = sentinel_hook;
        vocode_start_hook = nullptr;
        vocode_progress_hook = nullptr;
        vocode_finish_hook = nullptr;
    }

    // A mono 16-bit WAVE modulator at `rate` and a carrier, and the output's path.
    void make_files(uint32_t rate) {
        modulator = test_scratch_path("mod-" + std::to_string(rate) + ".wav");
        carrier = test_scratch_path("car.wav");
        output = test_scratch_path("out.wav");
        fixture_write_sound(modulator, 1, 16, rate, 1, fixture_voice(rate / 2, 16));
        fixture_write_sound(carrier, 1, 16, rate, 1, fixture_saw(700, 16, 41));
        window.paths[UI_MODULATOR] = modulator;
        window.paths[UI_CARRIER] = carrier;
        window.paths[UI_OUTPUT] = output;
    }

    std::string modulator, carrier, output;
};

TEST_F(SettingsTest, DefaultsLeaveThePathsAlone) {
    std::strcpy(vocode_settings.carrier_path, "kept.wav");
    vocode_settings.window_ms = 400;
    vocode_settings.overlap_percent = 3;
    vocode_settings.band_count = 60;
    vocode_settings.volume = 0.5;
    vocode_settings.normalize = 0;
    settings_set_defaults();
    EXPECT_EQ(vocode_settings.window_ms, 67);
    EXPECT_EQ(vocode_settings.overlap_percent, 50);
    EXPECT_EQ(vocode_settings.band_count, 16);
    EXPECT_EQ(vocode_settings.volume, 1.0);
    EXPECT_EQ(vocode_settings.normalize, 1);
    EXPECT_STREQ(vocode_settings.carrier_path, "kept.wav");
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(SettingsTest, UpdateStoresTheControlsValue) {
    struct Row {
        UiControl control;
        int32_t value;
        int32_t VocodeSettings::*field;
    };
    const Row rows[] = {
        {UI_WINDOW_LENGTH, 1, &VocodeSettings::window_ms},
        {UI_WINDOW_LENGTH, 500, &VocodeSettings::window_ms},
        {UI_WINDOW_OVERLAP, 0, &VocodeSettings::overlap_percent},
        {UI_BAND_COUNT, 64, &VocodeSettings::band_count},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(::testing::Message() << "control " << r.control << " at " << r.value);
        window.sliders[r.control] = r.value;
        settings_update(r.control);
        EXPECT_EQ(vocode_settings.*r.field, r.value);
    }
    // The volume slider's percent becomes a factor.
    const std::pair<int32_t, double> volumes[] = {{0, 0.0}, {37, 0.37}, {200, 2.0}, {100, 1.0}};
    for (auto [percent, factor] : volumes) {
        window.sliders[UI_OUTPUT_VOLUME] = percent;
        settings_update(UI_OUTPUT_VOLUME);
        EXPECT_EQ(vocode_settings.volume, factor) << percent << " %";
    }
    window.normalize = false;
    settings_update(UI_NORMALIZE);
    EXPECT_EQ(vocode_settings.normalize, 0);
    window.normalize = true;
    settings_update(UI_NORMALIZE);
    EXPECT_EQ(vocode_settings.normalize, 1);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(SettingsTest, RestoreDefaultsMovesTheControlsInOrder) {
    vocode_settings = VocodeSettings{};
    vocode_settings.window_ms = 5;
    vocode_settings.band_count = 64;
    vocode_settings.volume = 2.0;
    std::strcpy(vocode_settings.modulator_path, "voice.wav");
    vocode_settings.band_spacing = VOCODE_SPACING_LOG;
    vocode_settings.high_hz = 6000;
    vocode_settings.carrier_synth = VOCODE_CARRIER_NOISE;
    vocode_settings.pitch_count = 2;
    window.sliders[0] = 5;
    window.normalize = false;
    window.others[UI_FORMANT_SHIFT] = -3.5;
    window.texts[UI_PITCH] = "220,330";
    settings_restore_defaults();
    EXPECT_EQ(vocode_settings.band_spacing, VOCODE_SPACING_LINEAR);
    EXPECT_EQ(vocode_settings.high_hz, 0.0);
    EXPECT_EQ(vocode_settings.carrier_synth, VOCODE_CARRIER_FILE);
    EXPECT_EQ(vocode_settings.pitch_count, 1);
    EXPECT_EQ(window.others[UI_FORMANT_SHIFT], 0.0);
    EXPECT_EQ(window.texts[UI_PITCH], "110");
    EXPECT_EQ(vocode_settings.window_ms, 67);
    EXPECT_EQ(vocode_settings.overlap_percent, 50);
    EXPECT_EQ(vocode_settings.band_count, 16);
    EXPECT_EQ(vocode_settings.volume, 1.0);
    EXPECT_EQ(vocode_settings.normalize, 1);
    EXPECT_STREQ(vocode_settings.modulator_path, "voice.wav");
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"slider 0 67", "slider 1 50", "slider 2 16", "slider 3 100", "normalize 1"}));
}

TEST_F(SettingsTest, RefusesTheFirstMissingOrTooLongPathAndTouchesNothing) {
    std::string out = test_scratch_path("never.wav");
    // Over the limit by one byte, or by many in fewer characters ("€" is three bytes).
    const std::string long_out = out + std::string(settings_path_limit + 1 - out.size(), 'x');
    std::string euros;
    while (euros.size() <= settings_path_limit) euros += "\u20ac";
    struct Row {
        const char* name;
        const char* modulator;
        const char* carrier;
        const char* output;
        const char* message;
    };
    const Row rows[] = {
        {"none", "", "", "", "Modulator file not specified!"},
        {"no modulator", "", "car.wav", out.c_str(), "Modulator file not specified!"},
        {"no carrier", "mod.wav", "", out.c_str(), "Carrier file not specified!"},
        {"no output", "mod.wav", "car.wav", "", "Output file not specified!"},
        {"long output", "mod.wav", "car.wav", long_out.c_str(),
         "Output file path is longer than 4095 bytes and cannot be used!"},
        {"long carrier before no output", "mod.wav", euros.c_str(), "",
         "Carrier file path is longer than 4095 bytes and cannot be used!"},
        {"no modulator before long output", "", "car.wav", long_out.c_str(), "Modulator file not specified!"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        window.calls.clear();
        window.paths[UI_MODULATOR] = r.modulator;
        window.paths[UI_CARRIER] = r.carrier;
        window.paths[UI_OUTPUT] = r.output;
        vocode_command();
        EXPECT_EQ(window.calls,
                  (std::vector<std::string>{"vocode off", std::string("message ") + r.message, "vocode on"}));
        EXPECT_EQ(error_display_hook, &sentinel_hook);
        EXPECT_EQ(vocode_start_hook, nullptr);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_TRUE(std::filesystem::is_empty(test_scratch_dir()));
    }
}

TEST_F(SettingsTest, CopiesEachPathIntoItsWholeBuffer) {
    constexpr size_t size = sizeof vocode_settings.modulator_path;
    static_assert(size == settings_path_limit + 1);
    std::memset(vocode_settings.modulator_path, 'x', size);
    std::memset(vocode_settings.carrier_path, 'y', size);
    std::memset(vocode_settings.output_path, 'z', size);
    window.paths[UI_MODULATOR] = "abc";
    window.paths[UI_CARRIER] = std::string(settings_path_limit, 'c');     // the longest, whole
    window.paths[UI_OUTPUT] = std::string(settings_path_limit + 1, 'o');  // too long: not cut, refused
    vocode_command();
    std::vector<char> expected(size, '\0');
    std::memcpy(expected.data(), "abc", 3);
    EXPECT_EQ(std::vector<char>(vocode_settings.modulator_path, vocode_settings.modulator_path + size), expected);
    expected.assign(size, '\0');
    std::memset(expected.data(), 'c', settings_path_limit);
    EXPECT_EQ(std::vector<char>(vocode_settings.carrier_path, vocode_settings.carrier_path + size), expected);
    EXPECT_EQ(std::vector<char>(vocode_settings.output_path, vocode_settings.output_path + size),
              std::vector<char>(size, '\0'));
}

TEST_F(SettingsTest, RunsTheEngineWithGeometryFromTheModulatorRate) {
    make_files(44100);
    vocode_command();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"vocode off", "vocode on"}));
    EXPECT_EQ(vocode_params.window_length, 2048u);
    EXPECT_EQ(vocode_params.window_overlap, 1024u);
    EXPECT_EQ(vocode_params.band_count, 16);
    EXPECT_EQ(vocode_params.modulator_path, vocode_settings.modulator_path);
    EXPECT_EQ(vocode_params.carrier_path, vocode_settings.carrier_path);
    EXPECT_EQ(vocode_params.output_path, vocode_settings.output_path);
    EXPECT_EQ(vocode_start_hook, &gui_start_hook);
    EXPECT_EQ(vocode_progress_hook, &gui_progress_hook);
    EXPECT_EQ(vocode_finish_hook, &gui_finish_hook);
    EXPECT_EQ(error_display_hook, &gui_error_hook);
    std::vector<uint8_t> first = test_read_file(output);
    ASSERT_GT(first.size(), 44u);

    // The same settings and files again: the same bytes.
    std::filesystem::remove(output);
    vocode_command();
    EXPECT_EQ(test_read_file(output), first);

    // Another modulator rate: another window from the same milliseconds.
    make_files(8000);
    vocode_command();
    EXPECT_EQ(vocode_params.window_length, 512u);
    EXPECT_EQ(vocode_params.window_overlap, 256u);
}

TEST_F(SettingsTest, LimitsTheEnginesBandsButKeepsTheUsersValue) {
    make_files(44100);
    vocode_settings.window_ms = 1;
    vocode_settings.overlap_percent = 33;
    vocode_settings.band_count = 64;
    vocode_settings.normalize = 0;
    vocode_settings.volume = 0.37;
    vocode_command();
    EXPECT_EQ(vocode_params.window_length, 32u);
    EXPECT_EQ(vocode_params.window_overlap, 10u);
    EXPECT_EQ(vocode_params.band_count, 16);
    EXPECT_EQ(vocode_params.normalize, 0);
    EXPECT_EQ(vocode_params.volume, 0.37);
    EXPECT_EQ(vocode_settings.band_count, 64);
}

TEST_F(SettingsTest, AnEngineErrorIsShownAndTheProgramGoesOn) {
    make_files(8000);
    // One blank is a path: it reaches the sound files, which cannot open it.
    window.paths[UI_MODULATOR] = " ";
    EXPECT_FALSE(vocode_command());
    ASSERT_EQ(window.calls.size(), 3u);
    EXPECT_EQ(window.calls[0], "vocode off");
    EXPECT_EQ(window.calls[1].rfind("message fopen  : ", 0), 0u) << window.calls[1];
    EXPECT_NE(window.calls[1].back(), '\n');
    EXPECT_EQ(window.calls[2], "vocode on");
    EXPECT_STREQ(vocode_settings.modulator_path, " ");
}

TEST_F(SettingsTest, ErrorHookShowsTheTextWithoutItsLineBreak) {
    EXPECT_THROW(gui_error_hook("wave_read: read error: Input/output error\n"), Shutdown);
    EXPECT_EQ(window.calls,
              (std::vector<std::string>{"message wave_read: read error: Input/output error", "shutdown"}));
    EXPECT_EQ(gui_progress_hook(0), 0);
    EXPECT_EQ(gui_progress_hook(12345), 0);
}

TEST_F(SettingsTest, TheBandRangeFollowsTheSpacingWhereTheUserLeftIt) {
    struct Row {
        const char* name;
        VocodeSpacing from, to;
        double low, high;  // before the change, in the settings and the controls
        double expected_low, expected_high;
    };
    const Row rows[] = {
        {"linear defaults to log", VOCODE_SPACING_LINEAR, VOCODE_SPACING_LOG, 0, 0, 100, 8000},
        {"a low limit of the user's stays", VOCODE_SPACING_LINEAR, VOCODE_SPACING_LOG, 50, 0, 50, 8000},
        {"log defaults to linear", VOCODE_SPACING_LOG, VOCODE_SPACING_LINEAR, 100, 8000, 0, 0},
        {"a high limit of the user's stays", VOCODE_SPACING_LOG, VOCODE_SPACING_LINEAR, 100, 6000, 0, 6000},
        {"the same spacing again moves nothing", VOCODE_SPACING_LINEAR, VOCODE_SPACING_LINEAR, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        vocode_settings.band_spacing = r.from;
        vocode_settings.low_hz = window.others[UI_LOW_HZ] = r.low;
        vocode_settings.high_hz = window.others[UI_HIGH_HZ] = r.high;
        window.others[UI_BAND_SPACING] = r.to;
        settings_update(UI_BAND_SPACING);
        EXPECT_EQ(vocode_settings.band_spacing, r.to);
        EXPECT_EQ(vocode_settings.low_hz, r.expected_low);
        EXPECT_EQ(vocode_settings.high_hz, r.expected_high);
        EXPECT_EQ(window.others[UI_LOW_HZ], r.expected_low);
        EXPECT_EQ(window.others[UI_HIGH_HZ], r.expected_high);
    }
}

TEST_F(SettingsTest, PitchIsReadFromItsText) {
    window.texts[UI_PITCH] = "110,165.5";
    settings_update(UI_PITCH);
    EXPECT_EQ(vocode_settings.pitch_count, 2);
    EXPECT_EQ(vocode_settings.pitch_hz[0], 110.0);
    EXPECT_EQ(vocode_settings.pitch_hz[1], 165.5);
    // Text that is no note list leaves the notes as they were.
    window.texts[UI_PITCH] = "110,";
    settings_update(UI_PITCH);
    EXPECT_EQ(vocode_settings.pitch_count, 2);
    EXPECT_EQ(vocode_settings.pitch_hz[1], 165.5);
    EXPECT_TRUE(window.calls.empty());
}

TEST_F(SettingsTest, RefusesSoundSettingsThatCannotRunAndTouchesNothing) {
    const char pitch[] = "Pitch must be 1 to 8 frequencies from 20 to 5000 Hz, separated by commas!";
    struct Row {
        const char* name;
        const char* notes;
        VocodeSpacing spacing;
        double low, high;
        const char* message;
    };
    const Row rows[] = {
        {"no notes", "", VOCODE_SPACING_LINEAR, 0, 0, pitch},
        {"not a number", "110,abc", VOCODE_SPACING_LINEAR, 0, 0, pitch},
        {"an empty note", "110,", VOCODE_SPACING_LINEAR, 0, 0, pitch},
        {"a note too low", "19.9", VOCODE_SPACING_LINEAR, 0, 0, pitch},
        {"a note too high", "110,5001", VOCODE_SPACING_LINEAR, 0, 0, pitch},
        {"nine notes", "1,2,3,4,5,6,7,8,9", VOCODE_SPACING_LINEAR, 0, 0, pitch},
        {"log bands from 0 Hz", "110", VOCODE_SPACING_LOG, 0, 8000,
         "Lowest Frequency must be above 0 for logarithmic bands!"},
        {"low above high", "110", VOCODE_SPACING_LINEAR, 5000, 4000,
         "Lowest Frequency must be below Highest Frequency!"},
    };
    make_files(8000);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        window.calls.clear();
        window.texts[UI_PITCH] = r.notes;
        vocode_settings.band_spacing = r.spacing;
        vocode_settings.low_hz = r.low;
        vocode_settings.high_hz = r.high;
        vocode_command();
        EXPECT_EQ(window.calls,
                  (std::vector<std::string>{"vocode off", std::string("message ") + r.message, "vocode on"}));
        EXPECT_EQ(vocode_start_hook, nullptr);
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

TEST_F(SettingsTest, ABuiltInCarrierNeedsNoCarrierFile) {
    window.paths[UI_MODULATOR] = "mod.wav";
    for (VocodeCarrier synth : {VOCODE_CARRIER_SAW, VOCODE_CARRIER_SQUARE, VOCODE_CARRIER_NOISE}) {
        SCOPED_TRACE(synth);
        window.calls.clear();
        window.others[UI_CARRIER_SYNTH] = synth;
        settings_update(UI_CARRIER_SYNTH);
        EXPECT_EQ(vocode_settings.carrier_synth, synth);
        vocode_command();
        EXPECT_EQ(window.calls, (std::vector<std::string>{"carrier file off", "vocode off",
                                                          "message Output file not specified!", "vocode on"}));
    }
    window.calls.clear();
    window.others[UI_CARRIER_SYNTH] = VOCODE_CARRIER_FILE;
    settings_update(UI_CARRIER_SYNTH);
    vocode_command();
    EXPECT_EQ(window.calls, (std::vector<std::string>{"carrier file on", "vocode off",
                                                      "message Carrier file not specified!", "vocode on"}));
}

// The modulator's 24-bit copy, which the layer refuses and the conversion
// reads, and a file that nothing reads.
class ConvertAdviceTest : public SettingsTest {
  protected:
    void SetUp() override {
        SettingsTest::SetUp();
        if (!test_tool_available("sox")) GTEST_SKIP() << "sox not installed";
        make_files(8000);
        ASSERT_EQ(test_run("sox -V1 " + test_shell_words({modulator, "-b", "24", wide})), 0);
        test_write_file(junk, std::vector<uint8_t>(100, 'x'));
    }
    const std::string wide = test_scratch_path("mod24.wav"), junk = test_scratch_path("junk.wav");
};

TEST_F(ConvertAdviceTest, ARefusalThatConvertInputsReadsAdvisesIt) {
    const std::string advice = "\n\nThe modulator mod24.wav is 24-bit; \"Convert Inputs\" reads it.";
    struct Row {
        const char* name;
        std::string modulator;
        int convert;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {"refused", wide, 0, {"message wave_read: only 8-bit and 16-bit audio supported" + advice}},
        {"converted", wide, 1, {}},
        {"unreadable", junk, 0, {"message wave_open " + junk + ": unknown format"}},
        // libsndfile was asked too: its reason.
        {"unreadable_converted", junk, 1, {"message convert " + junk + ": Format not recognised."}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        window.calls.clear();
        window.paths[UI_MODULATOR] = row.modulator;
        vocode_settings.convert = row.convert;
        EXPECT_EQ(vocode_command(), row.messages.empty());
        std::vector<std::string> messages;
        for (const std::string& call : window.calls)
            if (call.rfind("message ", 0) == 0) messages.push_back(call);
        EXPECT_EQ(messages, row.messages);
    }
}

TEST_F(ConvertAdviceTest, PlayAdvisesConvertInputsForAFileItWouldPlay) {
    const std::string advice = "\n\nWith \"Convert Inputs\" checked, this file plays, decoded to 16-bit mono.";
    EXPECT_EQ(settings_convert_play_advice(wide.c_str()), advice);
    EXPECT_EQ(settings_convert_play_advice(modulator.c_str()), "");  // it plays as it is
    EXPECT_EQ(settings_convert_play_advice(junk.c_str()), "");
    vocode_settings.convert = 1;
    EXPECT_EQ(settings_convert_play_advice(wide.c_str()), "");
}

}  // namespace
