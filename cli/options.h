// Command-line options of korvel-vocode.
#pragma once
#include <cstdint>
#include <string>

struct CliOptions {
    int32_t window_ms = 67;        // 1 .. 500
    int32_t overlap_percent = 50;  // 0 .. 50
    int32_t band_count = 16;       // 1 .. 64
    int32_t volume_percent = 100;  // 0 .. 200
    int normalize = 1;
    const char* modulator_path = nullptr;
    const char* carrier_path = nullptr;
    const char* output_path = nullptr;
};

enum class CliAction { run, help, version, usage_error };

struct CliParse {
    CliAction action = CliAction::run;
    CliOptions options;
    std::string message;  // for usage_error: the one line to print on standard error
};

// Parses argv (argv[0] is the program name). Options take their value as the
// next argument or after "="; "--" ends the options.
CliParse cli_parse(int argc, char* const argv[]);

// One line: the synopsis.
extern const char* const cli_usage_line;
// The synopsis and a description of every option, for --help.
extern const char* const cli_help_text;
