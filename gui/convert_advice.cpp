#include "gui/convert_advice.h"

#include "run/convert.h"
#include "gui/settings.h"
#include "gui/sound_settings.h"

std::string settings_convert_advice(const char* message) {
    const char* carrier = sound_settings_carrier_file() ? vocode_settings.carrier_path : nullptr;
    if (vocode_settings.convert || !vocode_convert_would_read(vocode_settings.modulator_path, carrier, message))
        return "";
    return "\n\nWith \"Convert Inputs\" checked, this file is read: other containers, sample widths and channel "
           "counts are decoded to 16-bit mono, and the carrier is resampled to the modulator's rate.";
}

std::string settings_convert_play_advice(const char* path) {
    if (vocode_settings.convert) return "";
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe);
    if (probe.kind != VocodeInputKind::convertible) return "";
    return "\n\nWith \"Convert Inputs\" checked, this file plays, decoded to 16-bit mono.";
}
