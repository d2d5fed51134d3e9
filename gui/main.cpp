// SPDX-License-Identifier: MIT
// korvel-vocoder: the vocoder's desktop program.
#include "gui/app.h"
#include "gui/arguments.h"

int main(int argc, char* argv[]) {
    AppArguments arguments = app_parse_arguments(argc, argv);
    if (arguments.exit_status >= 0) return arguments.exit_status;
    app_main(arguments.paths);
}
