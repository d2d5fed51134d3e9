// SPDX-License-Identifier: MIT
// The user-level parameters of a run, each described once. The command
// line's options and --help, the window's controls, the settings' defaults
// and Restore Defaults all read this table; a new parameter is a new field of
// VocodeUserParams and a new row.
#pragma once
#include <cstdint>
#include <string>

#include "dsp/options.h"

// The user's parameters as the front ends keep them. Numbers are in the units
// the user sets them in, except volume, which is already the gain factor.
struct VocodeUserParams {
    int32_t window_ms;                  // window length in milliseconds, 1 ... 500
    int32_t overlap_percent;            // overlap of consecutive windows, 0 ... 50
    int32_t band_count;                 // 1 ... 64; the engine may get fewer (at most half the window)
    double volume;                      // 0.0 ... 2.0: the volume in percent divided by 100
    int normalize;                      // 0 or 1
    int32_t band_spacing;               // VOCODE_SPACING_LINEAR or VOCODE_SPACING_LOG
    double low_hz;                      // the lowest frequency the bands cover, >= 0 (> 0 for log)
    double high_hz;                     // the highest, above low_hz; 0: half the modulator's rate
    int32_t noise_percent;              // white noise mixed into the carrier, 0 ... 100
    int32_t dry_percent;                // share of the modulator in the output, 0 ... 100
    double formant_shift;               // semitones, -24 ... 24
    int32_t carrier_synth;              // VOCODE_CARRIER_FILE or a built-in carrier
    int32_t pitch_count;                // 1 ... VOCODE_MAX_NOTES notes of a built-in carrier
    double pitch_hz[VOCODE_MAX_NOTES];  // 20 ... 5000 Hz each
    int convert;                        // 0 or 1: decode inputs the sound-file layer does not read
    int stereo;                         // 0 or 1: a stereo output, each channel from that channel of the carrier
    int32_t spread_percent;             // the bands panned alternately left and right, 0 ... 100 (a stereo output)
    int32_t engine;                     // VOCODE_ENGINE_FFT or VOCODE_ENGINE_BANK
    int32_t bank_order;                 // the bank's poles per band: 2, 4, 6 or 8
    double attack_ms;                   // 0 (the engine's default) or 0.1 ... 1000
    double release_ms;                  // likewise
    int32_t unvoiced_percent;           // 0 ... 100: the carrier's share replaced by noise while unvoiced
    int32_t unvoiced_sensitivity;       // 0 ... 100: the unvoiced detector's sensitivity (dsp/unvoiced.h)
    int32_t hi_thru_percent;            // 0 ... 100: the high-passed modulator's share in the output
    double hi_thru_hz;                  // its high-pass frequency
    double gate_db;                     // -120 ... 0 dB; below -120: no gate
    double freeze_at;                   // seconds, >= 0; below 0: no freeze
    int32_t band_width_percent;         // the bank engine's band width, relative to the bands' spacing
};

enum class VocodeParamKind {
    whole_number,  // a slider; an option with a whole number
    decimal,       // a number with decimals (a slider in steps of `step`); an option with a decimal number
    choice,        // one of `choices`; an option with one of their names
    note_list,     // a list of frequencies in a text field; an option with a comma list
    check_mark,    // a check mark; an option without a value that stores `flag_value`
};

// The window's groups of controls: Parameters, Sound, and Expression (beside
// Sound, which keeps the window no taller).
enum VocodeParamGroup { VOCODE_GROUP_PARAMETERS, VOCODE_GROUP_SOUND, VOCODE_GROUP_EXPRESSION, VOCODE_GROUP_ENGINE };

// The rows' order: the window's controls are indexed the same way.
enum VocodeParamId {
    VOCODE_PARAM_WINDOW_MS,
    VOCODE_PARAM_OVERLAP,
    VOCODE_PARAM_BANDS,
    VOCODE_PARAM_VOLUME,
    VOCODE_PARAM_NORMALIZE,
    VOCODE_PARAM_BAND_SPACING,
    VOCODE_PARAM_LOW_HZ,
    VOCODE_PARAM_HIGH_HZ,
    VOCODE_PARAM_NOISE,
    VOCODE_PARAM_DRY,
    VOCODE_PARAM_FORMANT_SHIFT,
    VOCODE_PARAM_CARRIER,
    VOCODE_PARAM_PITCH,
    VOCODE_PARAM_CONVERT,
    VOCODE_PARAM_STEREO,
    VOCODE_PARAM_SPREAD,
    VOCODE_PARAM_ENGINE,
    VOCODE_PARAM_BANK_ORDER,
    VOCODE_PARAM_ATTACK,
    VOCODE_PARAM_RELEASE,
    VOCODE_PARAM_UNVOICED,
    VOCODE_PARAM_UNVOICED_SENSITIVITY,
    VOCODE_PARAM_HI_THRU,
    VOCODE_PARAM_HI_THRU_HZ,
    VOCODE_PARAM_GATE_DB,
    VOCODE_PARAM_FREEZE_AT,
    VOCODE_PARAM_BAND_WIDTH,
    VOCODE_PARAM_COUNT
};

