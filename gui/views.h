// SPDX-License-Identifier: MIT
// The window's views of its sounds: under each file row an overview of its
// file, and with the output row the band display (what the bands did in the
// last run: the modulator's band levels over time, bands up, the level as a
// colour) above the output's waveform, the two scrolling together.
//
// The overviews are read in the background, in slices from the event loop on
// the program's one thread (the error hook is the program's, so a second
// thread could not read through the same layer): a few milliseconds of
// reading at a time, then the window takes its input again; nothing is read
// while a run lasts. A row's file is read again whenever its path changes
// (once typing has paused), the output's when a run has written it. The band
// display takes the levels that the run's shaping measured (run/band_summary.h);
// drawing reads nothing more from the run. While a row's file plays, a cursor
// moves across its overview (and across the band display for the output).
#pragma once
#include <cstdint>

#include "gui/settings.h"

struct ToolkitObject;
struct VocodeBandSummary;

// Before the window is made: the views of a row (a wave view for the
// modulator and the carrier; for the output, the scroll group of the band
// display and the output's waveform), made anew, the former views' readers
// closed. Null if a view could not be made.
ToolkitObject* views_create(UiRow row);
// Once the application exists: watches the path fields (in row order) and
// reads the files they name.
void views_install(ToolkitObject* application, ToolkitObject* const* path_fields);
// A row's sound started or stopped playing: the cursors follow.
void views_playing_changed();

// The band levels of the last run, from dB below the run's loudest level:
// 0 at 60 dB or more below it (and for silence), 1 at it; levels[c * bands + b].
void views_band_levels(const VocodeBandSummary* summary, float* levels);
