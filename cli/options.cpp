#include "cli/options.h"

#include <cstring>
#include <vector>

namespace {

// The synopsis's options, one "[--flag VALUE]" each, from the table.
std::vector<std::string> usage_items() {
    std::vector<std::string> items;
    for (const VocodeParameter& row : vocode_parameter_table)
        items.push_back(std::string("[") + row.flag + (row.value_name ? std::string(" ") + row.value_name : "") + "]");
    items.push_back("MODULATOR CARRIER OUTPUT");
    return items;
}

const char* const usage_start = "usage: korvel-vocode";

// The synopsis wrapped for --help: continuation lines are indented under the
// first option, and no line is longer than this.
constexpr size_t help_width = 90;
constexpr size_t help_option_column = 21;  // where an option's description starts, after two blanks

std::string build_help_text() {
    std::string text = usage_start;
    size_t line_start = 0;
    const size_t indent = std::strlen(usage_start) + 1;
    for (const std::string& item : usage_items()) {
        if (text.size() - line_start + 1 + item.size() > help_width) {
            text += "\n";
            line_start = text.size();
            text += std::string(indent - 1, ' ');
        }
        text += " " + item;
    }
    text +=
        "\n"
        "\n"
        "Shapes the CARRIER sound band by band with the spectrum of the MODULATOR and writes\n"
        "the result to OUTPUT, in the modulator's sample rate, width and container (WAVE or\n"
        "AIFF). Both inputs must be mono, 8-bit or 16-bit; the carrier is looped.\n"
        "\n";
    auto option_line = [&text](const std::string& name, const std::string& description) {
        std::string padded = name;
        if (padded.size() < help_option_column - 1) padded.resize(help_option_column - 1, ' ');
        text += "  " + padded + " " + description + "\n";
    };
    for (const VocodeParameter& row : vocode_parameter_table) {
        std::string name = std::string(row.flag) + (row.value_name ? std::string(" ") + row.value_name : "");
        std::string description = row.help;
        if (row.kind == VocodeParamKind::whole_number)
            description += ", " + std::to_string(row.minimum) + " to " + std::to_string(row.maximum) + " (default " +
                           std::to_string(row.default_value) + ")";
        option_line(name, description);
    }
    option_line("--help", "print this help and exit");
    option_line("--version", "print the program's name and version and exit");
    return text;
}

std::string build_usage_line() {
    std::string line = usage_start;
    for (const std::string& item : usage_items()) line += " " + item;
    return line;
}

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

// The row whose flag `arg` is, alone or followed by "=value"; null if none.
const VocodeParameter* find_option(const char* arg, const char** value) {
    for (const VocodeParameter& row : vocode_parameter_table) {
        size_t len = std::strlen(row.flag);
        if (std::strncmp(arg, row.flag, len) != 0) continue;
        if (arg[len] == '\0') {
            *value = nullptr;
            return &row;
        }
        // A check mark's flag takes no value.
        if (arg[len] == '=' && row.kind != VocodeParamKind::check_mark) {
            *value = arg + len + 1;
            return &row;
        }
    }
    return nullptr;
}

}  // namespace

const std::string& cli_usage_line() {
    static const std::string line = build_usage_line();
    return line;
}

const std::string& cli_help_text() {
    static const std::string text = build_help_text();
    return text;
}

CliParse cli_parse(int argc, char* const argv[]) {
    CliParse result;
    vocode_user_params_defaults(&result.options.params);
    const char* positional[3] = {nullptr, nullptr, nullptr};
    int positional_count = 0;
    bool options_done = false;

    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (options_done || arg[0] != '-' || arg[1] == '\0') {
            if (positional_count == 3)
                return usage_error(std::string("korvel-vocode: too many arguments; ") + cli_usage_line());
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

        const char* value = nullptr;
        const VocodeParameter* option = find_option(arg, &value);
        if (!option)
            return usage_error(std::string("korvel-vocode: unknown option ") + arg + "; " + cli_usage_line());
        if (option->kind == VocodeParamKind::check_mark) {
            // The flag clears the check mark.
            option->store(&result.options.params, 0);
            continue;
        }
        if (!value) {
            if (i + 1 >= argc) return usage_error(std::string("korvel-vocode: ") + option->flag + " needs a value");
            value = argv[++i];
        }
        int32_t number = 0;
        if (!parse_int(value, option->minimum, option->maximum, &number))
            return usage_error(std::string("korvel-vocode: ") + option->flag + " must be a whole number from " +
                               std::to_string(option->minimum) + " to " + std::to_string(option->maximum) +
                               ", not '" + value + "'");
        option->store(&result.options.params, number);
    }

    if (positional_count < 3)
        return usage_error(std::string("korvel-vocode: missing ") +
                           (positional_count == 0   ? "MODULATOR, CARRIER and OUTPUT"
                            : positional_count == 1 ? "CARRIER and OUTPUT"
                                                    : "OUTPUT") +
                           "; " + cli_usage_line());
    result.options.modulator_path = positional[0];
    result.options.carrier_path = positional[1];
    result.options.output_path = positional[2];
    return result;
}
