// SPDX-License-Identifier: MIT
#include "gui/sound_settings.h"

#include <string>

namespace {

// "Lowest Frequency :" -> "Lowest Frequency": the control's name in a message.
std::string control_name(VocodeParamId id) {
    std::string name = vocode_parameter_table[id].label;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, " :") == 0) name.resize(name.size() - 2);
    return name;
}

void store(UiControl control) { vocode_parameter_table[control].store(&vocode_settings, ui_control_value(control)); }

// The window keeps no mark of a limit set by the user: one that still holds
// the old spacing's default counts as not set, and follows the new spacing.
void follow_spacing() {
    VocodeUserParams before = vocode_settings;
    vocode_user_params_spacing_range(&before);
    const VocodeRangeSet set = {.low_hz = vocode_settings.low_hz != before.low_hz,
                                .high_hz = vocode_settings.high_hz != before.high_hz};
    store(UI_BAND_SPACING);
    VocodeResolved after;
    vocode_params_resolve(&vocode_settings, set, 0, &after);
    if (after.user.low_hz != vocode_settings.low_hz) {
        vocode_settings.low_hz = after.user.low_hz;
        ui_set_control_value(UI_LOW_HZ, after.user.low_hz);
    }
    if (after.user.high_hz != vocode_settings.high_hz) {
        vocode_settings.high_hz = after.user.high_hz;
        ui_set_control_value(UI_HIGH_HZ, after.user.high_hz);
    }
}

}  // namespace

bool sound_settings_update(UiControl control) {
    switch (control) {
        case UI_PITCH:
            vocode_parameter_parse(VOCODE_PARAM_PITCH, ui_control_text(UI_PITCH), &vocode_settings);
            return true;
        case UI_BAND_SPACING:
            follow_spacing();
            return true;
        case UI_CARRIER_SYNTH:
            store(UI_CARRIER_SYNTH);
            ui_set_carrier_file_enabled(sound_settings_carrier_file());
            return true;
        case UI_ENGINE:
            store(UI_ENGINE);
            ui_set_window_enabled(vocode_settings.engine != VOCODE_ENGINE_BANK);
            return true;
        default:
            return false;
    }
}

bool sound_settings_carrier_file() { return vocode_settings.carrier_synth == VOCODE_CARRIER_FILE; }

std::string sound_settings_refusal() {
    VocodeUserParams notes = vocode_settings;
    if (!vocode_parameter_parse(VOCODE_PARAM_PITCH, ui_control_text(UI_PITCH), &notes))
        return control_name(VOCODE_PARAM_PITCH) + " must be " + vocode_parameter_expected(VOCODE_PARAM_PITCH) + "!";
    VocodeResolved resolved;
    const VocodeParamProblem problem = vocode_params_resolve(&vocode_settings, VOCODE_RANGE_AS_GIVEN, 0, &resolved);
    return sound_settings_problem_text(&problem);
}

std::string sound_settings_problem_text(const VocodeParamProblem* problem) {
    if (problem->reason == VOCODE_PROBLEM_NONE) return "";
    return vocode_param_problem_text(problem, control_name) + "!";
}
