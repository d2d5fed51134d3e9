#include "gui/convert_advice.h"

#include <vector>

#include "run/convert.h"
#include "run/input_advice.h"
#include "gui/settings.h"
#include "gui/sound_settings.h"

std::string settings_convert_advice(const char* message) {
    const char* carrier = sound_settings_carrier_file() ? vocode_settings.carrier_path : nullptr;
    if (vocode_settings.convert) return "";
    const std::vector<VocodeRefusedInput> refused =
        vocode_refused_inputs(vocode_settings.modulator_path, carrier, message);
    if (refused.empty()) return "";
    std::string text = "\n\n";
    for (size_t k = 0; k < refused.size(); k++) {
        text += k == 0 ? "The " : " and the ";
        text += std::string(refused[k].role == VOCODE_INPUT_CARRIER ? "carrier " : "modulator ") + refused[k].name +
                " is " + refused[k].what;
    }
    return text + (refused.size() > 1 ? "; \"Convert Inputs\" reads them." : "; \"Convert Inputs\" reads it.");
}

std::string settings_convert_play_advice(const char* path) {
    if (vocode_settings.convert) return "";
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe);
    if (probe.kind != VocodeInputKind::convertible) return "";
    return "\n\nWith \"Convert Inputs\" checked, this file plays, decoded to 16-bit mono.";
}
