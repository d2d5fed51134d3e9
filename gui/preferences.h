// SPDX-License-Identifier: MIT
// The window's preferences: parameters whose value is the user's way of
// working rather than a setting of one run. The window keeps each between
// starts (gui/main_window.cpp stores it in the toolkit's settings file), a new
// user starts with the window's default for it, which may differ from the
// command line's, and Restore Defaults leaves it as it is. Free of the toolkit.
#pragma once

#include "gui/settings.h"

struct SettingsPreference {
    UiControl control;
    const char* key;        // the name it is kept under
    double window_default;  // its value for a new user, in the table's units
};

// Convert Inputs: kept as "Preferences/convert", on for a new user (the
// command line's --convert stays off unless given).
inline constexpr SettingsPreference settings_preferences[] = {
    {UI_CONVERT, "Preferences/convert", 1},
};

// Whether the control is one of settings_preferences.
bool settings_is_preference(UiControl control);
