// SPDX-License-Identifier: MIT
// Listening from the window: the rows' "Play" buttons and the listening half of
// "Vocode and Listen". Free of the toolkit: files are read through the
// sound-file layer, and the window is reached through the ui_ operations below
// (provided by the main window) and those of gui/settings.h.
#pragma once
#include <cstdint>

#include "gui/settings.h"

// The "Play" button of `row`. If that row's sound is playing, it stops and the
// button shows "Play" again. Otherwise the file named in the row's path field
// is played as it is read, replacing whatever played; the button shows "Stop"
// until the sound ends. An empty field, a file that cannot be read (the
// sound-file layer's message), a file of more than two channels and a missing
// audio output are each refused with a requester, and nothing else changes.
// With "Convert Inputs" checked, a file that the layer refuses and the
// conversion reads plays from a decoded copy (mono, at the file's own rate).
void playback_play_command(UiRow row);
// "Vocode and Listen": vocode_command, then, if it ran, the output file it
// wrote is played as by its row's "Play" button (restarted if it was playing).
void playback_vocode_and_listen_command();
// The sound that was playing has ended: its button shows "Play" again.
// Nothing happens if another sound plays by now.
void playback_finished();
// The row whose sound plays, or -1.
int playback_row();
// Nothing plays: for a window whose buttons all show "Play" (main_window_build).
void playback_reset();

// What the window's sound output made of a request.
enum UiSoundResult { UI_SOUND_PLAYING, UI_SOUND_NO_DEVICE, UI_SOUND_UNSUPPORTED, UI_SOUND_FAILED };
// Window operations, provided by the main window.
// A sound read a block at a time: `read` stores up to `count` interleaved
// 16-bit samples and returns how many (0: the end); `close` frees `context`.
struct UiSoundStream {
    void* context;
    uint32_t (*read)(void* context, int16_t* samples, uint32_t count);
    void (*close)(void* context);
};
// Plays the samples read from `stream` while the sound plays (a few seconds
// ahead) on the default audio output, stopping what played; returns at once.
// Anything but UI_SOUND_PLAYING leaves the output as it was. The stream is
// closed in every case. The end of the sound comes back as a command for
// playback_finished.
UiSoundResult ui_play_stream(UiSoundStream stream, uint32_t rate, int32_t channels);
void ui_stop_sound();
// Whether a sound started by ui_play_stream still plays.
bool ui_sound_playing();
// The text of the row's "Play" button.
void ui_set_play_text(UiRow row, const char* text);
