// SPDX-License-Identifier: MIT
// The command line's presets: --preset NAME|FILE, --list-presets and
// --save-preset FILE (run/presets.h finds and reads the files).
#pragma once
#include <string>
#include <vector>

#include "cli/options.h"

// Finds the options of presets in argv: --list-presets and --save-preset FILE
// set the action (and the path), and --preset NAME|FILE (or "=NAME") is read
// into *params, the rows it sets marked in given[]. Returns false with the
// message for standard error: "korvel-vocode: no preset named 'X'; the presets
// are: ...", or the file's own message ("FILE:LINE: window_ms must be ...").
// (*used)[i] is set for each argument taken here (argc entries), for
// cli_parse to skip.
bool cli_presets_scan(int argc, char* const argv[], CliParse* result, bool given[VOCODE_PARAM_COUNT],
                      std::vector<char>* used);

// --list-presets: each preset's name and description, one a line, on standard output.
void cli_list_presets();

// --save-preset FILE: every parameter as the options give it, named after the
// file. False with the message on standard error.
bool cli_save_preset(const CliOptions& options);
