// SPDX-License-Identifier: MIT
#include "gui/convert_advice.h"

#include <vector>
#include <cstring>

#include "run/convert.h"
#include "run/input_advice.h"
#include "gui/settings.h"
#include "gui/sound_settings.h"

namespace {

// After the refusal of a stereo carrier that the Stereo check mark takes.
std::string stereo_advice(const char* carrier, const char* message) {
    static const char refusal[] = "carrier must be mono (1 channel)";
    if (vocode_settings.stereo || !carrier || std::strncmp(message, refusal, sizeof refusal - 1) != 0) return "";
    VocodeInputProbe probe;
    vocode_input_probe(carrier, VOCODE_INPUT_CARRIER, &probe, true);
    if (probe.kind != VocodeInputKind::taken) return "";
    return "\n\nWith \"Stereo\" checked, this carrier's two channels are each vocoded into their own output "
           "channel.";
}

}  // namespace

std::string settings_convert_advice(const char* message) {
    const char* carrier = sound_settings_carrier_file() ? vocode_settings.carrier_path : nullptr;
    const std::string stereo = stereo_advice(carrier, message);
    if (vocode_settings.convert) return stereo;
    const std::vector<VocodeRefusedInput> refused =
        vocode_refused_inputs(vocode_settings.modulator_path, carrier, message);
    if (refused.empty()) return stereo;
    std::string text = "\n\n";
    for (size_t k = 0; k < refused.size(); k++) {
        text += k == 0 ? "The " : " and the ";
        text += std::string(refused[k].role == VOCODE_INPUT_CARRIER ? "carrier " : "modulator ") + refused[k].name +
                " is " + refused[k].what;
    }
    return text + (refused.size() > 1 ? "; \"Convert Inputs\" reads them." : "; \"Convert Inputs\" reads it.") + stereo;
}

std::string settings_convert_play_advice(const char* path) {
    if (vocode_settings.convert) return "";
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe);
    if (probe.kind != VocodeInputKind::convertible) return "";
    return "\n\nWith \"Convert Inputs\" checked, this file plays, decoded to 16-bit mono.";
}
