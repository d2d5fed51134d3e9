#include "gui/playback.h"

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/convert.h"
#include "gui/settings.h"
#include "wave/error.h"
#include "wave/wave.h"

namespace {

int playing_row = -1;

// A sound read whole: one channel of 16-bit samples.
struct Sound {
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};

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

struct WaveCloser {
    void operator()(WaveFile* file) const { wave_close(file); }
};
using WaveHandle = std::unique_ptr<WaveFile, WaveCloser>;

// Samples per read. A header that announces more samples than the file holds
// adds at most one block of silence (the layer pads the short read).
constexpr uint32_t read_block = 16384;

// Reads the whole file through the sound-file layer, 8-bit samples scaled to
// 16 bits. False, with the text for the requester, if it cannot be played.
bool read_sound(const char* path, Sound& sound, std::string& message) {
    HookScope scope(reading_error_hook);
    // With "Convert Inputs" checked, a file that the layer refuses plays from a decoded copy.
    VocodeConversion conversion;
    try {
        WaveInfo info{};
        WaveHandle file(wave_open(vocode_settings.convert ? vocode_convert_copy(path, &conversion) : path, &info));
        vocode_convert_remove(&conversion);  // open, it is read through its stream
        // The layer counts the samples of every channel in a RIFF WAVE file but
        // the frames of an AIFF file, so only a mono file reads whole in both.
        if (info.channels != 1) {
            message = "Only mono (1 channel) sound files can be played.";
            return false;
        }
        std::vector<int16_t>& samples = sound.samples;
        for (;;) {
            size_t at = samples.size();
            samples.resize(at + read_block);
            uint32_t got = wave_read(file.get(), samples.data() + at, read_block);
            samples.resize(at + got);
            if (got == 0) break;
        }
        if (info.bits == 8)
            for (int16_t& v : samples) v = static_cast<int16_t>(v * 256);
        sound.rate = info.rate;
        return true;
    } catch (const ReadFailure& failure) {
        message = failure.message;
    } catch (const std::bad_alloc&) {
        message = "Not enough memory to play this file.";
    }
    vocode_convert_remove(&conversion);
    sound.samples.clear();
    return false;
}

void show_play(int row, bool playing) { ui_set_play_text(static_cast<UiRow>(row), playing ? "Stop" : "Play"); }

// Plays the file at `path` for `row`, in place of whatever plays.
void play(UiRow row, const char* path) {
    if (path[0] == '\0') {
        ui_message(settings_missing_path_text[row]);
        return;
    }
    Sound sound;
    std::string message;
    if (!read_sound(path, sound, message)) {
        ui_message(message.c_str());
        return;
    }
    const char* refusal = nullptr;
    switch (ui_play_sound(sound.samples.data(), static_cast<uint32_t>(sound.samples.size()), sound.rate, 1)) {
        case UI_SOUND_PLAYING:
            break;
        case UI_SOUND_NO_DEVICE:
            refusal = "No audio output device available.";
            break;
        case UI_SOUND_UNSUPPORTED:
            message = "The audio output cannot play sound at " + std::to_string(sound.rate) + " Hz.";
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
    play(row, ui_path_text(row));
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
