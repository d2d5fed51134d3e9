#include "cli/options.h"

#include <cstring>

const char* const cli_usage_line =
    "usage: korvel-vocode [--window-ms MS] [--overlap PERCENT] [--bands N] [--volume PERCENT] "
    "[--no-normalize] MODULATOR CARRIER OUTPUT";

const char* const cli_help_text =
    "usage: korvel-vocode [--window-ms MS] [--overlap PERCENT] [--bands N] [--volume PERCENT]\n"
    "                     [--no-normalize] MODULATOR CARRIER OUTPUT\n"
    "\n"
    "Shapes the CARRIER sound band by band with the spectrum of the MODULATOR and writes\n"
    "the result to OUTPUT, in the modulator's sample rate, width and container (WAVE or\n"
    "AIFF). Both inputs must be mono, 8-bit or 16-bit; the carrier is looped.\n"
    "\n"
    "  --window-ms MS       window length in milliseconds, 1 to 500 (default 67)\n"
    "  --overlap PERCENT    overlap of consecutive windows, 0 to 50 (default 50)\n"
    "  --bands N            number of frequency bands, 1 to 64 (default 16)\n"
    "  --volume PERCENT     output volume, 0 to 200 (default 100)\n"
    "  --no-normalize       do not divide each band by the carrier's band energy\n"
    "  --help               print this help and exit\n"
    "  --version            print the program's name and version and exit\n";

namespace {

struct IntOption {
    const char* name;
    int32_t CliOptions::*field;
    int32_t low;
    int32_t high;
};

constexpr IntOption int_options[] = {
    {"--window-ms", &CliOptions::window_ms, 1, 500},
    {"--overlap", &CliOptions::overlap_percent, 0, 50},
    {"--bands", &CliOptions::band_count, 1, 64},
    {"--volume", &CliOptions::volume_percent, 0, 200},
};

// Decimal digits only, within [low, high].
bool parse_int(const char* text, int32_t low, int32_t high, int32_t* out) {
    if (!*text) return false;
    int64_t value = 0;
    for (const char* p = text; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        if (value > high) return false;
    }
    if (value < low) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

CliParse usage_error(std::string message) {
    CliParse r;
    r.action = CliAction::usage_error;
    r.message = std::move(message);
    return r;
}

}  // namespace

CliParse cli_parse(int argc, char* const argv[]) {
    CliParse result;
    const char* positional[3] = {nullptr, nullptr, nullptr};
    int positional_count = 0;
    bool options_done = false;

    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (positional_count == 3) return usage_error(std::string("korvel-vocode: too many arguments; ") + cli_usage_line);
            positional[positional_count++] = arg;
            continue;
        }
        if (std::strcmp(arg, "--") == 0) {
            options_done = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            result.action = CliAction::help;
            return result;
        }
        if (std::strcmp(arg, "--version") == 0) {
            result.action = CliAction::version;
            return result;
        }
        if (std::strcmp(arg, "--no-normalize") == 0) {
            result.options.normalize = 0;
            continue;
        }

        const IntOption* option = nullptr;
        const char* value = nullptr;
        for (const IntOption& candidate : int_options) {
            size_t len = std::strlen(candidate.name);
            if (std::strncmp(arg, candidate.name, len) == 0 && (arg[len] == '\0' || arg[len] == '=')) {
                option = &candidate;
                value = arg[len] == '=' ? arg + len + 1 : nullptr;
                break;
            }
        }
        if (!option) return usage_error(std::string("korvel-vocode: unknown option ") + arg + "; " + cli_usage_line);
        if (!value) {
            if (i + 1 >= argc) return usage_error(std::string("korvel-vocode: ") + option->name + " needs a value");
            value = argv[++i];
        }
        if (!parse_int(value, option->low, option->high, &(result.options.*(option->field))))
            return usage_error(std::string("korvel-vocode: ") + option->name + " must be a whole number from " +
                               std::to_string(option->low) + " to " + std::to_string(option->high) + ", not '" +
                               value + "'");
    }

    if (positional_count < 3)
        return usage_error(std::string("korvel-vocode: missing ") +
                           (positional_count == 0 ? "MODULATOR, CARRIER and OUTPUT"
                            : positional_count == 1 ? "CARRIER and OUTPUT"
                                                    : "OUTPUT") +
                           "; " + cli_usage_line);
    result.options.modulator_path = positional[0];
    result.options.carrier_path = positional[1];
    result.options.output_path = positional[2];
    return result;
}
