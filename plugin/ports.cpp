#include "plugin/ports.h"

#include <string>

namespace {

// The rows a live run takes, in the table's order. Input conversion is about
// files and has no port; the pitch is the built-in carrier's one note.
const VocodeParamId live_rows[] = {
    VOCODE_PARAM_WINDOW_MS,    VOCODE_PARAM_OVERLAP, VOCODE_PARAM_BANDS,   VOCODE_PARAM_VOLUME,
    VOCODE_PARAM_NORMALIZE,    VOCODE_PARAM_BAND_SPACING, VOCODE_PARAM_LOW_HZ, VOCODE_PARAM_HIGH_HZ,
    VOCODE_PARAM_NOISE,        VOCODE_PARAM_DRY,     VOCODE_PARAM_FORMANT_SHIFT, VOCODE_PARAM_CARRIER,
    VOCODE_PARAM_PITCH,
};
constexpr uint32_t live_row_count = sizeof live_rows / sizeof live_rows[0];

// "--window-ms" becomes "window_ms"; a check mark whose option clears it
// ("--no-normalize") is named for what it sets ("normalize").
std::string symbol_of(const VocodeParameter& row) {
    std::string flag = row.flag + 2;
    if (row.kind == VocodeParamKind::check_mark && row.flag_value == 0 && flag.rfind("no-", 0) == 0) flag.erase(0, 3);
    for (char& c : flag)
        if (c == '-') c = '_';
    return flag;
}

// The window's label without its " :".
std::string name_of(const VocodeParameter& row) {
    std::string label = row.label;
    if (label.size() >= 2 && label.compare(label.size() - 2, 2, " :") == 0) label.resize(label.size() - 2);
    return label;
}

}  // namespace

uint32_t plugin_control_count() { return live_row_count; }

uint32_t plugin_midi_index() { return PLUGIN_FIXED_PORT_COUNT + live_row_count; }

uint32_t plugin_port_count() { return plugin_midi_index() + 1; }

PluginPort plugin_port(uint32_t index) {
    switch (index) {
        case PLUGIN_PORT_MODULATOR: return {PLUGIN_AUDIO_INPUT, "modulator", "Modulator", VOCODE_PARAM_COUNT};
        case PLUGIN_PORT_CARRIER: return {PLUGIN_AUDIO_INPUT, "carrier", "Carrier", VOCODE_PARAM_COUNT};
        case PLUGIN_PORT_OUTPUT: return {PLUGIN_AUDIO_OUTPUT, "output", "Output", VOCODE_PARAM_COUNT};
        case PLUGIN_PORT_LATENCY: return {PLUGIN_LATENCY_OUTPUT, "latency", "Latency", VOCODE_PARAM_COUNT};
        default: break;
    }
    if (index == plugin_midi_index()) return {PLUGIN_MIDI_INPUT, "midi_in", "MIDI In", VOCODE_PARAM_COUNT};
    VocodeParamId id = live_rows[index - PLUGIN_FIXED_PORT_COUNT];
    const VocodeParameter& row = vocode_parameter_table[id];
    return {PLUGIN_CONTROL_INPUT, symbol_of(row), name_of(row), id};
}

double plugin_control_minimum(VocodeParamId row) {
    const VocodeParameter& r = vocode_parameter_table[row];
    return r.default_value < r.minimum ? r.default_value : r.minimum;
}

int32_t plugin_control_index(VocodeParamId row) {
    for (uint32_t i = 0; i < live_row_count; i++)
        if (live_rows[i] == row) return static_cast<int32_t>(PLUGIN_FIXED_PORT_COUNT + i);
    return -1;
}
