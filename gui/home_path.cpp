// SPDX-License-Identifier: MIT
#include "gui/home_path.h"

#include <cstdlib>

std::string settings_expand_home(const char* text) {
    if (text[0] != '~' || (text[1] != '\0' && text[1] != '/')) return text;
    const char* home = std::getenv("HOME");
    if (!home || home[0] == '\0') return text;
    std::string path = home;
    const char* rest = text + 1;
    // One slash between them where the home folder ends in one ("/" itself).
    if (rest[0] == '/' && path.back() == '/') rest++;
    return path + rest;
}
