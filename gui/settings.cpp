#include "gui/settings.h"

#include <cstring>

#include "engine/shape.h"
#include "engine/vocode.h"
#include "gui/geometry.h"
#include "gui/startup.h"
#include "wave/error.h"

VocodeSettings vocode_settings;

namespace {

// The whole buffer: the text, then zero bytes to the end.
void copy_path(char (&buffer)[1000], const char* text) {
    std::strncpy(buffer, text, sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
}

}  // namespace

void settings_set_defaults() {
    vocode_settings.window_ms = 67;
    vocode_settings.overlap_percent = 50;
    vocode_settings.band_count = 16;
    vocode_settings.volume = 1.0;
    vocode_settings.normalize = 1;
}

void settings_restore_defaults() {
    settings_set_defaults();
    ui_set_slider_value(UI_WINDOW_LENGTH, 67);
    ui_set_slider_value(UI_WINDOW_OVERLAP, 50);
    ui_set_slider_value(UI_BAND_COUNT, 16);
    ui_set_slider_value(UI_OUTPUT_VOLUME, 100);
    ui_set_normalize_selected(true);
}

void settings_update(UiControl control) {
    switch (control) {
        case UI_WINDOW_LENGTH:
            vocode_settings.window_ms = ui_slider_value(control);
            break;
        case UI_WINDOW_OVERLAP:
            vocode_settings.overlap_percent = ui_slider_value(control);
            break;
        case UI_BAND_COUNT:
            vocode_settings.band_count = ui_slider_value(control);
            break;
        case UI_OUTPUT_VOLUME:
            vocode_settings.volume = static_cast<double>(ui_slider_value(control)) / 100.0;
            break;
        case UI_NORMALIZE:
            vocode_settings.normalize = ui_normalize_selected() ? 1 : 0;
            break;
    }
}

bool vocode_command() {
    ui_set_vocode_enabled(false);

    copy_path(vocode_settings.modulator_path, ui_path_text(UI_MODULATOR));
    copy_path(vocode_settings.carrier_path, ui_path_text(UI_CARRIER));
    copy_path(vocode_settings.output_path, ui_path_text(UI_OUTPUT));

    // Only the first missing path is reported; a text of blanks is not missing.
    const char* missing = nullptr;
    if (vocode_settings.modulator_path[0] == '\0')
        missing = "Modulator file not specified!";
    else if (vocode_settings.carrier_path[0] == '\0')
        missing = "Carrier file not specified!";
    else if (vocode_settings.output_path[0] == '\0')
        missing = "Output file not specified!";

    if (missing) {
        ui_message(missing);
        ui_set_vocode_enabled(true);
        return false;
    }

    vocode_start_hook = gui_start_hook;
    vocode_progress_hook = gui_progress_hook;
    vocode_finish_hook = gui_finish_hook;
    error_display_hook = gui_error_hook;

    vocode_params.modulator_path = vocode_settings.modulator_path;
    vocode_params.carrier_path = vocode_settings.carrier_path;
    vocode_params.output_path = vocode_settings.output_path;
    vocode_params.normalize = vocode_settings.normalize;
    vocode_params.volume = vocode_settings.volume;
    vocode_params.band_count = vocode_settings.band_count;

    vocode_open_files();
    // The window in samples depends on the modulator's rate, known only now.
    settings_apply_geometry(vocode_settings.window_ms, vocode_settings.overlap_percent);
    vocode();
    vocode_release();

    ui_set_vocode_enabled(true);
    return true;
}

void gui_start_hook(uint32_t window_count) { (void)window_count; }

int gui_progress_hook(int32_t window_index) {
    (void)window_index;
    return 0;
}

void gui_finish_hook() {}

void gui_error_hook(const char* message) {
    // The message ends in a line break, which a requester does not need.
    char text[256];
    std::strncpy(text, message, sizeof text - 1);
    text[sizeof text - 1] = '\0';
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
    ui_message(text);
    app_shutdown();
}
