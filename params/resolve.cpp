// SPDX-License-Identifier: MIT
#include "params/resolve.h"

#include <cmath>
#include <cstdio>

#include "dsp/bands.h"
#include "dsp/bank.h"
#include "dsp/geometry.h"

namespace {

// Whether the value is one of the band layouts of dsp/bands.h.
bool spacing_known(int32_t spacing) {
    switch (static_cast<VocodeSpacing>(spacing)) {
        case VOCODE_SPACING_LINEAR:
        case VOCODE_SPACING_LOG:
            return true;
    }
    return false;
}

// Whether the spacing's edges follow a logarithm, which has none at 0 Hz: its
// low limit must be above 0.
bool spacing_has_logarithm(int32_t spacing) {
    switch (static_cast<VocodeSpacing>(spacing)) {
        case VOCODE_SPACING_LINEAR:
            return false;
        case VOCODE_SPACING_LOG:
            return true;
    }
    return false;
}

// Whether bands of the spacing over the range low_hz ... high (the effective
// high limit) differ from the plain partition of the whole spectrum, which
// needs no table. A known spacing only (spacing_known).
bool custom_bands(int32_t spacing, double low_hz, double high, double nyquist) {
    switch (static_cast<VocodeSpacing>(spacing)) {
        case VOCODE_SPACING_LINEAR:
            return low_hz > 0 || high < nyquist;
        case VOCODE_SPACING_LOG:
            return true;
    }
    return true;
}

VocodeParamProblem problem(VocodeProblemReason reason, VocodeParamId row) {
    VocodeParamProblem p;
    p.reason = reason;
    p.row = row;
    return p;
}

}  // namespace

VocodeParamProblem vocode_params_sound_setup(const VocodeParams* engine, VocodeSoundSetup* out) {
    const VocodeParams& p = *engine;
    const double nyquist = static_cast<double>(p.modulator_rate) / 2.0;
    *out = {};
    out->high_hz = vocode_bands_high_hz(p.modulator_rate, p.high_hz);
    out->formant_map = p.formant_shift != 0;
    out->built_in_carrier = p.carrier_synth != VOCODE_CARRIER_FILE;
    out->unvoiced = p.unvoiced_percent > 0;
    out->carrier_as_doubles = out->built_in_carrier || p.noise_percent > 0 || out->unvoiced;
    out->hi_thru = p.hi_thru_percent > 0;
    out->freeze = p.freeze != 0;
    if (!spacing_known(p.band_spacing)) return problem(VOCODE_PROBLEM_NOT_A_CHOICE, VOCODE_PARAM_BAND_SPACING);
    if (!custom_bands(p.band_spacing, p.low_hz, out->high_hz, nyquist)) return {};
    if (!(p.low_hz < out->high_hz)) {
        VocodeParamProblem range = problem(VOCODE_PROBLEM_NOT_BELOW_HALF_RATE, VOCODE_PARAM_LOW_HZ);
        range.hz = out->high_hz;
        return range;
    }
    out->band_table = true;
    return {};
}

