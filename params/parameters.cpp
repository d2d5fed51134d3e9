// SPDX-License-Identifier: MIT
#include "params/parameters.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

const VocodeChoice spacing_choices[] = {{"linear", "Linear"}, {"log", "Logarithmic"}};
const VocodeChoice carrier_choices[] = {
    {"file", "File"}, {"saw", "Sawtooth"}, {"square", "Square"}, {"noise", "Noise"}};
const VocodeChoice engine_choices[] = {{"fft", "Transform"}, {"bank", "Filter Bank"}};
// The bank's orders by index: order = 2 * (index + 1).
const VocodeChoice order_choices[] = {{"2", "2 Poles"}, {"4", "4 Poles"}, {"6", "6 Poles"}, {"8", "8 Poles"}};

// The band range of logarithmic bands when the user sets none.
constexpr double log_low_default = 100.0;
constexpr double log_high_default = 8000.0;

// Digits, optionally one "." and more digits, optionally after a sign (when
// `signed_ok`); no exponent, no blanks.
bool read_decimal(const char* text, bool signed_ok, bool decimals_ok, double* out) {
    const char* p = text;
    if (signed_ok && (*p == '-' || *p == '+')) p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9') p++, digits++;
    if (decimals_ok && *p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits++;
    }
    if (digits == 0 || *p != '\0') return false;
    *out = std::strtod(text, nullptr);
    return std::isfinite(*out);
}

// A number as the user writes it: no exponent, no trailing zeros ("67", "2.5").
std::string number_text(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (text == "-0") text = "0";
    return text;
}

}  // namespace

