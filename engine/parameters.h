// The user-level parameters of a run, each described once. The command
// line's options and --help, the window's controls, the settings' defaults
// and Restore Defaults all read this table; a new parameter is a new field of
// VocodeUserParams and a new row.
#pragma once
#include <cstdint>

// The user's parameters as the front ends keep them. Whole numbers are in the
// units the user sets them in; volume is already the engine's gain factor.
struct VocodeUserParams {
    int32_t window_ms;        // window length in milliseconds, 1 ... 500
    int32_t overlap_percent;  // overlap of consecutive windows, 0 ... 50
    int32_t band_count;       // 1 ... 64; the engine may get fewer (at most half the window)
    double volume;            // 0.0 ... 2.0: the volume in percent divided by 100
    int normalize;            // 0 or 1
};

enum class VocodeParamKind {
    whole_number,  // a slider in the window; a flag with a decimal value on the command line
    check_mark,    // a check mark in the window; a flag without a value that clears it
};

// The rows' order: the window's controls are indexed the same way.
enum VocodeParamId {
    VOCODE_PARAM_WINDOW_MS,
    VOCODE_PARAM_OVERLAP,
    VOCODE_PARAM_BANDS,
    VOCODE_PARAM_VOLUME,
    VOCODE_PARAM_NORMALIZE,
    VOCODE_PARAM_COUNT
};

struct VocodeParameter {
    VocodeParamKind kind;
    const char* flag;        // the command-line option ("--window-ms"; for a check mark, the one that clears it)
    const char* value_name;  // the option's value in the usage ("MS"); null for a check mark
    const char* help;        // what --help says of it, before the range
    const char* label;       // the window's label ("Window Length :")
    const char* unit;        // shown after a slider ("ms", "%", "")
    int32_t minimum;         // the range and default of the control and the option,
    int32_t maximum;         // in the user's units (percent for the volume;
    int32_t default_value;   // 0 or 1 for a check mark)
    // How a control's value is stored in the parameters, and read back.
    void (*store)(VocodeUserParams* params, int32_t value);
    int32_t (*load)(const VocodeUserParams* params);
};

// VOCODE_PARAM_COUNT rows, in the order of VocodeParamId.
extern const VocodeParameter vocode_parameter_table[VOCODE_PARAM_COUNT];

// Every parameter at its row's default.
void vocode_user_params_defaults(VocodeUserParams* params);
