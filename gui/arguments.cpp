// SPDX-License-Identifier: MIT
#include "gui/arguments.h"

#include <cstdio>
#include <cstring>

#include "base/version.h"
#include "gui/settings.h"

namespace {

const char usage_line[] = "usage: korvel-vocoder [MODULATOR [CARRIER [OUTPUT]]]";
const char* const path_names[3] = {"MODULATOR", "CARRIER", "OUTPUT"};
static_assert(settings_path_limit == 4095, "the message names the limit");

AppArguments usage_error(const char* what, const char* argument) {
    std::fprintf(stderr, "korvel-vocoder: %s%s; %s\n", what, argument, usage_line);
    return {2, {nullptr, nullptr, nullptr}};
}

}  // namespace

const char app_help_text[] =
    "usage: korvel-vocoder [MODULATOR [CARRIER [OUTPUT]]]\n"
    "\n"
    "Opens the vocoder's window with its path fields filled from the arguments, in\n"
    "order: the modulator (the voice), the carrier (the sound that speaks) and the\n"
    "output file. The command-line vocoder is korvel-vocode.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

AppArguments app_parse_arguments(int argc, char* argv[]) {
    AppArguments parsed{-1, {nullptr, nullptr, nullptr}};
    int count = 0;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (options && std::strcmp(argument, "--") == 0) {
            options = false;
            continue;
        }
        if (options && std::strcmp(argument, "--help") == 0) {
            std::fputs(app_help_text, stdout);
            return {0, {nullptr, nullptr, nullptr}};
        }
        if (options && std::strcmp(argument, "--version") == 0) {
            std::puts("korvel-vocoder (Korvel Vocoder) " KORVEL_VERSION);
            return {0, {nullptr, nullptr, nullptr}};
        }
        if (options && argument[0] == '-' && argument[1] != '\0') return usage_error("unknown option ", argument);
        if (count == 3) return usage_error("too many arguments", "");
        // Cut, the path would name another file; the field holds no more.
        if (std::strlen(argument) > settings_path_limit)
            return usage_error(path_names[count], " is longer than 4095 bytes");
        parsed.paths[count++] = argument;
    }
    return parsed;
}
