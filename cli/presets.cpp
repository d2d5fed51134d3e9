// SPDX-License-Identifier: MIT
#include "cli/presets.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "run/presets.h"

namespace {

// The value of an option at argv[*i], alone ("--preset X") or after "=".
// Null when `arg` is not `flag`; *missing when it has no value.
const char* option_value(int argc, char* const argv[], int* i, const char* flag, bool* missing) {
    const char* arg = argv[*i];
    const size_t length = std::strlen(flag);
    if (std::strncmp(arg, flag, length) != 0) return nullptr;
    if (arg[length] == '=') return arg + length + 1;
    if (arg[length] != '\0') return nullptr;
    if (*i + 1 >= argc) {
        *missing = true;
        return nullptr;
    }
    return argv[++*i];
}

}  // namespace

bool cli_presets_scan(int argc, char* const argv[], CliParse* result, bool given[VOCODE_PARAM_COUNT],
                      std::vector<char>* used) {
    const char* preset_text = nullptr;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--") == 0) break;
        if (std::strcmp(argv[i], "--list-presets") == 0) {
            (*used)[i] = 1;
            result->action = CliAction::list_presets;
            continue;
        }
        const int at = i;
        bool missing = false;
        const char* preset = option_value(argc, argv, &i, "--preset", &missing);
        const char* save = preset ? nullptr : option_value(argc, argv, &i, "--save-preset", &missing);
        if (missing) {
            result->message = std::string("korvel-vocode: ") + argv[at] + " needs a value";
            return false;
        }
        if (!preset && !save) continue;
        for (int j = at; j <= i; j++) (*used)[j] = 1;
        if (preset) preset_text = preset;
        if (save) {
            if (result->action != CliAction::list_presets) result->action = CliAction::save_preset;
            result->options.save_preset_path = save;
        }
    }
    if (!preset_text) return true;

    VocodePresetEntry entry;
    if (!vocode_presets_find(preset_text, &entry)) {
        const std::string names = vocode_presets_names();
        result->message = std::string("korvel-vocode: no preset named '") + preset_text +
                          "'; the presets are: " + (names.empty() ? "(none found)" : names);
        return false;
    }
    VocodePreset loaded;
    const VocodePresetRead read = vocode_presets_load(entry.path, &loaded);
    result->options.warnings = read.warnings;
    if (!read.ok) {
        result->message = "korvel-vocode: " + read.error;
        return false;
    }
    result->options.params = loaded.params;
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++) given[i] = loaded.given[i];
    return true;
}

void cli_list_presets() {
    const std::vector<VocodePresetEntry> entries = vocode_presets_list();
    size_t width = 0;
    for (const VocodePresetEntry& entry : entries) width = std::max(width, entry.name.size());
    for (const VocodePresetEntry& entry : entries) {
        std::string line = entry.name;
        if (!entry.description.empty()) line += std::string(width + 2 - entry.name.size(), ' ') + entry.description;
        std::puts(line.c_str());
    }
}

bool cli_save_preset(const CliOptions& options) {
    const std::string path = options.save_preset_path;
    std::string name = std::filesystem::path(path).filename().string();
    const std::string ending = VOCODE_PRESET_EXTENSION;
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
        name.resize(name.size() - ending.size());
    std::string error;
    if (!vocode_settings_write_text(path, vocode_preset_write(name, "", &options.params), &error)) {
        std::fprintf(stderr, "korvel-vocode: %s\n", error.c_str());
        return false;
    }
    return true;
}
