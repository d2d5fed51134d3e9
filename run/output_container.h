// SPDX-License-Identifier: MIT
// The output's container, chosen by the extension of its name: the sound-file
// layer's own containers, and those libsndfile writes (FLAC, Ogg Vorbis, Ogg
// Opus, MP3), which take the very samples a WAVE output would hold.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "wave/wave.h"

enum class VocodeOutputContainer {
    modulator,  // no extension, or one not below: the modulator's container (as it always was)
    wave,       // .wav: RIFF WAVE (the layer's)
    aiff,       // .aif, .aiff, .aifc: AIFF (the layer's)
    flac,       // .flac: FLAC, 16-bit, or 8-bit after an 8-bit modulator (libsndfile)
    vorbis,     // .ogg: Ogg Vorbis (libsndfile)
    opus,       // .opus: Ogg Opus (libsndfile)
    mp3,        // .mp3: MPEG-1/2 Audio Layer III (libsndfile)
};

// The container for an output of this name, by the extension (after the last
// "." of the last component, letters of any case); a name that begins with
// its only dot (".wav") has none.
VocodeOutputContainer vocode_output_container_of(const char* path);

// Sets up `info` (the modulator's description, which the output is created
// with) for the output named `path`: the layer's container for .wav and
// .aif/.aiff/.aifc, an encoder (WaveInfo::encoder) for a libsndfile
// container, `info` as it is otherwise. The rate, width and channels stay the
// modulator's. For a libsndfile container this checks, before anything is
// written, that libsndfile writes it here at the modulator's rate; if not it
// reports "wave_create %s: libsndfile cannot write %s here", or
// "wave_create %s: libsndfile cannot write %s at %u Hz", followed by ": %s"
// when libsndfile says why (the path, the container's name, the rate,
// libsndfile's text).
void vocode_output_container_choose(const char* path, WaveInfo* info);

// One type of file the output may be, for a file requester.
struct VocodeOutputType {
    std::string name;                     // "FLAC", "Ogg Vorbis", ...
    std::vector<std::string> extensions;  // without the dot, lower case: "aif", "aiff", "aifc"
};
// The types in the order above: WAVE and AIFF always, each libsndfile
// container only where this libsndfile writes it.
std::vector<VocodeOutputType> vocode_output_types();

// A written output read back by libsndfile, for a front end that says what
// it wrote: its frames and rate, and how its samples are stored ("16-bit",
// "8-bit", or the codec: "Vorbis", "Opus", "MP3"). False (reporting nothing)
// when libsndfile cannot open it (a device, a pipe, a file it does not read).
struct VocodeOutputSummary {
    uint64_t frames;
    uint32_t rate;
    std::string coding;
};
bool vocode_output_summary(const char* path, VocodeOutputSummary* summary);
