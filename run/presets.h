// SPDX-License-Identifier: MIT
// The preset files on disk (the text itself: params/preset.h): where the
// user's and the factory presets are, the list of them, finding one by name,
// and reading and writing small settings files for the front ends.
//
// Folders, in the order a name is looked up:
//   1. the user's: $XDG_CONFIG_HOME/korvel/presets (~/.config/korvel/presets
//      when XDG_CONFIG_HOME is unset or empty), where the window saves;
//   2. the factory presets: $KORVEL_PRESETS_DIR when set (the tests' way to
//      name the build tree's copy for a program outside it); else beside the
//      program, <program's folder>/../share/korvel/presets (installed), then
//      <program's folder>/share/korvel/presets (the build tree, where the
//      build copies presets/).
// A user preset of the same name as a factory one takes its place.
#pragma once
#include <string>
#include <vector>

#include "params/preset.h"

struct VocodePresetEntry {
    std::string name;         // the file's name, or its file name without the ending when it has none
    std::string description;  // empty when it has none
    std::string path;
    bool factory;  // false: in the user's folder
};

// $XDG_CONFIG_HOME/korvel (or ~/.config/korvel): the program's own settings.
std::string vocode_config_folder();
// vocode_config_folder() + "/presets".
std::string vocode_presets_user_folder();
// The first factory folder that exists, by the order above; empty when none does.
std::string vocode_presets_factory_folder();

// Every readable preset: the factory presets by name (case ignored), then the
// user's by name; one that a user preset of the same name replaces is left
// out. A file that does not read as a preset is left out, its message added
// to *problems when that is not null.
std::vector<VocodePresetEntry> vocode_presets_list(std::vector<std::string>* problems = nullptr);

// The preset the user names: a path to a file (one with a "/" or the preset
// ending, or an existing file), else a listed preset whose name or file name
// without the ending is `text`, case ignored. False when there is none.
bool vocode_presets_find(const std::string& text, VocodePresetEntry* out);

// The listed presets' names, ", " between them, for a message.
std::string vocode_presets_names();

// Reads the preset file at `path` (named by that path in messages). A file
// that cannot be read, or is over 64 KiB, is an error "PATH: reason".
VocodePresetRead vocode_presets_load(const std::string& path, VocodePreset* out);

// Reads a whole small text file (at most `limit` bytes); false with *error
// ("PATH: No such file or directory", "PATH: larger than N bytes").
bool vocode_settings_read_text(const std::string& path, size_t limit, std::string* text, std::string* error);
// Writes the text as the file's whole contents: into a new file beside it,
// renamed over it once complete (the folders on the way made first), so that
// a failure leaves the old file. False with *error ("PATH: reason").
bool vocode_settings_write_text(const std::string& path, const std::string& text, std::string* error);

// The path a user preset of this name is saved at:
// vocode_presets_user_folder() + "/" + name + VOCODE_PRESET_EXTENSION.
std::string vocode_presets_user_path(const std::string& name);
