// SPDX-License-Identifier: MIT
#include "run/presets.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

constexpr size_t preset_limit = 64 * 1024;

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The folder of the running program; empty when /proc does not tell it.
std::string program_folder() {
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) return "";
    buffer[length] = '\0';
    return fs::path(buffer).parent_path().string();
}

bool is_folder(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_directory(path, error);
}

// The presets of one folder, by name (case ignored).
std::vector<VocodePresetEntry> folder_presets(const std::string& folder, bool factory,
                                              std::vector<std::string>* problems) {
    std::vector<VocodePresetEntry> entries;
    std::error_code error;
    if (!is_folder(folder)) return entries;
    std::vector<std::string> paths;
    for (const fs::directory_entry& file : fs::directory_iterator(folder, error)) {
        const std::string path = file.path().string();
        if (ends_with(path, VOCODE_PRESET_EXTENSION) && file.is_regular_file(error)) paths.push_back(path);
    }
    std::sort(paths.begin(), paths.end());
    for (const std::string& path : paths) {
        VocodePreset preset;
        const VocodePresetRead read = vocode_presets_load(path, &preset);
        if (!read.ok) {
            if (problems) problems->push_back(read.error);
            continue;
        }
        std::string name = preset.name;
        if (name.empty()) {
            name = fs::path(path).filename().string();
            name.resize(name.size() - std::strlen(VOCODE_PRESET_EXTENSION));
        }
        entries.push_back({name, preset.description, path, factory});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const VocodePresetEntry& a, const VocodePresetEntry& b) {
        return lower(a.name) < lower(b.name);
    });
    return entries;
}

std::string stem(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    if (ends_with(name, VOCODE_PRESET_EXTENSION)) name.resize(name.size() - std::strlen(VOCODE_PRESET_EXTENSION));
    return name;
}

}  // namespace

std::string vocode_config_folder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && *config) return std::string(config) + "/korvel";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.config/korvel";
}

std::string vocode_presets_user_folder() { return vocode_config_folder() + "/presets"; }

std::string vocode_presets_factory_folder() {
    const char* named = std::getenv("KORVEL_PRESETS_DIR");
    if (named && *named) return is_folder(named) ? named : "";
    const std::string program = program_folder();
    if (program.empty()) return "";
    for (const std::string& folder : {program + "/../share/korvel/presets", program + "/share/korvel/presets"})
        if (is_folder(folder)) return fs::path(folder).lexically_normal().string();
    return "";
}

std::vector<VocodePresetEntry> vocode_presets_list(std::vector<std::string>* problems) {
    std::vector<VocodePresetEntry> user = folder_presets(vocode_presets_user_folder(), false, problems);
    std::vector<VocodePresetEntry> all;
    for (VocodePresetEntry& entry : folder_presets(vocode_presets_factory_folder(), true, problems)) {
        const bool replaced = std::any_of(
            user.begin(), user.end(), [&](const VocodePresetEntry& u) { return lower(u.name) == lower(entry.name); });
        if (!replaced) all.push_back(entry);
    }
    all.insert(all.end(), user.begin(), user.end());
    return all;
}

bool vocode_presets_find(const std::string& text, VocodePresetEntry* out) {
    std::error_code error;
    if (text.empty()) return false;
    if (text.find('/') != std::string::npos || ends_with(text, VOCODE_PRESET_EXTENSION) ||
        fs::is_regular_file(text, error)) {
        *out = {stem(text), "", text, false};
        return true;
    }
    const std::vector<VocodePresetEntry> entries = vocode_presets_list();
    for (const VocodePresetEntry& entry : entries) {
        if (lower(entry.name) == lower(text) || lower(stem(entry.path)) == lower(text)) {
            *out = entry;
            return true;
        }
    }
    return false;
}

std::string vocode_presets_names() {
    std::string names;
    for (const VocodePresetEntry& entry : vocode_presets_list()) names += (names.empty() ? "" : ", ") + entry.name;
    return names;
}

VocodePresetRead vocode_presets_load(const std::string& path, VocodePreset* out) {
    std::string text, error;
    if (!vocode_settings_read_text(path, preset_limit, &text, &error)) {
        VocodePresetRead read = vocode_preset_parse(path.c_str(), "", out);
        read.error = error;
        return read;
    }
    return vocode_preset_parse(path.c_str(), text, out);
}

bool vocode_settings_read_text(const std::string& path, size_t limit, std::string* text, std::string* error) {
    text->clear();
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text->append(buffer, got);
        if (text->size() > limit) {
            std::fclose(file);
            *error = path + ": larger than " + std::to_string(limit) + " bytes";
            return false;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int saved = errno;
    std::fclose(file);
    if (failed) {
        *error = path + ": " + std::strerror(saved);
        return false;
    }
    return true;
}

bool vocode_settings_write_text(const std::string& path, const std::string& text, std::string* error) {
    std::error_code made;
    const fs::path folder = fs::path(path).parent_path();
    if (!folder.empty()) fs::create_directories(folder, made);
    std::random_device random;
    const std::string temporary = path + ".new-" + std::to_string(random() % 1000000);
    FILE* file = std::fopen(temporary.c_str(), "wb");
    if (!file) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok = std::fflush(file) == 0 && ok;
    int saved = errno;
    ok = std::fclose(file) == 0 && ok;
    if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
        saved = errno;
        ok = false;
    }
    if (!ok) {
        std::remove(temporary.c_str());
        *error = path + ": " + std::strerror(saved);
    }
    return ok;
}

std::string vocode_presets_user_path(const std::string& name) {
    return vocode_presets_user_folder() + "/" + name + VOCODE_PRESET_EXTENSION;
}
