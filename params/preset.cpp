// SPDX-License-Identifier: MIT
#include "params/preset.h"

#include <cstdlib>
#include <cstring>

#include "params/resolve.h"

namespace {

const char* const blanks = " \t\r";

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos) return "";
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

int row_of_symbol(const std::string& key) {
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++)
        if (key == vocode_parameter_table[i].symbol) return i;
    return -1;
}

// The row's value from the text into params: what vocode_parameter_parse
// takes, and the row's default as vocode_parameter_format writes it, which
// may stand outside the range for "not set" (the highest frequency's 0).
bool read_value(VocodeParamId id, const std::string& text, VocodeUserParams* params) {
    if (vocode_parameter_parse(id, text.c_str(), params)) return true;
    VocodeUserParams defaults;
    vocode_user_params_defaults(&defaults);
    const VocodeParameter& row = vocode_parameter_table[id];
    if (row.kind == VocodeParamKind::note_list || text != vocode_parameter_format(id, &defaults)) return false;
    row.store(params, row.default_value);
    return true;
}

std::string symbol_name(VocodeParamId row) { return vocode_parameter_table[row].symbol; }

std::string first_line(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

}  // namespace

VocodePresetRead vocode_preset_parse(const char* source, const std::string& text, VocodePreset* out) {
    VocodePresetRead read;
    VocodePreset preset;
    vocode_user_params_defaults(&preset.params);
    for (bool& g : preset.given) g = false;
    *out = preset;
    const std::string where = source;
    auto fail = [&](const std::string& message) {
        read.error = message;
        return read;
    };

    bool format_seen = false;
    size_t from = 0;
    int line_number = 0;
    while (from <= text.size()) {
        size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = trimmed(text.substr(from, end - from));
        from = end + 1;
        line_number++;
        const std::string at = where + ":" + std::to_string(line_number) + ": ";
        if (line.empty() || line[0] == '#') continue;
        const size_t equals = line.find('=');
        const std::string key = equals == std::string::npos ? "" : trimmed(line.substr(0, equals));
        if (key.empty()) return fail(at + "not a setting: '" + line + "' (a setting is 'name = value')");
        const std::string value = trimmed(line.substr(equals + 1));

        if (!format_seen) {
            if (key != "format")
                return fail(at + "the first setting must be 'format = " + std::to_string(VOCODE_PRESET_FORMAT) +
                            "', not '" + key + "'");
            bool digits = !value.empty() && value.size() < 9;
            for (char c : value) digits = digits && c >= '0' && c <= '9';
            if (!digits || std::atoi(value.c_str()) < 1)
                return fail(at + "format must be a whole number from 1, not '" + value + "'");
            const int format = std::atoi(value.c_str());
            if (format > VOCODE_PRESET_FORMAT)
                return fail(at + "format " + value + " is newer than this program reads (" +
                            std::to_string(VOCODE_PRESET_FORMAT) + "); a later version of Korvel Vocoder wrote it");
            format_seen = true;
        } else if (key == "format") {
            return fail(at + "format is given twice");
        } else if (key == "name") {
            preset.name = value;
        } else if (key == "description") {
            preset.description = value;
        } else {
            const int row = row_of_symbol(key);
            if (row < 0) {
                read.warnings.push_back(at + "unknown setting '" + key + "' skipped");
            } else {
                const VocodeParamId id = static_cast<VocodeParamId>(row);
                if (!read_value(id, value, &preset.params))
                    return fail(at + key + " must be " + vocode_parameter_expected(id) + ", not '" + value + "'");
                preset.given[row] = true;
            }
        }
    }
    if (!format_seen)
        return fail(where + ": not a preset: it has no 'format = " + std::to_string(VOCODE_PRESET_FORMAT) + "' line");

    VocodeResolved resolved;
    const VocodeParamProblem problem = vocode_params_resolve(
        &preset.params, {.low_hz = preset.given[VOCODE_PARAM_LOW_HZ], .high_hz = preset.given[VOCODE_PARAM_HIGH_HZ]}, 0,
        &resolved);
    if (problem.reason != VOCODE_PROBLEM_NONE)
        return fail(where + ": " + vocode_param_problem_text(&problem, symbol_name));
    *out = preset;
    read.ok = true;
    return read;
}

VocodeUserParams vocode_preset_params(const VocodePreset* preset) {
    VocodeResolved resolved;
    vocode_params_resolve(
        &preset->params, {.low_hz = preset->given[VOCODE_PARAM_LOW_HZ], .high_hz = preset->given[VOCODE_PARAM_HIGH_HZ]},
        0, &resolved);
    return resolved.user;
}

std::string vocode_preset_write(const std::string& name, const std::string& description, const VocodeUserParams* params,
                                const bool* rows) {
    std::string text = "format = " + std::to_string(VOCODE_PRESET_FORMAT) + "\n";
    if (!first_line(name).empty()) text += "name = " + trimmed(first_line(name)) + "\n";
    if (!first_line(description).empty()) text += "description = " + trimmed(first_line(description)) + "\n";
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++) {
        if (rows && !rows[i]) continue;
        const VocodeParamId id = static_cast<VocodeParamId>(i);
        text += std::string(vocode_parameter_table[i].symbol) + " = " + vocode_parameter_format(id, params) + "\n";
    }
    return text;
}

bool vocode_preset_name_valid(const std::string& name) {
    if (name.empty() || name.size() > 64 || name == "." || name == "..") return false;
    if (name[0] == ' ' || name[0] == '.' || name.back() == ' ') return false;
    for (char c : name)
        if (c == '/' || c == '\n' || c == '\r' || c == '\0') return false;
    return true;
}
