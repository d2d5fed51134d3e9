// SPDX-License-Identifier: MIT
// Presets: a named set of the parameter table's values in a small text file,
// read and written here for every front end (the command line's --preset and
// --save-preset, the window's Preset list and its kept settings, the plugin's
// bundle). Text only: the files are read and written by run/presets.h.
//
// The format, line by line (UTF-8):
//     # a comment, and blank lines, anywhere
//     format = 1                     the first setting of the file
//     name = Robot                   the preset's own name, shown in lists
//     description = One line.        what it is for, in one line
//     window_ms = 30                 a row's symbol and its value, in the text
//     pitch = 110,165                that vocode_parameter_format writes
// Blanks around the "=" and at the ends of a line are not part of the key or
// the value. A key that is no row's symbol is skipped with a warning (a
// preset from a later version, with parameters this one lacks, still loads);
// a row the file leaves out keeps its default (the band range's limits: the
// default of the file's band spacing). A later line for the same key replaces
// an earlier one.
#pragma once
#include <string>
#include <vector>

#include "params/parameters.h"

// The format number this version writes, and the highest it reads.
inline constexpr int VOCODE_PRESET_FORMAT = 1;

// The file name ending of a preset file.
inline constexpr const char* VOCODE_PRESET_EXTENSION = ".korvel-preset";

struct VocodePreset {
    std::string name;         // empty when the file names none
    std::string description;  // empty when it has none
    // Every row: the file's value, or the row's default where it gives none.
    // The band range's limits that the file leaves out are still to follow
    // its band spacing: vocode_preset_params resolves them.
    VocodeUserParams params;
    bool given[VOCODE_PARAM_COUNT];  // the rows the file sets
};

// What reading a preset found besides its values.
struct VocodePresetRead {
    bool ok = false;
    // !ok: one line, "SOURCE:LINE: window_ms must be a whole number from 1
    // to 500, not 'abc'", "SOURCE: format 2 is newer than this program reads
    // (1); ...".
    std::string error;
    // Each "SOURCE:LINE: unknown setting 'engine' skipped", in file order,
    // for the caller to show; also when !ok (those found before the error).
    std::vector<std::string> warnings;
};

// Reads the text of a preset file, named `source` in messages (its path, say),
// into *out. A malformed line (no "=", an empty key), a value its row does not
// take, a missing or unreadable format line, a format above
// VOCODE_PRESET_FORMAT, or values that cannot run together (the resolver's
// checks without a rate, worded by symbols) make it fail; *out is then the
// defaults.
VocodePresetRead vocode_preset_parse(const char* source, const std::string& text, VocodePreset* out);

// The preset's parameters, ready to run or to show: its values, with the band
// range's limits it leaves out at its spacing's defaults.
VocodeUserParams vocode_preset_params(const VocodePreset* preset);

// The text of a preset file: the format line, its name and description when
// not empty (each cut at its first line break), then every row in table order
// whose entry in `rows` is true (null: every row), with the value as
// vocode_parameter_format writes it. Read back, it gives the same values.
std::string vocode_preset_write(const std::string& name, const std::string& description, const VocodeUserParams* params,
                                const bool* rows = nullptr);

// Whether the text is a name a preset can be saved under as a file of its
// own: 1 to 64 bytes, no "/", no line break, not "." or "..", and not
// starting with a blank or a dot.
bool vocode_preset_name_valid(const std::string& name);
