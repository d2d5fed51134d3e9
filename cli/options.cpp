// SPDX-License-Identifier: MIT
#include "cli/options.h"

#include <cstring>
#include <vector>

#include "cli/presets.h"
#include "params/resolve.h"

namespace {

// "[--flag VALUE]" of a row, for a synopsis.
std::string usage_item(const VocodeParameter& row) {
    return std::string("[") + row.flag + (row.value_name ? std::string(" ") + row.value_name : "") + "]";
}

const char* const usage_start = "usage: korvel-vocode";
const char* const usage_operands = "MODULATOR CARRIER OUTPUT";

// The synopsis wrapped for --help: continuation lines are indented under the
// first option, and no line is longer than this.
constexpr size_t help_width = 90;
constexpr size_t help_option_column = 21;  // where an option's description starts, after two blanks

// "(default 67)", or the band range's limit's default for each spacing.
std::string default_text(VocodeParamId id) {
    const VocodeParameter& row = vocode_parameter_table[id];
    VocodeUserParams params;
    vocode_user_params_defaults(&params);
    std::string linear = vocode_parameter_format(id, &params);
    if (id == VOCODE_PARAM_HIGH_HZ && params.high_hz == 0) linear = "half the rate";
    if (row.default_name && row.default_value < row.minimum) linear = row.default_name;
    if (id != VOCODE_PARAM_LOW_HZ && id != VOCODE_PARAM_HIGH_HZ) {
        if (row.kind == VocodeParamKind::check_mark) return "";
        return " (default " + linear + ")";
    }
    // Then each other spacing's: "; 100 with log bands".
    std::string text = " (default " + linear;
    const VocodeParameter& spacing = vocode_parameter_table[VOCODE_PARAM_BAND_SPACING];
    for (int i = 0; i < spacing.choice_count; i++) {
        if (i == static_cast<int>(spacing.default_value)) continue;
        params.band_spacing = i;
        vocode_user_params_spacing_range(&params);
        text += "; " + vocode_parameter_format(id, &params) + " with " + spacing.choices[i].name + " bands";
    }
    return text + ")";
}

std::string build_help_text() {
    std::string text = usage_start;
    size_t line_start = 0;
    const size_t indent = std::strlen(usage_start) + 1;
    auto add_item = [&](const std::string& item) {
        if (text.size() - line_start + 1 + item.size() > help_width) {
            text += "\n";
            line_start = text.size();
            text += std::string(indent - 1, ' ');
        }
        text += " " + item;
    };
    for (const VocodeParameter& row : vocode_parameter_table) add_item(usage_item(row));
    add_item(usage_operands);
    text +=
        "\n"
        "\n"
        "Shapes the CARRIER sound band by band with the spectrum of the MODULATOR and writes\n"
        "the result to OUTPUT, in the modulator's sample rate, width and container (WAVE or\n"
        "AIFF). Both inputs must be mono, 8-bit or 16-bit (with --convert, any other input\n"
        "that libsndfile reads is decoded to that); the carrier is looped. With --stereo the\n"
        "carrier may be stereo and the output is stereo.\n"
        "\n";
    // An option's name, then its description from the column on, wrapped at
    // the width; a long name has the description on the next line.
    auto option_line = [&text](const std::string& name, const std::string& description) {
        std::string line = "  " + name;
        if (name.size() >= help_option_column - 1) {
            text += line + "\n";
            line.clear();
        }
        line.resize(help_option_column + 1, ' ');
        size_t from = 0;
        while (from < description.size()) {
            size_t room = help_width - line.size() - 1;
            size_t to = description.size();
            if (to - from > room) {
                to = description.rfind(' ', from + room);
                if (to == std::string::npos || to <= from) to = description.find(' ', from + room);
                if (to == std::string::npos) to = description.size();
            }
            text += line + " " + description.substr(from, to - from) + "\n";
            line.assign(help_option_column + 1, ' ');
            from = to < description.size() ? to + 1 : to;
        }
    };
    int group = VOCODE_GROUP_PARAMETERS;
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++) {
        const VocodeParameter& row = vocode_parameter_table[i];
        const VocodeParamId id = static_cast<VocodeParamId>(i);
        if (row.group != group) {
            group = row.group;
            switch (row.group) {
                case VOCODE_GROUP_PARAMETERS:
                    break;
                case VOCODE_GROUP_SOUND:
                    text += "\nSound options (with --carrier-synth, CARRIER is left out):\n";
                    break;
                case VOCODE_GROUP_ENGINE:
                    text += "\nEngine options:\n";
                    break;
                case VOCODE_GROUP_EXPRESSION:
                    text += "\nExpression options:\n";
                    break;
            }
        }
        std::string name = std::string(row.flag) + (row.value_name ? std::string(" ") + row.value_name : "");
        std::string description = row.help;
        if (row.kind == VocodeParamKind::whole_number || row.kind == VocodeParamKind::decimal)
            description += ", " + vocode_parameter_range_text(id);
        else if (row.kind == VocodeParamKind::note_list)
            description += ", " + vocode_parameter_range_text(id) + " Hz each";
        option_line(name, description + default_text(id));
    }
    text += "\nPresets (the factory's, and the user's in $XDG_CONFIG_HOME/korvel/presets):\n";
    option_line("--preset NAME|FILE", "start from a preset's settings; options given with it override them");
    option_line("--list-presets", "list every preset's name and description and exit");
    option_line("--save-preset FILE", "write every setting as the options give it to FILE as a preset and exit");
    text += "\n";
    option_line("--help", "print this help and exit");
    option_line("--version", "print the program's name and version and exit");
    return text;
}

