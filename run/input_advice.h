// SPDX-License-Identifier: MIT
// For the front ends' hint after a run without conversion refused an input
// that conversion reads: which input it was, and what about it the sound-file
// layer does not take.
#pragma once
#include <string>
#include <vector>

#include "run/convert.h"

struct VocodeRefusedInput {
    VocodeInputRole role;
    std::string name;  // the file's name without its folder
    // What is in the way, from libsndfile's look at the file: its coding when
    // not 8- or 16-bit PCM ("24-bit", "32-bit float", "A-law"), its container
    // when not WAVE or AIFF ("FLAC", "Ogg Vorbis", "MP3"), these two in one
    // phrase ("24-bit FLAC"); then its channels when not one ("stereo (2
    // channels)", "6 channels"); then, for a carrier, its rate when not the
    // modulator's ("at 48000 Hz"); joined by ", ". "not a mono WAVE or AIFF
    // file of 8- or 16-bit samples" when none of these is found.
    std::string what;
};

// The inputs (carrier first, then modulator; carrier_path null for a
// built-in carrier) whose refusal is `message` (its "\n" may be left out) and
// that conversion would read, as vocode_convert_would_read finds them: none,
// one, or both when both give the same refusal. Reports nothing; may be
// called from an error hook.
std::vector<VocodeRefusedInput> vocode_refused_inputs(const char* modulator_path, const char* carrier_path,
                                                      const char* message);
