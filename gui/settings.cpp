// SPDX-License-Identifier: MIT
#include "gui/settings.h"

#include <cstring>
#include <string>

#include "run/run.h"
#include "gui/convert_advice.h"
#include "gui/preferences.h"
#include "gui/home_path.h"
#include "gui/run_watch.h"
#include "gui/sound_settings.h"
#include "gui/startup.h"
#include "base/error.h"

VocodeSettings vocode_settings;

const char* const settings_missing_path_text[3] = {
    "Modulator file not specified!",
    "Carrier file not specified!",
    "Output file not specified!",
};

const char* const settings_long_path_text[3] = {
    "Modulator file path is longer than 4095 bytes and cannot be used!",
    "Carrier file path is longer than 4095 bytes and cannot be used!",
    "Output file path is longer than 4095 bytes and cannot be used!",
};
static_assert(settings_path_limit == 4095, "the texts above name the limit");

namespace {

// The whole buffer: the text, then zero bytes to the end. A text longer than
// the buffer holds is not cut: the buffer is left empty and the result is false.
bool copy_path(char (&buffer)[settings_path_limit + 1], const char* text) {
    const size_t length = std::strlen(text);
    const bool fits = length <= settings_path_limit;
    std::memset(buffer, 0, sizeof buffer);
    if (fits) std::memcpy(buffer, text, length);
    return fits;
}

}  // namespace

void settings_set_defaults() { vocode_user_params_defaults(&vocode_settings); }

void settings_restore_defaults() {
    // The preferences stay as the user set them.
    const VocodeUserParams before = vocode_settings;
    settings_set_defaults();
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++) {
        const UiControl control = static_cast<UiControl>(i);
        if (settings_is_preference(control)) {
            vocode_parameter_table[i].store(&vocode_settings, vocode_parameter_table[i].load(&before));
            continue;
        }
        if (vocode_parameter_table[i].kind == VocodeParamKind::note_list)
            ui_set_control_text(control, vocode_parameter_format(VOCODE_PARAM_PITCH, &vocode_settings).c_str());
        else
            ui_set_control_value(control, vocode_parameter_table[i].default_value);
    }
}

void settings_update(UiControl control) {
    if (sound_settings_update(control)) return;
    vocode_parameter_table[control].store(&vocode_settings, ui_control_value(control));
}

bool vocode_command() {
    ui_set_vocode_enabled(false);

    // "~" for the home folder, as a shell would take it.
    auto typed = [](UiRow row) { return settings_expand_home(ui_path_text(row)); };
    const bool fits[3] = {copy_path(vocode_settings.modulator_path, typed(UI_MODULATOR).c_str()),
                          copy_path(vocode_settings.carrier_path, typed(UI_CARRIER).c_str()),
                          copy_path(vocode_settings.output_path, typed(UI_OUTPUT).c_str())};

    // Only the first missing or too long path is reported; a text of blanks
    // is not missing, and a built-in carrier needs no carrier file.
    const char* const paths[3] = {vocode_settings.modulator_path, vocode_settings.carrier_path,
                                  vocode_settings.output_path};
    for (int row = UI_MODULATOR; row <= UI_OUTPUT; row++) {
        if (row == UI_CARRIER && !sound_settings_carrier_file()) continue;
        if (!fits[row] || paths[row][0] == '\0') {
            ui_message(fits[row] ? settings_missing_path_text[row] : settings_long_path_text[row]);
            ui_set_vocode_enabled(true);
            return false;
        }
    }

    std::string refusal = sound_settings_refusal();
    if (!refusal.empty()) {
        ui_message(refusal.c_str());
        ui_set_vocode_enabled(true);
        return false;
    }

    VocodeJob job{};
    job.modulator_path = vocode_settings.modulator_path;
    job.carrier_path = sound_settings_carrier_file() ? vocode_settings.carrier_path : nullptr;
    job.output_path = vocode_settings.output_path;
    job.params = static_cast<const VocodeUserParams&>(vocode_settings);
    job.start_hook = gui_start_hook;
    job.progress_hook = gui_progress_hook;
    job.finish_hook = gui_finish_hook;
    job.error_hook = gui_error_hook;
    job.param_problem_text = sound_settings_problem_text;
    // Watched, stoppable, and an error shown without ending the program.
    bool finished = run_watch_vocode(job);

    ui_set_vocode_enabled(true);
    return finished;
}

void gui_start_hook(uint32_t window_count) { run_watch_start(window_count); }
int gui_progress_hook(int32_t window_index) { return run_watch_progress(window_index); }

void gui_finish_hook() {}

void gui_error_hook(const char* message) {
    // During a run from the window, the run ends and the program goes on.
    if (run_watch_active()) run_watch_fail(message);
    // The message ends in a line break, which a requester does not need; the
    // rest is shown whole.
    std::string text = message;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    ui_message((text + settings_convert_advice(message)).c_str());
    app_shutdown();
}
