// SPDX-License-Identifier: MIT
// The program's life: libraries, window, the event loop with its commands, and
// the shutdown.
#pragma once
#include <cstdint>

// The event loop runs while it is nonzero; a granted quit sets it to 0.
extern int16_t app_running;
// The signal set that the toolkit's input method names for the next wait.
extern uint32_t app_signals;

// The text of the About requester.
extern const char app_about_text[];

// From now on SIGINT, SIGTERM and SIGHUP end the program at once, during a
// run or not, with exit status 128 + the signal's number, after removing every
// file registered in run/temporary.h (what an unfinished run leaves: the
// output's temporary file, an output written in place, converted inputs): an
// output that the run would have replaced stays as it was. The window's place
// is not kept then.
void app_install_signal_handlers();

// The program: app_install_signal_handlers, app_open_libraries,
// main_window_build, the path fields filled from `paths` (the rows' paths from
// the command line, null for none), app_event_loop, app_shutdown. Does not return.
[[noreturn]] void app_main(const char* const* paths = nullptr);

// Takes the next command id from the toolkit, dispatches it and waits for
// input, until app_running is 0.
void app_event_loop();

// Carries out one command id (CommandId); ids without an action change nothing.
void app_dispatch(int32_t id);
