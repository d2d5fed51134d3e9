// SPDX-License-Identifier: MIT
// The desktop program's command line: korvel-vocoder [MODULATOR [CARRIER [OUTPUT]]].
#pragma once

// What the arguments ask for.
struct AppArguments {
    // -1: open the window; otherwise the program ends at once with this status
    // (0 after --help or --version, 2 after a usage error).
    int exit_status;
    // The paths for the rows, in order; null where none was given. They point
    // into argv.
    const char* paths[3];
};

// Reads the arguments; --help and --version print to standard output, a usage
// error ("korvel-vocoder: unknown option --x", "korvel-vocoder: too many
// arguments" or "korvel-vocoder: OUTPUT is longer than 4095 bytes" for a path
// over settings_path_limit, then the usage line) to standard error. "--" ends
// the options.
AppArguments app_parse_arguments(int argc, char* argv[]);

// The --help text.
extern const char app_help_text[];
