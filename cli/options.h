// SPDX-License-Identifier: MIT
// Command-line options of korvel-vocode, read from the parameter table.
#pragma once
#include <string>
#include <vector>

#include "params/parameters.h"

struct CliOptions {
    VocodeUserParams params;  // every row of the parameter table, at its default unless given
    const char* modulator_path = nullptr;
    const char* carrier_path = nullptr;
    const char* output_path = nullptr;
    const char* save_preset_path = nullptr;  // save_preset: the file to write
    // The preset's warnings (unknown settings skipped), each a line for
    // standard error before anything else happens.
    std::vector<std::string> warnings;
};

// list_presets: --list-presets; save_preset: --save-preset FILE (nothing runs).
enum class CliAction { run, help, version, usage_error, list_presets, save_preset };

struct CliParse {
    CliAction action = CliAction::run;
    CliOptions options;
    std::string message;  // for usage_error: the one line to print on standard error
};

// Parses argv (argv[0] is the program name). Options take their value as the
// next argument or after "="; "--" ends the options. --preset NAME|FILE is
// read first (cli/presets.h), wherever it stands, and the other options
// override its values.
CliParse cli_parse(int argc, char* const argv[]);

// One line: the synopsis.
const std::string& cli_usage_line();
// The synopsis and a description of every option, for --help.
const std::string& cli_help_text();
