// SPDX-License-Identifier: MIT
#include "gui/playback.h"

#include <algorithm>
#include <string>
#include <vector>

#include "run/convert.h"
#include "gui/convert_advice.h"
#include "gui/home_path.h"
#include "gui/settings.h"
#include "base/error.h"
#include "wave/wave.h"

namespace {

int playing_row = -1;

// Thrown by the error hook of the reading: a file that cannot be played is
// refused with its message, and the program goes on.
struct ReadFailure {
    std::string message;
};

[[noreturn]] void reading_error_hook(const char* message) {
    std::string text = message;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    throw ReadFailure{text};
}

// Installs a hook for as long as it lives, then puts back the one before.
class HookScope {
  public:
    explicit HookScope(ErrorDisplayHook hook) : saved_(error_display_hook) { error_display_hook = hook; }
    ~HookScope() { error_display_hook = saved_; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

  private:
    ErrorDisplayHook saved_;
};

// Samples per read. A header that announces more samples than the file holds
// adds at most one block of silence (the layer pads the short read).
constexpr uint32_t read_block = 16384;

// A file being played: read through the sound-file layer a block at a time
// as the output takes it, 8-bit samples scaled to 16 bits. The first block is
// read before the sound starts, so that a file that cannot be read at all is
// refused with its message; a read that fails later ends the sound there.
struct SoundFile {
    WaveFile* file = nullptr;
    uint32_t rate = 0;
    int32_t channels = 1;
    bool eight_bit = false;
    std::vector<int16_t> first;  // the first block, until it has been taken
    size_t first_taken = 0;
};

void close_sound_file(void* context) {
    auto* sound = static_cast<SoundFile*>(context);
    if (sound->file) {
        HookScope scope(reading_error_hook);
        try {
            wave_close(sound->file);
        } catch (const ReadFailure&) {
        }
    }
    delete sound;
}

uint32_t read_sound_file(void* context, int16_t* samples, uint32_t count) {
    auto* sound = static_cast<SoundFile*>(context);
    if (sound->first_taken < sound->first.size()) {
        size_t n = std::min<size_t>(count, sound->first.size() - sound->first_taken);
        std::copy_n(sound->first.data() + sound->first_taken, n, samples);
        sound->first_taken += n;
        if (sound->first_taken == sound->first.size()) std::vector<int16_t>().swap(sound->first);
        return static_cast<uint32_t>(n);
    }
    if (!sound->file) return 0;
    HookScope scope(reading_error_hook);
    uint32_t got = 0;
    try {
        got = wave_read(sound->file, samples, count);
    } catch (const ReadFailure&) {
        got = 0;
    }
    if (sound->eight_bit)
        for (uint32_t k = 0; k < got; ++k) samples[k] = static_cast<int16_t>(samples[k] * 256);
    return got;
}

// Opens the file and reads its first block. Null, with the text for the
// requester, if it cannot be played.
SoundFile* open_sound(const char* path, std::string& message) {
    HookScope scope(reading_error_hook);
    // With "Convert Inputs" checked, a file that the layer refuses plays from a decoded copy.
    VocodeConversion conversion;
    auto* sound = new SoundFile;
    try {
        WaveInfo info{};
        sound->file = wave_open(vocode_settings.convert ? vocode_convert_copy(path, &conversion) : path, &info);
        vocode_convert_remove(&conversion);  // open, it is read through its stream
        // Mono and stereo files play; a stereo file's samples are read
        // interleaved, as the output takes them, in whole frames.
        if (info.channels != 1 && info.channels != 2) {
            message = "Only mono and stereo (1 or 2 channel) sound files can be played.";
            close_sound_file(sound);
            return nullptr;
        }
        sound->rate = info.rate;
        sound->channels = info.channels;
        sound->eight_bit = info.bits == 8;
        sound->first.resize(read_block);
        uint32_t got = wave_read(sound->file, sound->first.data(), read_block);
        sound->first.resize(got);
        if (sound->eight_bit)
            for (int16_t& v : sound->first) v = static_cast<int16_t>(v * 256);
        return sound;
    } catch (const ReadFailure& failure) {
        message = failure.message;
    }
    vocode_convert_remove(&conversion);
    close_sound_file(sound);
    return nullptr;
}

void show_play(int row, bool playing) { ui_set_play_text(static_cast<UiRow>(row), playing ? "Stop" : "Play"); }

// Plays the file at `path` for `row`, in place of whatever plays.
void play(UiRow row, const char* path) {
    if (path[0] == '\0') {
        ui_message(settings_missing_path_text[row]);
        return;
    }
    std::string message;
    SoundFile* sound = open_sound(path, message);
    if (!sound) {
        ui_message((message + settings_convert_play_advice(path)).c_str());
        return;
    }
    const uint32_t rate = sound->rate;
    const int32_t channels = sound->channels;
    const char* refusal = nullptr;
    // The output closes the file, whatever becomes of the request.
    switch (ui_play_stream({sound, read_sound_file, close_sound_file}, rate, channels)) {
        case UI_SOUND_PLAYING:
            break;
        case UI_SOUND_NO_DEVICE:
            refusal = "No audio output device available.";
            break;
        case UI_SOUND_UNSUPPORTED:
            message = "The audio output cannot play sound at " + std::to_string(rate) + " Hz.";
            refusal = message.c_str();
            break;
        case UI_SOUND_FAILED:
            refusal = "The audio output could not be opened.";
            break;
    }
    if (refusal) {
        ui_message(refusal);
        return;
    }
    if (playing_row >= 0 && playing_row != row) show_play(playing_row, false);
    playing_row = row;
    show_play(row, true);
}

}  // namespace

void playback_play_command(UiRow row) {
    if (playing_row == row) {
        ui_stop_sound();
        show_play(row, false);
        playing_row = -1;
        return;
    }
    play(row, settings_expand_home(ui_path_text(row)).c_str());
}

void playback_vocode_and_listen_command() {
    if (!vocode_command()) return;
    play(UI_OUTPUT, vocode_settings.output_path);
}

void playback_finished() {
    if (playing_row < 0 || ui_sound_playing()) return;
    show_play(playing_row, false);
    playing_row = -1;
}

int playback_row() { return playing_row; }

void playback_reset() { playing_row = -1; }
