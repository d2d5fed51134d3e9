#include "gui/convert_advice.h"

#include <cstring>

#include "run/convert.h"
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
    if (vocode_settings.convert || !vocode_convert_would_read(vocode_settings.modulator_path, carrier, message))
        return stereo;
    return "\n\nWith \"Convert Inputs\" checked, this file is read: other containers, sample widths and channel "
           "counts are decoded to 16-bit mono, and the carrier is resampled to the modulator's rate." +
           stereo;
}

std::string settings_convert_play_advice(const char* path) {
    if (vocode_settings.convert) return "";
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe);
    if (probe.kind != VocodeInputKind::convertible) return "";
    return "\n\nWith \"Convert Inputs\" checked, this file plays, decoded to 16-bit mono.";
}