// The one-line synopsis of the usage messages: the main parameters.
std::string build_usage_line() {
    std::string line = usage_start;
    for (const VocodeParameter& row : vocode_parameter_table)
        if (row.group == VOCODE_GROUP_PARAMETERS) line += " " + usage_item(row);
    return line + " " + usage_operands;
}

CliParse usage_error(std::string message) {
    CliParse r;
    r.action = CliAction::usage_error;
    r.message = std::move(message);
    return r;
}

// The row whose flag `arg` is, alone or followed by "=value"; -1 if none.
int find_option(const char* arg, const char** value) {
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++) {
        const VocodeParameter& row = vocode_parameter_table[i];
        size_t len = std::strlen(row.flag);
        if (std::strncmp(arg, row.flag, len) != 0) continue;
        if (arg[len] == '\0') {
            *value = nullptr;
            return i;
        }
        // A check mark's flag takes no value.
        if (arg[len] == '=' && row.kind != VocodeParamKind::check_mark) {
            *value = arg + len + 1;
            return i;
        }
    }
    return -1;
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
    VocodeUserParams& params = result.options.params;
    vocode_user_params_defaults(&params);
    bool given[VOCODE_PARAM_COUNT] = {};
    const char* positional[3] = {nullptr, nullptr, nullptr};
    int positional_count = 0;
    bool options_done = false;
    // The preset's values first, whatever stands before it.
    std::vector<char> used(argc > 0 ? argc : 1, 0);
    if (!cli_presets_scan(argc, argv, &result, given, &used)) return usage_error(result.message);

    for (int i = 1; i < argc; i++) {
        const char* arg = argv[i];
        if (!options_done && used[i]) continue;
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
        const int id = find_option(arg, &value);
        if (id < 0) return usage_error(std::string("korvel-vocode: unknown option ") + arg + "; " + cli_usage_line());
        const VocodeParameter& option = vocode_parameter_table[id];
        given[id] = true;
        if (option.kind == VocodeParamKind::check_mark) {
            option.store(&params, option.flag_value);
            continue;
        }
        if (!value) {
            if (i + 1 >= argc) return usage_error(std::string("korvel-vocode: ") + option.flag + " needs a value");
            value = argv[++i];
        }
        if (!vocode_parameter_parse(static_cast<VocodeParamId>(id), value, &params))
            return usage_error(std::string("korvel-vocode: ") + option.flag + " must be " +
                               vocode_parameter_expected(static_cast<VocodeParamId>(id)) + ", not '" + value + "'");
    }

    // A limit of the band range that was not given follows the spacing; the
    // checks against the modulator's rate come once it is open.
    VocodeResolved resolved;
    const VocodeParamProblem problem = vocode_params_resolve(
        &params, {.low_hz = given[VOCODE_PARAM_LOW_HZ], .high_hz = given[VOCODE_PARAM_HIGH_HZ]}, 0, &resolved);
    params = resolved.user;
    if (problem.reason != VOCODE_PROBLEM_NONE)
        return usage_error("korvel-vocode: " + vocode_param_problem_flag_text(&problem));

    // Listing or saving presets needs no files.
    if (result.action != CliAction::run) return result;

    // A built-in carrier takes the place of the CARRIER file.
    const bool synth = params.carrier_synth != VOCODE_CARRIER_FILE;
    const int wanted = synth ? 2 : 3;
    if (synth && positional_count == 3)
        return usage_error(std::string("korvel-vocode: ") + vocode_parameter_table[VOCODE_PARAM_CARRIER].flag +
                           " takes the place of CARRIER: give MODULATOR and OUTPUT only");
    if (positional_count < wanted) {
        const char* missing = synth                   ? (positional_count == 0 ? "MODULATOR and OUTPUT" : "OUTPUT")
                              : positional_count == 0 ? "MODULATOR, CARRIER and OUTPUT"
                              : positional_count == 1 ? "CARRIER and OUTPUT"
                                                      : "OUTPUT";
        return usage_error(std::string("korvel-vocode: missing ") + missing + "; " + cli_usage_line());
    }
    result.options.modulator_path = positional[0];
    result.options.carrier_path = synth ? nullptr : positional[1];
    result.options.output_path = positional[wanted - 1];
    return result;
}