VocodeParamProblem vocode_params_resolve(const VocodeUserParams* user, VocodeRangeSet set, uint32_t rate,
                                         VocodeResolved* out) {
    VocodeUserParams& u = out->user;
    u = *user;
    VocodeUserParams spacing_range = u;
    vocode_user_params_spacing_range(&spacing_range);
    if (!set.low_hz) u.low_hz = spacing_range.low_hz;
    if (!set.high_hz) u.high_hz = spacing_range.high_hz;

    VocodeParams& e = out->engine;
    e = {};
    e.normalize = u.normalize;
    e.volume = u.volume;
    e.band_count = u.band_count;
    e.band_spacing = u.band_spacing;
    e.low_hz = u.low_hz;
    e.high_hz = u.high_hz;
    e.noise_percent = u.noise_percent;
    e.dry_percent = u.dry_percent;
    e.formant_shift = u.formant_shift;
    e.carrier_synth = u.carrier_synth;
    e.pitch_count = u.pitch_count;
    for (int i = 0; i < VOCODE_MAX_NOTES; i++) e.pitch_hz[i] = u.pitch_hz[i];
    e.stereo = u.stereo;
    e.spread_percent = u.spread_percent;
    // The engine's own default times stand for 0: none for the transform (the
    // plain run), the bank's measured ones for the bank.
    const bool bank = u.engine == VOCODE_ENGINE_BANK;
    const BankSettings bank_defaults;
    e.engine = u.engine;
    e.bank_order = u.bank_order > 0 ? static_cast<uint32_t>(u.bank_order) : bank_defaults.order;
    e.attack_ms = u.attack_ms > 0 || !bank ? u.attack_ms : bank_defaults.attack_ms;
    e.release_ms = u.release_ms > 0 || !bank ? u.release_ms : bank_defaults.release_ms;
    e.unvoiced_percent = u.unvoiced_percent;
    e.unvoiced_sensitivity = u.unvoiced_sensitivity;
    e.hi_thru_percent = u.hi_thru_percent;
    e.hi_thru_hz = u.hi_thru_hz;
    // A gate or a freeze time below its row's range is off.
    e.gate_level = vocode_user_params_gate_on(&u) ? std::pow(10.0, u.gate_db / 20.0) : 0.0;
    e.freeze = vocode_user_params_freeze_on(&u);
    e.freeze_at = e.freeze ? u.freeze_at : 0.0;
    e.band_width = static_cast<double>(u.band_width_percent);
    out->sound = {};
    VocodeParamProblem at_rate;
    if (rate > 0) {
        const WindowGeometry g = vocode_window_geometry(rate, u.window_ms, u.overlap_percent, u.band_count);
        e.modulator_rate = rate;
        e.window_length = g.window_length;
        e.window_overlap = g.window_overlap;
        if (!bank) e.band_count = g.band_count;
        at_rate = vocode_params_sound_setup(&e, &out->sound);
    }

    // The checks that need no rate first, in the order the command line
    // has always made them.
    if (!spacing_known(u.band_spacing)) return problem(VOCODE_PROBLEM_NOT_A_CHOICE, VOCODE_PARAM_BAND_SPACING);
    if (u.engine != VOCODE_ENGINE_FFT && u.engine != VOCODE_ENGINE_BANK)
        return problem(VOCODE_PROBLEM_NOT_A_CHOICE, VOCODE_PARAM_ENGINE);
    // (0 is the bank's default, for parameters made without the table's.)
    if (u.bank_order != 0 &&
        (u.bank_order < 2 || u.bank_order > static_cast<int32_t>(BANK_MAX_ORDER) || u.bank_order % 2 != 0))
        return problem(VOCODE_PROBLEM_NOT_A_CHOICE, VOCODE_PARAM_BANK_ORDER);
    if (spacing_has_logarithm(u.band_spacing) && !(u.low_hz > 0))
        return problem(VOCODE_PROBLEM_LOG_FROM_ZERO, VOCODE_PARAM_LOW_HZ);
    // A high limit of 0 is half the rate, which is above any low limit the
    // rate allows; the check against the rate comes with the rate.
    if (u.high_hz > 0 && !(u.low_hz < u.high_hz)) {
        VocodeParamProblem below = problem(VOCODE_PROBLEM_NOT_BELOW, VOCODE_PARAM_LOW_HZ);
        below.other = VOCODE_PARAM_HIGH_HZ;
        return below;
    }
    return at_rate;
}

std::string vocode_param_problem_text(const VocodeParamProblem* problem, std::string (*name)(VocodeParamId row)) {
    switch (problem->reason) {
        case VOCODE_PROBLEM_NONE:
            break;
        case VOCODE_PROBLEM_NOT_A_CHOICE:
            return name(problem->row) + " must be " + vocode_parameter_expected(problem->row);
        case VOCODE_PROBLEM_LOG_FROM_ZERO:
            return name(problem->row) + " must be above 0 for logarithmic bands";
        case VOCODE_PROBLEM_NOT_BELOW:
            return name(problem->row) + " must be below " + name(problem->other);
        case VOCODE_PROBLEM_NOT_BELOW_HALF_RATE: {
            char hz[64];
            std::snprintf(hz, sizeof hz, "%g", problem->hz);
            return name(problem->row) + " must be below half the modulator's rate, " + hz + " Hz";
        }
    }
    return "";
}

std::string vocode_param_problem_flag_text(const VocodeParamProblem* problem) {
    return vocode_param_problem_text(problem,
                                     [](VocodeParamId row) { return std::string(vocode_parameter_table[row].flag); });
}
