// SPDX-License-Identifier: MIT
// Everything one vocoding run owns: its signal path (dsp/signal.h: the
// parameters, transform tables and caches, buffers and sound options), its
// files, its hooks and its output's replacement. Records share nothing: runs
// on different records may go at the same time in different threads, each
// reporting through its own thread's error hook (base/error.h). The engine's module-level names (run/vocode.h:
// vocode_params, fft_tables, the hooks, and the functions that take no record)
// are those of vocode_default_state.
#pragma once
#include <cstdint>
#include <string>

#include "dsp/signal.h"
#include "run/output_replace.h"
#include "run/stereo.h"
#include "run/vocode.h"
#include "wave/wave.h"

struct WaveFile;
struct VocodeParamProblem;

// A record as declared (`VocodeState state;` or `VocodeState{}`) is empty:
// no file or buffer held, hooks that do nothing. Every handle and buffer is
// null whenever it is not held. It is its signal path's record too, so the
// signal path's functions take it as it is.
struct VocodeState : VocodeSignal {
    VocodeStartHook start_hook = [](uint32_t) {};
    VocodeProgressHook progress_hook = [](int32_t) { return 0; };
    VocodeFinishHook finish_hook = [] {};
    // Words a problem of the parameters that only the modulator's rate shows
    // (params/resolve.h), reported once the run's buffers are made, for the
    // front end; null: as the command line does.
    std::string (*param_problem_text)(const VocodeParamProblem* problem) = nullptr;
    // Set by the window loop when the progress hook ended it early; cleared
    // when a loop starts.
    bool stopped = false;

    WaveFile* modulator_file = nullptr;
    WaveFile* carrier_file = nullptr;
    WaveFile* output_file = nullptr;
    uint32_t modulator_length = 0;  // the modulator's frames
    // The modulator's description, which the output is created with (two
    // channels for a stereo output).
    WaveInfo output_info = {};
    // How the output replaces the file that was there (run/output_replace.h),
    // from vocode_state_run's begin to its commit or abandon.
    VocodeOutputState output = {};
    // A stereo output's second path and buffers (run/stereo.h).
    VocodeStereo stereo;
};

// The record the command line and the desktop program run on.
extern VocodeState vocode_default_state;

// The functions of run/vocode.h on the given record (vocode_alloc_buffers and
// vocode_free_buffers are vocode_signal_alloc_buffers and
// vocode_signal_free_buffers of dsp/signal.h).
void vocode_state_open_files(VocodeState* state);
void vocode_state_open_inputs(VocodeState* state);
void vocode_state_create_output(VocodeState* state);
void vocode_state_prepare(VocodeState* state);
// vocode_state_prepare (the buffers and tables) first refuses a band range
// that holds no frequency below half the modulator's rate, as the record's
// param_problem_text words it (by default "--low-hz must be below half the
// modulator's rate, %g Hz").
void vocode_state_vocode(VocodeState* state);
void vocode_state_window_loop(VocodeState* state);
void vocode_state_release(VocodeState* state);
void vocode_state_close_files(VocodeState* state);