const VocodeParameter vocode_parameter_table[VOCODE_PARAM_COUNT] = {
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_PARAMETERS,
     .flag = "--window-ms",
     .symbol = "window_ms",
     .value_name = "MS",
     .help = "window length in milliseconds",
     .label = "Window Length :",
     .unit = "ms",
     .minimum = 1,
     .maximum = 500,
     .default_value = 67,
     .store = [](VocodeUserParams* p, double v) { p->window_ms = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->window_ms); }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_PARAMETERS,
     .flag = "--overlap",
     .symbol = "overlap",
     .value_name = "PERCENT",
     .help = "overlap of consecutive windows",
     .label = "Window Overlap :",
     .unit = "%",
     .minimum = 0,
     .maximum = 50,
     .default_value = 50,
     .store = [](VocodeUserParams* p, double v) { p->overlap_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->overlap_percent); }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_PARAMETERS,
     .flag = "--bands",
     .symbol = "bands",
     .value_name = "N",
     .help = "number of frequency bands",
     .label = "Band Count :",
     .minimum = 1,
     .maximum = 64,
     .default_value = 16,
     .store = [](VocodeUserParams* p, double v) { p->band_count = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->band_count); }},
    // The gain factor is the whole percent divided by 100, in double precision.
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_PARAMETERS,
     .flag = "--volume",
     .symbol = "volume",
     .value_name = "PERCENT",
     .help = "output volume",
     .label = "Output Volume :",
     .unit = "%",
     .minimum = 0,
     .maximum = 200,
     .default_value = 100,
     .store = [](VocodeUserParams* p, double v) { p->volume = static_cast<double>(static_cast<int32_t>(v)) / 100.0; },
     .load = [](const VocodeUserParams* p) { return std::round(p->volume * 100.0); }},
    // The flag clears it; the symbol names what it sets.
    {.kind = VocodeParamKind::check_mark,
     .group = VOCODE_GROUP_PARAMETERS,
     .flag = "--no-normalize",
     .symbol = "normalize",
     .help = "do not divide each band by the carrier's band energy",
     .window_help = "divide each band by the carrier's band energy",
     .label = "Normalize",
     .minimum = 0,
     .maximum = 1,
     .default_value = 1,
     .flag_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->normalize = v != 0 ? 1 : 0; },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->normalize); }},

    {.kind = VocodeParamKind::choice,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--band-spacing",
     .symbol = "band_spacing",
     .value_name = "linear|log",
     .help = "how the bands divide the range",
     .label = "Band Spacing :",
     .minimum = 0,
     .maximum = std::size(spacing_choices) - 1,
     .default_value = VOCODE_SPACING_LINEAR,
     .choices = spacing_choices,
     .choice_count = std::size(spacing_choices),
     .store = [](VocodeUserParams* p, double v) { p->band_spacing = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->band_spacing); }},
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--low-hz",
     .symbol = "low_hz",
     .value_name = "HZ",
     .help = "lowest frequency the bands cover",
     .label = "Lowest Frequency :",
     .unit = "Hz",
     .minimum = 0,
     .maximum = 100000,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->low_hz = v; },
     .load = [](const VocodeUserParams* p) { return p->low_hz; }},
    // 0 stands for half the modulator's rate, which is known only once it is open.
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--high-hz",
     .symbol = "high_hz",
     .value_name = "HZ",
     .help = "highest frequency the bands cover (above half the rate: half the rate)",
     .label = "Highest Frequency :",
     .unit = "Hz",
     .minimum = 1,
     .maximum = 100000,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->high_hz = v; },
     .load = [](const VocodeUserParams* p) { return p->high_hz; }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--noise",
     .symbol = "noise",
     .value_name = "PERCENT",
     .help = "white noise mixed into the carrier",
     .label = "Noise :",
     .unit = "%",
     .minimum = 0,
     .maximum = 100,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->noise_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->noise_percent); }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--dry",
     .symbol = "dry",
     .value_name = "PERCENT",
     .help = "share of the modulator in the output",
     .label = "Dry Signal :",
     .unit = "%",
     .minimum = 0,
     .maximum = 100,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->dry_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->dry_percent); }},
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--formant-shift",
     .symbol = "formant_shift",
     .value_name = "SEMITONES",
     .help = "moves the voice's formants up or down",
     .label = "Formant Shift :",
     .unit = "semitones",
     .minimum = -24,
     .maximum = 24,
     .default_value = 0,
     .step = 0.1,
     .store = [](VocodeUserParams* p, double v) { p->formant_shift = v; },
     .load = [](const VocodeUserParams* p) { return p->formant_shift; }},
    {.kind = VocodeParamKind::choice,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--carrier-synth",
     .symbol = "carrier_synth",
     .value_name = "saw|square|noise",
     .help = "a built-in carrier instead of the CARRIER file",
     .window_help = "a built-in carrier instead of the carrier file",
     .label = "Carrier :",
     .minimum = 0,
     .maximum = std::size(carrier_choices) - 1,
     .default_value = VOCODE_CARRIER_FILE,
     .choices = carrier_choices,
     .choice_count = std::size(carrier_choices),
     .store = [](VocodeUserParams* p, double v) { p->carrier_synth = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->carrier_synth); }},
    // Read and written as text (vocode_parameter_parse, _format): no store, no load.
    {.kind = VocodeParamKind::note_list,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--pitch",
     .symbol = "pitch",
     .value_name = "HZ[,HZ...]",
     .help = "the built-in carrier's notes, 1 to 8 of them",
     .label = "Pitch :",
     .unit = "Hz",
     .minimum = 20,
     .maximum = 5000,
     .default_value = 110},
    {.kind = VocodeParamKind::check_mark,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--convert",
     .symbol = "convert",
     .help = "decode inputs of any other format, width or rate",
     .label = "Convert Inputs",
     .minimum = 0,
     .maximum = 1,
     .default_value = 0,
     .flag_value = 1,
     .store = [](VocodeUserParams* p, double v) { p->convert = v != 0 ? 1 : 0; },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->convert); }},
    {.kind = VocodeParamKind::check_mark,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--stereo",
     .symbol = "stereo",
     .help = "a stereo output: each channel vocoded from that channel of a stereo carrier",
     .label = "Stereo",
     .minimum = 0,
     .maximum = 1,
     .default_value = 0,
     .flag_value = 1,
     .store = [](VocodeUserParams* p, double v) { p->stereo = v != 0 ? 1 : 0; },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->stereo); }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_SOUND,
     .flag = "--spread",
     .symbol = "spread",
     .value_name = "PERCENT",
     .help = "pans the bands alternately left and right (a stereo output)",
     .label = "Stereo Spread :",
     .unit = "%",
     .minimum = 0,
     .maximum = 100,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->spread_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->spread_percent); }},
    {.kind = VocodeParamKind::choice,
     .group = VOCODE_GROUP_ENGINE,
     .flag = "--engine",
     .symbol = "engine",
     .value_name = "fft|bank",
     .help = "the windowed transform, or a bank of band-pass filters (no window, no latency)",
     .label = "Engine :",
     .minimum = 0,
     .maximum = std::size(engine_choices) - 1,
     .default_value = VOCODE_ENGINE_FFT,
     .choices = engine_choices,
     .choice_count = std::size(engine_choices),
     .store = [](VocodeUserParams* p, double v) { p->engine = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->engine); }},
    // A choice by index; the parameters hold the order itself.
    {.kind = VocodeParamKind::choice,
     .group = VOCODE_GROUP_ENGINE,
     .flag = "--bank-order",
     .symbol = "bank_order",
     .value_name = "2|4|6|8",
     .help = "the filter bank's poles per band",
     .label = "Bank Order :",
     .minimum = 0,
     .maximum = std::size(order_choices) - 1,
     .default_value = 2,
     .choices = order_choices,
     .choice_count = std::size(order_choices),
     .store = [](VocodeUserParams* p, double v) { p->bank_order = 2 * (static_cast<int32_t>(v) + 1); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->bank_order / 2 - 1); }},
    // 0, below the range, is the engine's own default (the resolver's).
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_ENGINE,
     .flag = "--attack-ms",
     .symbol = "attack_ms",
     .value_name = "MS",
     .help = "how fast each band's envelope rises (fft: not smoothed, bank: 1 ms unless given)",
     .label = "Attack :",
     .unit = "ms",
     .default_name = "the engine's own",
     .minimum = 0.1,
     .maximum = 1000,
     .default_value = 0,
     .step = 0.1,
     .store = [](VocodeUserParams* p, double v) { p->attack_ms = v; },
     .load = [](const VocodeUserParams* p) { return p->attack_ms; }},
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_ENGINE,
     .flag = "--release-ms",
     .symbol = "release_ms",
     .value_name = "MS",
     .help = "how fast each band's envelope falls (fft: not smoothed, bank: 10 ms unless given)",
     .label = "Release :",
     .unit = "ms",
     .default_name = "the engine's own",
     .minimum = 0.1,
     .maximum = 1000,
     .default_value = 0,
     .step = 0.1,
     .store = [](VocodeUserParams* p, double v) { p->release_ms = v; },
     .load = [](const VocodeUserParams* p) { return p->release_ms; }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--unvoiced",
     .symbol = "unvoiced",
     .value_name = "PERCENT",
     .help = "share of the carrier replaced by noise while the modulator is unvoiced",
     .label = "Unvoiced Noise :",
     .unit = "%",
     .minimum = 0,
     .maximum = 100,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->unvoiced_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->unvoiced_percent); }},
    // The default is the one bench/run-unvoiced chose.
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--unvoiced-sensitivity",
     .symbol = "unvoiced_sensitivity",
     .value_name = "PERCENT",
     .help = "how readily the modulator counts as unvoiced",
     .label = "Unvoiced Sensitivity :",
     .unit = "%",
     .minimum = 0,
     .maximum = 100,
     .default_value = 50,
     .store = [](VocodeUserParams* p, double v) { p->unvoiced_sensitivity = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->unvoiced_sensitivity); }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--hi-thru",
     .symbol = "hi_thru",
     .value_name = "PERCENT",
     .help = "share of the modulator above --hi-thru-hz added to the output",
     .label = "Hi-Thru :",
     .unit = "%",
     .minimum = 0,
     .maximum = 100,
     .default_value = 0,
     .store = [](VocodeUserParams* p, double v) { p->hi_thru_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->hi_thru_percent); }},
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--hi-thru-hz",
     .symbol = "hi_thru_hz",
     .value_name = "HZ",
     .help = "where --hi-thru's high-pass begins (at or above half the rate nothing passes)",
     .label = "Hi-Thru Frequency :",
     .unit = "Hz",
     .minimum = 500,
     .maximum = 20000,
     .default_value = 5000,
     .step = 100,
     .store = [](VocodeUserParams* p, double v) { p->hi_thru_hz = v; },
     .load = [](const VocodeUserParams* p) { return p->hi_thru_hz; }},
    // Off (the default) is one step below the range.
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--gate-db",
     .symbol = "gate_db",
     .value_name = "DB",
     .help = "silences a band whose modulator level is below this, in dB of full scale",
     .label = "Gate :",
     .unit = "dB",
     .default_name = "off",
     .minimum = -120,
     .maximum = 0,
     .default_value = -121,
     .store = [](VocodeUserParams* p, double v) { p->gate_db = v; },
     .load = [](const VocodeUserParams* p) { return p->gate_db; }},
    {.kind = VocodeParamKind::decimal,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--freeze-at",
     .symbol = "freeze_at",
     .value_name = "SECONDS",
     .help = "holds the bands' modulator levels from this time to the end",
     .label = "Freeze At :",
     .unit = "s",
     .default_name = "off",
     .minimum = 0,
     .maximum = 86400,
     .default_value = -0.1,
     .step = 0.1,
     .store = [](VocodeUserParams* p, double v) { p->freeze_at = v; },
     .load = [](const VocodeUserParams* p) { return p->freeze_at; }},
    {.kind = VocodeParamKind::whole_number,
     .group = VOCODE_GROUP_EXPRESSION,
     .flag = "--band-width",
     .symbol = "band_width",
     .value_name = "PERCENT",
     .help = "the bank engine's band filters' width, relative to the bands' spacing",
     .label = "Band Width :",
     .unit = "%",
     .minimum = 10,
     .maximum = 400,
     .default_value = 100,
     .store = [](VocodeUserParams* p, double v) { p->band_width_percent = static_cast<int32_t>(v); },
     .load = [](const VocodeUserParams* p) { return static_cast<double>(p->band_width_percent); }},
};

