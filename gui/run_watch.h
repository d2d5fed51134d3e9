// SPDX-License-Identifier: MIT
// A vocoding run from the window that the user can watch and stop, and that an
// error does not end the program for. Free of the toolkit: the window is
// reached through the ui_ operations below (provided by the main window).
//
// The run stays on the program's one thread. Its progress hook lets the
// window handle its pending input (repaint, the Cancel button, Escape, the
// close button) at most every 50 ms; once the run has lasted half a second the
// window shows a progress bar with the time vocoded, and Cancel. Every other
// control is disabled while the run lasts. An engine error reaches
// run_watch_vocode as an exception from the error hook: the run's files and
// buffers are released, the incomplete output removed, the message shown in a
// requester and on the status line, and the window is as it was.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "run/run.h"

// Runs the job with the window's hooks in place of the job's own start,
// progress and error hooks (a stop is a cancel: the output is removed and an
// earlier output stays). Afterwards the status line says what happened, for
// a finished run with a note when it clipped and one when the carrier's rate
// is not the modulator's without Convert Inputs, as the command line notes
// them. True when the output file is complete.
bool run_watch_vocode(VocodeJob job);
// The hooks' parts while run_watch_vocode runs; outside a run they do nothing
// (the progress hook never stops).
void run_watch_start(uint32_t window_count);
int run_watch_progress(int32_t window_index);
// Whether run_watch_vocode is running: the error hook then throws the message
// to it through run_watch_fail.
bool run_watch_active();
[[noreturn]] void run_watch_fail(const char* message);

// The status after a finished run: "Wrote out.wav at 14:02: 3:00.0 of 44100
// Hz 16-bit audio in 0.2 s" (the output's name without its folder; the local
// time it finished at, HH:MM; the length as [h:]m:ss.s, from the written
// file's header, or as libsndfile reads back a container it wrote, with its
// codec for a lossy one: "of 44100 Hz Vorbis audio"), or "Wrote out.wav at
// 14:02 in 0.2 s" when the file cannot be read back (a device).
std::string run_watch_finished_text(const char* output_path, double seconds, time_t finished_at);
// The finished text, then each note as a sentence of its own: ". 268 samples
// clipped (peak +5.3 dBFS); lower Output Volume." (the first letter made
// upper case).
std::string run_watch_status_text(const std::string& finished, const std::vector<std::string>& notes);
// A length of `frames` at `rate` as [h:]m:ss.s, rounded to tenths.
std::string run_watch_length_text(uint64_t frames, uint32_t rate);
// A length as [h:]m:ss, rounded to whole seconds ("2:09:35", "0:42").
std::string run_watch_clock_text(uint64_t frames, uint32_t rate);
// The progress bar's text after `done` of `window_count` windows, each
// window_step samples at `rate`: "0:42 of 2:09:35"; "Window 3 of 9" without a
// rate.
std::string run_watch_progress_text(uint32_t done, uint32_t window_count, uint32_t window_step, uint32_t rate);
// The status after a cancel.
extern const char run_watch_cancelled_text[];

// Window operations, provided by the main window.
// A run begins: every control but the run's progress row is disabled.
void ui_run_begin();
// The progress row shows (if hidden) with `done` of `total` windows, and
// `text` on its bar.
void ui_run_progress(uint32_t done, uint32_t total, const char* text);
// Handles the window's pending input; true if the user has asked to stop the
// run (Cancel, Escape, the close button or Quit).
bool ui_run_poll();
// The run has ended: the progress row hides, the controls take input again.
void ui_run_end();
// The status line's text.
void ui_set_status(const char* text);
// Where the run hands the band levels that its shaping measures
// (run/band_summary.h), or null for nowhere.
VocodeBandSummary* ui_run_band_summary();
// The run has finished and written `output_path` whole.
void ui_run_finished(const char* output_path);
