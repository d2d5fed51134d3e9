#include "engine/parameters.h"

#include <cmath>

const VocodeParameter vocode_parameter_table[VOCODE_PARAM_COUNT] = {
    {VocodeParamKind::whole_number, "--window-ms", "MS", "window length in milliseconds", "Window Length :", "ms", 1,
     500, 67, [](VocodeUserParams* p, int32_t v) { p->window_ms = v; },
     [](const VocodeUserParams* p) { return p->window_ms; }},
    {VocodeParamKind::whole_number, "--overlap", "PERCENT", "overlap of consecutive windows", "Window Overlap :", "%",
     0, 50, 50, [](VocodeUserParams* p, int32_t v) { p->overlap_percent = v; },
     [](const VocodeUserParams* p) { return p->overlap_percent; }},
    {VocodeParamKind::whole_number, "--bands", "N", "number of frequency bands", "Band Count :", "", 1, 64, 16,
     [](VocodeUserParams* p, int32_t v) { p->band_count = v; },
     [](const VocodeUserParams* p) { return p->band_count; }},
    // The gain factor is the percent divided by 100, in double precision.
    {VocodeParamKind::whole_number, "--volume", "PERCENT", "output volume", "Output Volume :", "%", 0, 200, 100,
     [](VocodeUserParams* p, int32_t v) { p->volume = static_cast<double>(v) / 100.0; },
     [](const VocodeUserParams* p) { return static_cast<int32_t>(std::lround(p->volume * 100.0)); }},
    {VocodeParamKind::check_mark, "--no-normalize", nullptr, "do not divide each band by the carrier's band energy",
     "Normalize", "", 0, 1, 1, [](VocodeUserParams* p, int32_t v) { p->normalize = v != 0 ? 1 : 0; },
     [](const VocodeUserParams* p) { return static_cast<int32_t>(p->normalize); }},
};

void vocode_user_params_defaults(VocodeUserParams* params) {
    for (const VocodeParameter& row : vocode_parameter_table) row.store(params, row.default_value);
}