struct VocodeChoice {
    const char* name;   // on the command line ("log")
    const char* label;  // in the window ("Logarithmic")
};

// A row, written with designated initializers (.flag = ..., .default_value =
// ...); a field left out takes the value given here.
struct VocodeParameter {
    VocodeParamKind kind;
    VocodeParamGroup group;
    const char* flag;  // the command-line option ("--window-ms")
    // The name a saved setting knows the parameter by, the plugin's port
    // symbol ("window_ms"): once released it never changes, whatever the
    // flag and the label become.
    const char* symbol;
    const char* value_name = nullptr;  // the option's value in the usage ("MS"); null for a check mark
    const char* help;                  // what --help says of it, before its range
    // What the window says of it where `help` speaks of the command line (a
    // flag that clears the check mark, an argument's name); null: `help`.
    const char* window_help = nullptr;
    const char* label;      // the window's label ("Window Length :"; a check mark's has no " :")
    const char* unit = "";  // shown after the control ("ms", "%", "")
    // A default below the range that stands for "not set" or "off": what the
    // window's field shows for it (with a capital) and --help says of it
    // ("the engine's own", "off"; null: half the rate, the highest
    // frequency's). The field takes the default and the numbers from the
    // minimum on.
    const char* default_name = nullptr;
    // The range and the default in the user's units (percent for the volume;
    // 0 or 1 for a check mark; the index of a choice). For a note list they
    // bound each note, and the default is one note.
    double minimum;
    double maximum;
    double default_value;
    double step = 1;                        // decimal: the control's step (0.1, say); 1 otherwise
    const VocodeChoice* choices = nullptr;  // choice: `choice_count` names, by value
    int choice_count = 0;
    int flag_value = 0;  // check mark: what its flag stores (0 for --no-normalize)
    // How a control's value is stored in the parameters, and read back
    // (numbers, choices and check marks; not note lists).
    void (*store)(VocodeUserParams* params, double value) = nullptr;
    double (*load)(const VocodeUserParams* params) = nullptr;
};

// VOCODE_PARAM_COUNT rows, in the order of VocodeParamId.
extern const VocodeParameter vocode_parameter_table[VOCODE_PARAM_COUNT];

// Every parameter at its row's default; the band range as the default
// spacing has it.
void vocode_user_params_defaults(VocodeUserParams* params);

// The band range's defaults for the spacing: 0 Hz and half the modulator's
// rate for linear bands, 100 Hz and 8000 Hz for logarithmic ones.
void vocode_user_params_spacing_range(VocodeUserParams* params);

// Reads the text as the row's value into params: a whole number (digits
// only), a decimal number ("-3.5"), a choice's name, or a note list
// ("110,165"), within the row's range. False, with params untouched, when it
// is malformed or out of range.
bool vocode_parameter_parse(VocodeParamId id, const char* text, VocodeUserParams* params);
// The row's value as text in the form vocode_parameter_parse reads ("110,165"
// for a note list, "+2.5" for a formant shift).
std::string vocode_parameter_format(VocodeParamId id, const VocodeUserParams* params);
// The row's range as text: "1 to 500", "-24 to 24".
std::string vocode_parameter_range_text(VocodeParamId id);
// What a valid value of the row is, for a message: "a whole number from 1 to
// 500", "one of linear, log", ...
std::string vocode_parameter_expected(VocodeParamId id);
// What the window's control says of the row (its tooltip and its description
// for a screen reader): the row's window_help, else its help, with a capital
// first letter ("Window length in milliseconds").
std::string vocode_parameter_window_help(VocodeParamId id);

// Whether the gate and the freeze are on: their values are within their
// rows' ranges (below them, as by default, they are off).
bool vocode_user_params_gate_on(const VocodeUserParams* params);
bool vocode_user_params_freeze_on(const VocodeUserParams* params);

// The checks that join parameters are the resolver's: params/resolve.h.
