// SPDX-License-Identifier: MIT
#include "gui/number_entry.h"

#include "gui/run_watch.h"

namespace {

// "Window Length :" -> "Window Length".
std::string control_name(UiControl control) {
    std::string name = vocode_parameter_table[control].label;
    if (name.size() >= 2 && name.compare(name.size() - 2, 2, " :") == 0) name.resize(name.size() - 2);
    return name;
}

}  // namespace

std::string settings_number_refusal(UiControl control, const char* text) {
    const VocodeParamId id = static_cast<VocodeParamId>(control);
    return control_name(control) + " must be " + vocode_parameter_expected(id) + ", not '" + text + "'.";
}

bool settings_number_entered(UiControl control) {
    const VocodeParamId id = static_cast<VocodeParamId>(control);
    const VocodeParameter& row = vocode_parameter_table[control];
    const std::string text = ui_control_text(control);
    // Read into a copy: a refused text leaves the settings as they are.
    VocodeUserParams typed = vocode_settings;
    const bool taken = vocode_parameter_parse(id, text.c_str(), &typed);
    if (taken) {
        ui_set_control_value(control, row.load(&typed));
        // Stored now, not when the slider's own change comes round: a command
        // queued behind this entry (Vocode, clicked from the field) runs with it.
        settings_update(control);
    } else {
        ui_set_status(settings_number_refusal(control, text.c_str()).c_str());
    }
    // The control's number, as the table writes it.
    VocodeUserParams shown = vocode_settings;
    row.store(&shown, ui_control_value(control));
    ui_set_control_text(control, vocode_parameter_format(id, &shown).c_str());
    return taken;
}
