// SPDX-License-Identifier: MIT
// The vocoding run: open the files, run the window loop, release everything.
// These are the engine's module-level names, each a thin form of its
// run/state.h function on vocode_default_state (run/vocode.cpp).
#pragma once
#include <cstdint>

#include "dsp/shape.h"

// Called once after the first window has been written, with the window count
// W = (L - v) / (n - v) (0 when L < v).
using VocodeStartHook = void (*)(uint32_t window_count);
// Called before each further window (index 0, 1, ...) and once more after the
// loop with the index of the last window processed (-1 when none); a nonzero
// result before a window ends the loop.
using VocodeProgressHook = int (*)(int32_t window_index);
// Called once as the last act of the window loop.
using VocodeFinishHook = void (*)();

// The parameters of vocode_default_state (see run/state.h), which the
// functions below run on.
extern VocodeParams& vocode_params;
// Its transform tables for length n; all null outside a run.
extern FftTables& fft_tables;
// Its hooks.
extern VocodeStartHook& vocode_start_hook;
extern VocodeProgressHook& vocode_progress_hook;
extern VocodeFinishHook& vocode_finish_hook;

// vocode_open_inputs, then vocode_create_output.
void vocode_open_files();
// Opens the carrier, then the modulator (both must be mono, the carrier mono
// or stereo with params.stereo, and hold at least one frame: "carrier must
// hold at least one sample frame", "modulator must hold ..."), refuses an
// output that is the same file as either input, sets
// vocode_params.modulator_rate and, for a stereo output (run/stereo.h), the
// output's two channels, and chooses the output's container by its name
// (run/output_container.h: refusing one libsndfile cannot write). Touches no
// output.
void vocode_open_inputs();
// Creates the output with the modulator's description in the chosen
// container (after vocode_open_inputs), through run/output_replace.h.
void vocode_create_output();
// vocode_alloc_buffers (which checks the band limits against the rate) and
// the transform tables for n: everything the window loop needs but the output.
void vocode_prepare();
// vocode_prepare, vocode_window_loop, vocode_release.
void vocode();
void vocode_alloc_buffers();
void vocode_window_loop();
// vocode_free_buffers then vocode_close_files; may be called any number of times.
void vocode_release();
void vocode_free_buffers();
void vocode_close_files();

// vocode_signal_shape_window (dsp/shape.h) on vocode_default_state: reads n,
// B, normalize and fft_tables from vocode_params.
void vocode_shape_window(double* modulator_real, Complex* carrier_spectrum, Complex* output_spectrum);
// vocode_signal_apply_geometry (dsp/geometry.h) on vocode_default_state: the
// geometry for vocode_params.modulator_rate into vocode_params.
void vocode_apply_geometry(int32_t window_ms, int32_t overlap_percent);

// Whether the two paths name one file (the same device and inode, through any
// link); false when either does not exist.
bool vocode_same_file(const char* path, const char* other);
