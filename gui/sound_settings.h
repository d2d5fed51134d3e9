// SPDX-License-Identifier: MIT
// The Sound group's settings where a control is more than its table row's
// number: the band spacing that the band range follows, the built-in carrier
// that takes the carrier file's place, and the note list typed as text. Free
// of the toolkit, as gui/settings.h is.
#pragma once
#include <string>

#include "gui/settings.h"
#include "params/resolve.h"

// Stores the control's value as settings_update does, for the controls that
// need more than their row's store; false (nothing done) for the others.
//  - Pitch: the field's text, read as a note list; text that is not one
//    leaves the notes as they were (vocode_command refuses it).
//  - Band Spacing: each frequency limit that is still at the old spacing's
//    default moves, in the settings and in its control, to the new spacing's
//    (Linear 0 Hz to half the modulator's rate, Logarithmic 100 to 8000 Hz);
//    a limit the user has set stays.
//  - Carrier: the carrier row's path field and "Play" are enabled for File
//    only.
//  - Engine: Window Length and Window Overlap are enabled for the transform
//    only.
bool sound_settings_update(UiControl control);

// Whether the run reads a carrier file (false while a built-in carrier is chosen).
bool sound_settings_carrier_file();

// What keeps the window's sound settings from a run, as the requester's
// text: the note list's text that is not one, or band limits that do not go
// together (the resolver's checks that need no rate). Empty when they can run.
std::string sound_settings_refusal();

// A problem of the parameters as the window words it, by the controls'
// labels: "Lowest Frequency must be below half the modulator's rate, 11025
// Hz!". Empty for no problem. The run's own check against the rate is worded
// by it too (vocode_command's job).
std::string sound_settings_problem_text(const VocodeParamProblem* problem);
