// SPDX-License-Identifier: MIT
// The rules that join the user's parameters, each in one place: the band
// range's limits that follow the band spacing, the checks between parameters,
// the window and the band count at the modulator's rate, and what the sound
// options build. The command line, the window, the plugin and the run all
// resolve their parameters here; a problem names the parameter's row, and
// each front end words it its own way (the command line by the option, the
// window by the control's label, the plugin not at all).
//
// Nothing here allocates but the wording: the plugin resolves its controls
// on the audio thread.
#pragma once
#include <cstdint>
#include <string>

#include "params/parameters.h"
#include "dsp/shape.h"
#include "dsp/sound.h"

// Which limits of the band range the user has set; each that is not takes the
// band spacing's default for it (vocode_user_params_spacing_range: 0 Hz to
// half the rate for linear bands, 100 to 8000 Hz for logarithmic ones).
//   command line: the limits given as options;
//   window: the limits that differ from the previous spacing's defaults;
//   plugin: a low limit above 0, and a high limit above 0 beside one;
//   run: both (the front end has already filled them in).
struct VocodeRangeSet {
    bool low_hz;
    bool high_hz;
};
inline constexpr VocodeRangeSet VOCODE_RANGE_AS_GIVEN = {true, true};

// Why parameters cannot run.
enum VocodeProblemReason {
    VOCODE_PROBLEM_NONE,
    VOCODE_PROBLEM_NOT_A_CHOICE,         // row's value is none of its choices
    VOCODE_PROBLEM_LOG_FROM_ZERO,        // row (the low limit) must be above 0 for logarithmic bands
    VOCODE_PROBLEM_NOT_BELOW,            // row must be below the row `other`
    VOCODE_PROBLEM_NOT_BELOW_HALF_RATE,  // row must be below `hz`, half the modulator's rate
};

// The first problem found, by the row at fault. reason VOCODE_PROBLEM_NONE:
// none (row and other are then VOCODE_PARAM_COUNT).
struct VocodeParamProblem {
    VocodeProblemReason reason = VOCODE_PROBLEM_NONE;
    VocodeParamId row = VOCODE_PARAM_COUNT;
    VocodeParamId other = VOCODE_PARAM_COUNT;  // VOCODE_PROBLEM_NOT_BELOW
    double hz = 0;                             // VOCODE_PROBLEM_NOT_BELOW_HALF_RATE
};

// The user's parameters resolved.
struct VocodeResolved {
    // As given, with each band range limit that is not set at the spacing's default.
    VocodeUserParams user;
    // The engine's values: the paths null; at a rate above 0, that rate, the
    // window for it (dsp/geometry.h) and the band count limited to half the
    // window (the transform's; the bank takes it as given); at rate 0, window
    // 0 and the band count as given. Attack and release of 0 are the
    // engine's defaults: 0 (none) for the transform, the bank's own
    // (dsp/bank.h: BankSettings) for the bank.
    VocodeParams engine;
    // For the engine's values at the rate; all off at rate 0.
    VocodeSoundSetup sound;
};

// Resolves the user's parameters at the modulator's rate (0 while it is not
// known) into *out, which is filled whatever the answer. Returns the first
// problem: an unknown band spacing, engine or bank order, a low limit of 0 for logarithmic bands, a
// low limit not below a high one that is set, then (at a rate above 0) a
// band range that holds no frequency below half the rate.
VocodeParamProblem vocode_params_resolve(const VocodeUserParams* user, VocodeRangeSet set, uint32_t rate,
                                         VocodeResolved* out);

// The sound options' set-up for the engine's values at their modulator_rate
// (above 0), into *out, and the one problem that only the rate shows: bands
// that are not the plain partition over a range whose low limit is not below
// its high one (VOCODE_PROBLEM_NOT_BELOW_HALF_RATE, hz the high limit); an
// unknown band spacing first. The run calls it once the modulator is open,
// the plugin at each window; vocode_params_resolve calls it too.
VocodeParamProblem vocode_params_sound_setup(const VocodeParams* engine, VocodeSoundSetup* out);

// The problem as one sentence, each row called by `name`:
// "<low> must be below <high>", "<low> must be below half the modulator's
// rate, 11025 Hz". Empty for no problem.
std::string vocode_param_problem_text(const VocodeParamProblem* problem, std::string (*name)(VocodeParamId row));
// As the command line words it: each row by its option ("--low-hz must be below --high-hz").
std::string vocode_param_problem_flag_text(const VocodeParamProblem* problem);
