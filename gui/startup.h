// SPDX-License-Identifier: MIT
// Both ends of the program's life: the system libraries opened before anything
// else, the application object's handle, and app_shutdown, the one way out.
#pragma once

struct ToolkitObject;

// The application object; set by main_window_build, null before. It owns the
// main window and every control.
extern ToolkitObject* app_object;

// Opens graphics.library 37, intuition.library 37 and muimaster.library 11 in
// this order. At the first that fails: its message on standard output, then
// app_shutdown (does not return); except the toolkit (muimaster.library), which
// fails where no display can be opened: "korvel-vocoder: cannot open a display
// (is DISPLAY or WAYLAND_DISPLAY set?)" on standard error, then
// app_shutdown_with_status(1).
void app_open_libraries();

// Disposes of the application object if set, closes the open libraries
// (toolkit, intuition, graphics) and ends the program with return code 0
// through the normal exit path. Does not return.
[[noreturn]] void app_shutdown();
// The same, ending with return code `status`.
[[noreturn]] void app_shutdown_with_status(int status);

// For tests: called with the return code in place of the final exit when set;
// it must not return (a test hook throws).
extern void (*app_exit_hook)(int status);
// Called by app_shutdown_with_status before the application is disposed of
// (the window keeps its paths and parameters there: gui/window_state.h); null: nothing.
extern void (*app_save_hook)();
