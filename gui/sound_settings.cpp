#include "gui/sound_settings.h"

#include <string>

namespace {

// "Lowest Frequency :" -> "Lowest Frequency": the control's name in a message.
std::string control_name(VocodeParamId id) {
    std::string name = vocode_parameter_table[id].label;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, " :") == 0) name.resize(name.size() - 2);
    return name;
}

void store(UiControl control) {
    vocode_parameter_table[control].store(&vocode_settings, ui_control_value(control));
}

void follow_spacing() {
    VocodeUserParams before = vocode_settings;
    vocode_user_params_spacing_range(&before);
    store(UI_BAND_SPACING);
    VocodeUserParams after = vocode_settings;
    vocode_user_params_spacing_range(&after);
    if (vocode_settings.low_hz == before.low_hz && after.low_hz != before.low_hz) {
        vocode_settings.low_hz = after.low_hz;
        ui_set_control_value(UI_LOW_HZ, after.low_hz);
    }
    if (vocode_settings.high_hz == before.high_hz && after.high_hz != before.high_hz) {
        vocode_settings.high_hz = after.high_hz;
        ui_set_control_value(UI_HIGH_HZ, after.high_hz);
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
        default:
            return false;
    }
}

bool sound_settings_carrier_file() { return vocode_settings.carrier_synth == VOCODE_CARRIER_FILE; }

std::string sound_settings_refusal() {
    VocodeUserParams notes = vocode_settings;
    if (!vocode_parameter_parse(VOCODE_PARAM_PITCH, ui_control_text(UI_PITCH), &notes))
        return control_name(VOCODE_PARAM_PITCH) + " must be " + vocode_parameter_expected(VOCODE_PARAM_PITCH) + "!";
    // The rule that joins the limits is the command line's; its message names
    // the options, which the window calls by their labels.
    std::string conflict = vocode_user_params_conflict(&vocode_settings);
    if (conflict.empty()) return conflict;
    for (VocodeParamId id : {VOCODE_PARAM_LOW_HZ, VOCODE_PARAM_HIGH_HZ}) {
        const std::string flag = vocode_parameter_table[id].flag;
        for (size_t at; (at = conflict.find(flag)) != std::string::npos;)
            conflict.replace(at, flag.size(), control_name(id));
    }
    return conflict + "!";
}
