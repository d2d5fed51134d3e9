// What the command line says about inputs that --convert would make usable,
// in a run without it.
#pragma once

#include "cli/options.h"

// After an error's message: when the message is the refusal of an input that
// --convert reads, one more line on standard error naming --convert and what
// it does. Nothing otherwise, and nothing with --convert given.
void cli_convert_hint(const CliOptions& options, const char* message);
// After an error's message: when it refuses a carrier of two channels that
// --stereo takes, one more line on standard error naming --stereo. Nothing
// otherwise, and nothing with --stereo given.
void cli_stereo_hint(const CliOptions& options, const char* message);
// Before the run: when both inputs are files the run takes but the carrier's
// rate is not the modulator's, one note line on standard error with both
// rates. Nothing otherwise, and nothing with --convert given.
void cli_rate_note(const CliOptions& options);
