// SPDX-License-Identifier: MIT
// The filter-bank engine's part of a run (run/state.h), which
// vocode_state_prepare and vocode_state_window_loop turn to when the
// parameters' engine is VOCODE_ENGINE_BANK.
#pragma once

struct VocodeState;

// The bank's memory and blocks for the parameters, designed (reported
// through error_report when memory runs out).
// With a stereo carrier file and --stereo, a second bank for its right channel.
void vocode_state_bank_prepare(VocodeState* state);

// Reads the modulator in blocks of VOCODE_BANK_BLOCK samples (and as many of
// the looped carrier file, when there is one), runs each through the bank
// and writes as many output samples, to the modulator's end: the output has
// exactly the modulator's frames. The hooks see blocks where the window loop
// has windows: start_hook(W) after the first block with W = (L - 1) /
// VOCODE_BANK_BLOCK further ones (0 for an empty modulator, called then too),
// progress_hook(i) before each further block and once after with the last
// index, finish_hook last. A stereo output (run/stereo.h) writes as many
// two-channel frames: with --stereo and a stereo carrier file each channel is
// the mono run on that channel of the carrier (panned with a spread); with one
// path, a spread pans the bands (vocode_bank_run_pair), and without one both
// channels are the mono run.
void vocode_state_bank_loop(VocodeState* state);
