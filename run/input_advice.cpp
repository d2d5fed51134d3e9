// SPDX-License-Identifier: MIT
#include "run/input_advice.h"

#include <sndfile.h>

#include <cstdio>
#include <cstring>

namespace {

void drop_line_break(char* text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

// The coding, when the layer does not read it; empty when it does, and for a
// codec that is named with its container.
std::string coding_text(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return "";
        case SF_FORMAT_PCM_24:
            return "24-bit";
        case SF_FORMAT_PCM_32:
            return "32-bit";
        case SF_FORMAT_FLOAT:
            return "32-bit float";
        case SF_FORMAT_DOUBLE:
            return "64-bit float";
        case SF_FORMAT_ULAW:
            return "mu-law";
        case SF_FORMAT_ALAW:
            return "A-law";
        default: {
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_SUBMASK;
            if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) return info.name;
            return "encoded";
        }
    }
}

// The container, when the layer does not read it.
std::string container_text(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
            return "";
        case SF_FORMAT_FLAC:
            return "FLAC";
        case SF_FORMAT_OGG:
            return sub == SF_FORMAT_VORBIS ? "Ogg Vorbis" : sub == SF_FORMAT_OPUS ? "Ogg Opus" : "Ogg";
        case SF_FORMAT_MPEG:
            return sub == SF_FORMAT_MPEG_LAYER_III ? "MP3" : "MPEG audio";
        case SF_FORMAT_CAF:
            return "CAF";
        case SF_FORMAT_W64:
            return "Wave64";
        case SF_FORMAT_RF64:
            return "RF64";
        default: {
            SF_FORMAT_INFO info{};
            info.format = format & SF_FORMAT_TYPEMASK;
            if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.extension)
                return info.name ? info.name : info.extension;
            return "another container";
        }
    }
}

std::string describe(const char* path, bool carrier, uint32_t modulator_rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) return "not a mono WAVE or AIFF file of 8- or 16-bit samples";
    sf_close(file);
    std::vector<std::string> parts;
    std::string form = coding_text(info.format);
    const std::string container = container_text(info.format);
    if (!container.empty()) form += (form.empty() ? "" : " ") + container;
    if (!form.empty()) parts.push_back(form);
    if (info.channels == 2)
        parts.push_back("stereo (2 channels)");
    else if (info.channels != 1)
        parts.push_back(std::to_string(info.channels) + " channels");
    if (carrier && modulator_rate != 0 && static_cast<uint32_t>(info.samplerate) != modulator_rate)
        parts.push_back("at " + std::to_string(info.samplerate) + " Hz");
    if (parts.empty()) return "not a mono WAVE or AIFF file of 8- or 16-bit samples";
    std::string what;
    for (const std::string& part : parts) what += (what.empty() ? "" : ", ") + part;
    return what;
}

}  // namespace

std::vector<VocodeRefusedInput> vocode_refused_inputs(const char* modulator_path, const char* carrier_path,
                                                      const char* message) {
    // The message may live in the buffer that the probes' reports overwrite.
    char reported[256];
    std::snprintf(reported, sizeof reported, "%s", message);
    drop_line_break(reported);
    std::vector<VocodeRefusedInput> refused;
    VocodeInputProbe modulator;
    vocode_input_probe(modulator_path, VOCODE_INPUT_MODULATOR, &modulator);
    const char* paths[2] = {modulator_path, carrier_path};
    for (int role : {VOCODE_INPUT_CARRIER, VOCODE_INPUT_MODULATOR}) {
        if (!paths[role]) continue;
        VocodeInputProbe probe;
        if (role == VOCODE_INPUT_MODULATOR)
            probe = modulator;
        else
            vocode_input_probe(paths[role], VOCODE_INPUT_CARRIER, &probe);
        drop_line_break(probe.refusal);
        if (probe.kind != VocodeInputKind::convertible || std::strcmp(probe.refusal, reported) != 0) continue;
        const char* slash = std::strrchr(paths[role], '/');
        refused.push_back({static_cast<VocodeInputRole>(role), slash ? slash + 1 : paths[role],
                           describe(paths[role], role == VOCODE_INPUT_CARRIER, modulator.rate)});
    }
    return refused;
}
