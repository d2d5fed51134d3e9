// SPDX-License-Identifier: MIT
#include "gui/startup.h"

#include <cstdio>
#include <cstdlib>

#include "gui/toolkit/toolkit.h"

ToolkitObject* app_object = nullptr;
void (*app_exit_hook)(int status) = nullptr;
void (*app_save_hook)() = nullptr;

namespace {

ToolkitLibrary* graphics_library = nullptr;
ToolkitLibrary* intuition_library = nullptr;
ToolkitLibrary* muimaster_library = nullptr;

// Opens one library; on failure its message goes to standard output and the
// program ends.
ToolkitLibrary* open_or_end(const char* name, int version, const char* message) {
    ToolkitLibrary* library = toolkit_open_library(name, version);
    if (!library) {
        std::puts(message);
        app_shutdown();
    }
    return library;
}

void close_library(ToolkitLibrary*& library) {
    if (library) {
        toolkit_close_library(library);
        library = nullptr;
    }
}

}  // namespace

void app_open_libraries() {
    graphics_library =
        open_or_end("graphics.library", 37, "Error! - Could not open graphics.library version 37 or later!");
    intuition_library =
        open_or_end("intuition.library", 37, "Error! - Could not open intuition.library version 37 or later!");
    // The toolkit is missing only where no display can be opened: a failure,
    // said on standard error, with a status that says so.
    muimaster_library = toolkit_open_library("muimaster.library", 11);
    if (!muimaster_library) {
        std::fputs("korvel-vocoder: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n", stderr);
        app_shutdown_with_status(1);
    }
}

void app_shutdown() { app_shutdown_with_status(0); }

void app_shutdown_with_status(int status) {
    if (app_object) {
        if (app_save_hook) app_save_hook();
        toolkit_dispose(app_object);
        app_object = nullptr;
    }
    close_library(muimaster_library);
    close_library(intuition_library);
    close_library(graphics_library);
    if (app_exit_hook) app_exit_hook(status);
    // exit, not _exit: streams still open (the files of a run that an error
    // stopped) are flushed and closed.
    std::exit(status);
}