void vocode_user_params_defaults(VocodeUserParams* params) {
    for (const VocodeParameter& row : vocode_parameter_table) {
        if (row.kind == VocodeParamKind::note_list) continue;
        row.store(params, row.default_value);
    }
    const VocodeParameter& pitch = vocode_parameter_table[VOCODE_PARAM_PITCH];
    params->pitch_count = 1;
    for (double& hz : params->pitch_hz) hz = pitch.default_value;
    vocode_user_params_spacing_range(params);
}

bool vocode_user_params_gate_on(const VocodeUserParams* params) {
    return params->gate_db >= vocode_parameter_table[VOCODE_PARAM_GATE_DB].minimum;
}

bool vocode_user_params_freeze_on(const VocodeUserParams* params) {
    return params->freeze_at >= vocode_parameter_table[VOCODE_PARAM_FREEZE_AT].minimum;
}

void vocode_user_params_spacing_range(VocodeUserParams* params) {
    switch (static_cast<VocodeSpacing>(params->band_spacing)) {
        case VOCODE_SPACING_LOG:
            params->low_hz = log_low_default;
            params->high_hz = log_high_default;
            return;
        case VOCODE_SPACING_LINEAR:
            break;
    }
    // Linear bands, and a number that is no spacing (which the resolver
    // refuses): the whole spectrum.
    params->low_hz = vocode_parameter_table[VOCODE_PARAM_LOW_HZ].default_value;
    params->high_hz = vocode_parameter_table[VOCODE_PARAM_HIGH_HZ].default_value;
}

