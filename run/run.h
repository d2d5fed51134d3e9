// SPDX-License-Identifier: MIT
// One whole vocoding run from a record of its inputs: the one entry that the
// command line, the desktop program, the tests and the fuzz targets call, on
// the default record (vocode_run) or on one of the caller's (vocode_state_run).
#pragma once
#include <cstdint>
#include <string>

#include "dsp/geometry.h"
#include "params/parameters.h"
#include "run/report.h"
#include "run/vocode.h"
#include "base/error.h"

struct VocodeParamProblem;
struct VocodeBandSummary;
struct VocodeState;

struct VocodeJob {
    const char* modulator_path;  // owned by the caller; must outlive the run
    const char* carrier_path;
    const char* output_path;  // created, or replaced once the run has finished (run/output_replace.h)
    VocodeUserParams params;  // the user's parameters (see vocode_parameter_table)
    // The hooks installed for the run; a null one is replaced by one that does
    // nothing (a null progress hook never stops the run). A null error hook
    // leaves errors to error_report's own path: standard error and exit status 1.
    VocodeStartHook start_hook;
    VocodeProgressHook progress_hook;
    VocodeFinishHook finish_hook;
    ErrorDisplayHook error_hook;
    // Called once the three files are open and before the first window; null: none.
    void (*opened_hook)();
    // Words a problem of the parameters that only the modulator's rate shows
    // (params/resolve.h), as the front end names its parameters; the run
    // reports the text. Null: as the command line does, by the options.
    std::string (*param_problem_text)(const VocodeParamProblem* problem);
    // A window to use instead of the one derived from the modulator's rate and
    // params (window_length, window_overlap, band_count); null: derive it.
    const WindowGeometry* geometry;
    // A stop through the progress hook is a cancel: the output is removed and
    // a file that was there stays as it was. False: a stopped run's output is
    // complete up to the window where it stopped, and it replaces the file.
    bool stop_abandons_output;
    // Where the run hands the band levels that its shaping measures, window by
    // window (run/band_summary.h: emptied when the window loop starts, and
    // holding the whole run when it ends); null: nowhere. The output is the
    // same either way.
    VocodeBandSummary* band_summary;
    // Filled as the run goes when not null (run/report.h): the rate and the
    // window step before the first window, the clip figures after the window
    // loop. The caller's.
    VocodeRunReport* report;
};

// How a run ended when it returns.
enum VocodeRunEnd {
    VOCODE_RUN_FINISHED,  // through the whole modulator
    VOCODE_RUN_STOPPED,   // the progress hook ended the window loop early
};

// Runs the job on `state` (run/state.h), a record that no other run uses at
// the same time: installs the job's hooks in it and the job's error hook as
// the calling thread's (base/error.h; it stays installed after the run),
// fills its parameters, opens the inputs, derives the window geometry, makes
// the buffers and tables (so that every error that the inputs and parameters
// alone cause is reported before the output is touched), creates the output,
// runs the window loop and releases every file, buffer and table. The
// output's new contents take its place only once closed without error; an
// error or a cancel lets them go, leaving any earlier output untouched
// (run/output_replace.h). An error is reported through error_report, whose
// hook does not return: an error hook that throws leaves vocode_state_run
// with everything already released, the exception passing on to the caller
// (a second report while releasing, such as the output's header that cannot
// be completed, is not passed on: the first error is the one the user hears
// of). Returns how the run ended. Runs on different records in different
// threads give each the bytes it gives alone; the hooks are called in the
// thread of their run.
VocodeRunEnd vocode_state_run(VocodeState* state, const VocodeJob* job);
// vocode_state_run on vocode_default_state, whose module-level names
// (run/vocode.h) then hold the run's parameters and hooks.
VocodeRunEnd vocode_run(const VocodeJob* job);
