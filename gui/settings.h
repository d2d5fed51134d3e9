// SPDX-License-Identifier: MIT
// The user's vocoding settings and the Vocode command. Free of the toolkit: it
// reaches the window only through the ui_ operations below (provided by the
// main window) and ends the program only through app_shutdown.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>

#include "params/parameters.h"

// The longest path the window takes, in bytes of the system's file name
// encoding (UTF-8): the longest the system can open (PATH_MAX less the
// terminating zero). A longer path is refused, never cut to another file's name.
inline constexpr size_t settings_path_limit = PATH_MAX - 1;

// The parameters (window_ms, overlap_percent, band_count, volume, normalize,
// ...) as the parameter table describes them, and the three paths.
struct VocodeSettings : VocodeUserParams {
    char modulator_path[settings_path_limit + 1];  // zero-terminated; written only by vocode_command
    char carrier_path[settings_path_limit + 1];
    char output_path[settings_path_limit + 1];
};

// Lives for the whole program; vocode_params points into its paths during a run.
extern VocodeSettings vocode_settings;

// The rows of path fields and the controls that feed the settings. A control
// is the row of vocode_parameter_table with the same index.
enum UiRow { UI_MODULATOR, UI_CARRIER, UI_OUTPUT };
enum UiControl {
    UI_WINDOW_LENGTH = VOCODE_PARAM_WINDOW_MS,
    UI_WINDOW_OVERLAP = VOCODE_PARAM_OVERLAP,
    UI_BAND_COUNT = VOCODE_PARAM_BANDS,
    UI_OUTPUT_VOLUME = VOCODE_PARAM_VOLUME,
    UI_NORMALIZE = VOCODE_PARAM_NORMALIZE,
    UI_BAND_SPACING = VOCODE_PARAM_BAND_SPACING,  // the Sound group
    UI_LOW_HZ = VOCODE_PARAM_LOW_HZ,
    UI_HIGH_HZ = VOCODE_PARAM_HIGH_HZ,
    UI_NOISE = VOCODE_PARAM_NOISE,
    UI_DRY = VOCODE_PARAM_DRY,
    UI_FORMANT_SHIFT = VOCODE_PARAM_FORMANT_SHIFT,
    UI_CARRIER_SYNTH = VOCODE_PARAM_CARRIER,
    UI_PITCH = VOCODE_PARAM_PITCH,
    UI_CONVERT = VOCODE_PARAM_CONVERT,
    UI_STEREO = VOCODE_PARAM_STEREO,
    UI_SPREAD = VOCODE_PARAM_SPREAD,
    UI_ENGINE = VOCODE_PARAM_ENGINE,
    UI_BANK_ORDER = VOCODE_PARAM_BANK_ORDER,
    UI_ATTACK = VOCODE_PARAM_ATTACK,
    UI_RELEASE = VOCODE_PARAM_RELEASE,
    UI_UNVOICED = VOCODE_PARAM_UNVOICED,
    UI_UNVOICED_SENSITIVITY = VOCODE_PARAM_UNVOICED_SENSITIVITY,
    UI_HI_THRU = VOCODE_PARAM_HI_THRU,
    UI_HI_THRU_HZ = VOCODE_PARAM_HI_THRU_HZ,
    UI_GATE_DB = VOCODE_PARAM_GATE_DB,
    UI_FREEZE_AT = VOCODE_PARAM_FREEZE_AT,
    UI_BAND_WIDTH = VOCODE_PARAM_BAND_WIDTH,
};

// The texts that refuse a run or a playback without a path, by row.
extern const char* const settings_missing_path_text[3];
// The texts that refuse a run with a path longer than settings_path_limit, by row.
extern const char* const settings_long_path_text[3];

// Every parameter at its table default (67 ms, 50 %, 16 bands, volume 1.0,
// normalize on, ...); the paths and the window are not touched.
void settings_set_defaults();
// The defaults, then every control moved to its default, in table order
// (sliders 67, 50, 16, 100, then the check mark set, then the Sound group's
// controls; the note list's field gets its text). The window's preferences
// (gui/preferences.h: Convert Inputs) keep their values and controls.
void settings_restore_defaults();
// Stores the control's current value into the settings, as its table row says
// (the Sound group's particular controls: gui/sound_settings.h).
void settings_update(UiControl control);
// One whole vocoding run from the window's paths and the settings; refuses
// with a requester when a path is empty or longer than settings_path_limit
// (the carrier's only for a carrier file; the first such row is named) or the
// Sound group's settings cannot run (false). Returns true when
// the output file is complete; after an engine error or a cancel the window
// is as it was and the output unchanged (gui/run_watch.h).
bool vocode_command();

// The front end's hooks into the engine and the error path.
void gui_start_hook(uint32_t window_count);
int gui_progress_hook(int32_t window_index);  // nonzero: the user cancelled the run
void gui_finish_hook();
// During a run of vocode_command, ends the run with the message (shown in a
// requester once the run has let go of everything; gui/run_watch.h).
// Otherwise shows the message in a requester, then ends the program through
// app_shutdown.
[[noreturn]] void gui_error_hook(const char* message);

// Window operations, provided by the main window.
// Any parameter control's value in the table's units: a slider's or number
// field's number, 1 or 0 for a check mark, a choice's index.
double ui_control_value(UiControl control);
// Moves the control to the value; its change notification may follow.
void ui_set_control_value(UiControl control, double value);
// The text of a note list's field (UTF-8, as typed); valid until the next call.
const char* ui_control_text(UiControl control);
// Replaces it; its change notification may follow.
void ui_set_control_text(UiControl control, const char* text);
// Enables or disables the carrier row's path field and its "Play" button
// (disabled while a built-in carrier takes the file's place).
void ui_set_carrier_file_enabled(bool enabled);
// Enables or disables the Window Length and Window Overlap sliders (disabled
// while the filter bank, which has no window, is the engine).
void ui_set_window_enabled(bool enabled);
// The row's current text (UTF-8, whole: it may be longer than
// settings_path_limit, which vocode_command refuses); valid until the next call.
const char* ui_path_text(UiRow row);
// Disabled: shown ghosted, pressing does nothing.
void ui_set_vocode_enabled(bool enabled);
// A modal requester over the main window with the text and the single button
// "OK"; returns when the user has closed it.
void ui_message(const char* text);