bool vocode_parameter_parse(VocodeParamId id, const char* text, VocodeUserParams* params) {
    const VocodeParameter& row = vocode_parameter_table[id];
    double value = 0;
    switch (row.kind) {
        case VocodeParamKind::whole_number: {
            // Digits only; a long run of them is out of range, not a wrapped number.
            if (!*text) return false;
            for (const char* p = text; *p; p++) {
                if (*p < '0' || *p > '9') return false;
                value = value * 10 + (*p - '0');
                if (value > row.maximum) return false;
            }
            break;
        }
        case VocodeParamKind::decimal:
            if (!read_decimal(text, row.minimum < 0, true, &value)) return false;
            break;
        case VocodeParamKind::choice:
            for (int i = 0; i < row.choice_count; i++) {
                if (std::strcmp(text, row.choices[i].name) == 0) {
                    row.store(params, i);
                    return true;
                }
            }
            return false;
        case VocodeParamKind::note_list: {
            double notes[VOCODE_MAX_NOTES];
            int count = 0;
            const char* p = text;
            for (;;) {
                const char* comma = std::strchr(p, ',');
                std::string item = comma ? std::string(p, comma) : std::string(p);
                if (count == VOCODE_MAX_NOTES || !read_decimal(item.c_str(), false, true, &notes[count]) ||
                    notes[count] < row.minimum || notes[count] > row.maximum)
                    return false;
                count++;
                if (!comma) break;
                p = comma + 1;
            }
            params->pitch_count = count;
            for (int i = 0; i < VOCODE_MAX_NOTES; i++) params->pitch_hz[i] = notes[i < count ? i : 0];
            return true;
        }
        case VocodeParamKind::check_mark:
            if (std::strcmp(text, "0") == 0 || std::strcmp(text, "1") == 0) {
                row.store(params, text[0] - '0');
                return true;
            }
            return false;
    }
    if (value < row.minimum || value > row.maximum) return false;
    row.store(params, value);
    return true;
}

