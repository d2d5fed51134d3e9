// SPDX-License-Identifier: MIT
// What the window says about inputs that "Convert Inputs" would make usable,
// after a run without it.
#pragma once
#include <string>

// For the requester after a run's error: when "Convert Inputs" is not checked
// and the message (with or without its "\n") is the refusal of one of the
// run's inputs that it would read, a blank line and the input named with
// what is in the way: "The carrier chord24.wav is 24-bit; "Convert Inputs"
// reads it." (run/input_advice.h); then, when "Stereo" is not checked and the
// message refuses a carrier of two channels that it takes, a blank line and
// the advice to check that; empty otherwise.
std::string settings_convert_advice(const char* message);
// For the requester after Play refused the file at `path`: when "Convert
// Inputs" is not checked and it would make the file playable, a blank line and
// the advice to check it; empty otherwise.
std::string settings_convert_play_advice(const char* path);
