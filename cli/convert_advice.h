// SPDX-License-Identifier: MIT
// What the command line says about inputs that --convert would make usable,
// in a run without it, and about a run that clipped.
#pragma once

#include "cli/options.h"
#include "run/report.h"

// After an error's message: when the message is the refusal of an input that
// --convert reads, one more line on standard error that names the input and
// what is in the way ("korvel-vocode: the carrier chord24.wav is 24-bit;
// --convert reads it"; run/input_advice.h). Nothing otherwise, and nothing
// with --convert given.
void cli_convert_hint(const CliOptions& options, const char* message);
// After an error's message: when it refuses a carrier of two channels that
// --stereo takes, one more line on standard error naming --stereo. Nothing
// otherwise, and nothing with --stereo given.
void cli_stereo_hint(const CliOptions& options, const char* message);
// Before the run: when both inputs are files the run takes but the carrier's
// rate is not the modulator's, one note line on standard error with both
// rates. Nothing otherwise, and nothing with --convert given.
void cli_rate_note(const CliOptions& options);
// After a finished run: when it clipped, one note line on standard error
// with the count and the peak ("korvel-vocode: note: 268 samples clipped
// (peak +5.3 dBFS); lower --volume"). Nothing otherwise.
void cli_clip_note(const VocodeRunReport& report);