std::string vocode_parameter_format(VocodeParamId id, const VocodeUserParams* params) {
    const VocodeParameter& row = vocode_parameter_table[id];
    switch (row.kind) {
        case VocodeParamKind::choice:
            return row.choices[static_cast<int>(row.load(params))].name;
        case VocodeParamKind::note_list: {
            std::string text;
            for (int i = 0; i < params->pitch_count; i++) text += (i ? "," : "") + number_text(params->pitch_hz[i]);
            return text;
        }
        case VocodeParamKind::decimal: {
            double value = row.load(params);
            // A signed range shows its sign: "+2.5", "-3", "0".
            return (row.minimum < 0 && value > 0 ? "+" : "") + number_text(value);
        }
        case VocodeParamKind::whole_number:
        case VocodeParamKind::check_mark:
            break;
    }
    return number_text(row.load(params));
}

std::string vocode_parameter_range_text(VocodeParamId id) {
    const VocodeParameter& row = vocode_parameter_table[id];
    return number_text(row.minimum) + " to " + number_text(row.maximum);
}

std::string vocode_parameter_expected(VocodeParamId id) {
    const VocodeParameter& row = vocode_parameter_table[id];
    const std::string range = vocode_parameter_range_text(id);
    switch (row.kind) {
        case VocodeParamKind::whole_number:
            return "a whole number from " + range;
        case VocodeParamKind::decimal:
            return "a number from " + range;
        case VocodeParamKind::choice: {
            std::string names;
            for (int i = 0; i < row.choice_count; i++) names += (i ? ", " : "") + std::string(row.choices[i].name);
            return "one of " + names;
        }
        case VocodeParamKind::note_list:
            return "1 to " + std::to_string(VOCODE_MAX_NOTES) + " frequencies from " + range +
                   " Hz, separated by commas";
        case VocodeParamKind::check_mark:
            break;
    }
    return "0 or 1";
}

std::string vocode_parameter_window_help(VocodeParamId id) {
    const VocodeParameter& row = vocode_parameter_table[id];
    std::string text = row.window_help ? row.window_help : row.help;
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}
