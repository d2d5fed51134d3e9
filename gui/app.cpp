// SPDX-License-Identifier: MIT
#include "gui/app.h"

#include <signal.h>
#include <unistd.h>

#include "base/version.h"
#include "run/temporary.h"

#include "gui/main_window.h"
#include "gui/number_entry.h"
#include "gui/playback.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "gui/toolkit/toolkit.h"

int16_t app_running = 1;
uint32_t app_signals = 0;

const char app_about_text[] = "Korvel Vocoder " KORVEL_VERSION
                              ", a channel vocoder, written by the Korvel developers.\n"
                              "Contact: the Korvel developers, through the project's issue tracker.\n"
                              "\n"
                              "Desktop version (Qt 6 on Linux) by the Korvel developers.\n"
                              "Contact: the same issue tracker.\n"
                              "\n"
                              "Read the supplied documentation for more information about this program.\n"
                              "\n"
                              "Copyright (c) 2026 The Korvel Vocoder authors. Released under the MIT licence\n"
                              "(see LICENSE): free to use, copy, change and pass on, without warranty.";

namespace {

// SIGINT, SIGTERM or SIGHUP, during a run or not: the files that an unfinished
// run leaves (its output's temporary file, an output written in place, the
// converted copies of inputs) go, and the program ends at once with 128 + the
// signal's number, as the command line does. Only async-signal-safe calls.
extern "C" void app_signal_handler(int signal_number) {
    vocode_temporary_remove_all();
    _exit(128 + signal_number);
}

// The file requesters run alongside the window; the program may not end under them.
void app_quit() {
    if (ui_file_requester_open(UI_MODULATOR) || ui_file_requester_open(UI_CARRIER) ||
        ui_file_requester_open(UI_OUTPUT)) {
        ui_message("You must close the ASL-requester before you can quit the program!");
        return;
    }
    app_running = 0;
}

void dispatch_command(int32_t id);

}  // namespace

void app_install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = app_signal_handler;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void app_main(const char* const* paths) {
    app_install_signal_handlers();
    app_open_libraries();
    main_window_build();
    if (paths) ui_fill_paths(paths);
    app_event_loop();
    app_shutdown();
}

void app_event_loop() {
    while (app_running) {
        int32_t id = toolkit_input(app_object, &app_signals);
        app_dispatch(id);
        if (!app_running) break;
        if (app_signals) toolkit_wait(app_signals);
    }
}

void app_dispatch(int32_t id) {
    dispatch_command(id);
    // Whatever the command changed, the chosen preset shows whether the settings are still it.
    main_window_presets_changed();
}

namespace {

void dispatch_command(int32_t id) {
    int parameter = ui_parameter_of_command(id);
    if (parameter >= 0) {
        settings_update(static_cast<UiControl>(parameter));
        main_window_preference_changed(static_cast<UiControl>(parameter));
        return;
    }
    if (id >= ID_NUMBER_ENTERED && id - ID_NUMBER_ENTERED < VOCODE_PARAM_COUNT) {
        settings_number_entered(static_cast<UiControl>(id - ID_NUMBER_ENTERED));
        return;
    }
    switch (id) {
        case ID_RESTORE_DEFAULTS:
            settings_restore_defaults();
            break;
        case ID_PRESET_CHOSEN:
            main_window_preset_chosen();
            break;
        case ID_SAVE_PRESET:
            main_window_save_preset();
            break;
        case ID_DELETE_PRESET:
            main_window_delete_preset();
            break;
        case ID_VOCODE:
            // The whole run, before the loop takes the next input.
            vocode_command();
            break;
        case ID_ABOUT:
            ui_message(app_about_text);
            break;
        case ID_MANUAL:
            main_window_show_manual();
            break;
        case ID_ABOUT_TOOLKIT:
            toolkit_about_toolkit(app_object);
            break;
        case ID_MINIMIZE:
            toolkit_set_iconified(app_object, true);
            break;
        case ID_QUIT_REQUEST:
        case ID_QUIT:
            app_quit();
            break;
        case ID_TOOLKIT_SETTINGS:
            toolkit_open_settings_window(app_object);
            break;
        case ID_VOCODE_AND_LISTEN:
            // The whole run, then the output plays while the loop goes on.
            playback_vocode_and_listen_command();
            break;
        case ID_PLAY_MODULATOR:
            playback_play_command(UI_MODULATOR);
            break;
        case ID_PLAY_CARRIER:
            playback_play_command(UI_CARRIER);
            break;
        case ID_PLAY_OUTPUT:
            playback_play_command(UI_OUTPUT);
            break;
        case ID_SOUND_FINISHED:
            playback_finished();
            break;
        default:
            break;
    }
}

}  // namespace
