// SPDX-License-Identifier: MIT
#include "gui/preferences.h"

bool settings_is_preference(UiControl control) {
    for (const SettingsPreference& preference : settings_preferences)
        if (preference.control == control) return true;
    return false;
}
