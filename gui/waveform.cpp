// SPDX-License-Identifier: MIT
#include "gui/waveform.h"

#include <algorithm>
#include <vector>

#include "run/convert.h"
#include "base/error.h"

namespace {

// Frames read at a time.
constexpr uint64_t block_frames = 16384;

// Thrown by the hook installed around every call into the reading: a file
// that cannot be read ends its overview, not the program.
struct ReadFailure {};
[[noreturn]] void failing_hook(const char*) { throw ReadFailure{}; }

// Installs the hook for as long as it lives, then puts back the one before.
class HookScope {
  public:
    HookScope() : saved_(error_display_hook) { error_display_hook = failing_hook; }
    ~HookScope() { error_display_hook = saved_; }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

  private:
    ErrorDisplayHook saved_;
};

// Two neighbouring columns become one: frames_per_column doubles.
void merge_pairs(WaveOverview* o) {
    const uint32_t kept = (o->columns + 1) / 2;
    for (uint32_t c = 0; c < kept; c++) {
        const uint32_t a = 2 * c, b = std::min(2 * c + 1, o->columns - 1);
        o->minimum[c] = std::min(o->minimum[a], o->minimum[b]);
        o->maximum[c] = std::max(o->maximum[a], o->maximum[b]);
    }
    o->columns = kept;
    o->frames_per_column *= 2;
}

void add_frames(WaveOverview* o, const double* mono, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint64_t column = o->frames / o->frames_per_column;
        while (column >= waveform_columns) {
            merge_pairs(o);
            column = o->frames / o->frames_per_column;
        }
        const float v = static_cast<float>(mono[i]);
        if (column >= o->columns) {
            o->columns = static_cast<uint32_t>(column) + 1;
            o->minimum[column] = o->maximum[column] = v;
        } else {
            o->minimum[column] = std::min(o->minimum[column], v);
            o->maximum[column] = std::max(o->maximum[column], v);
        }
        o->frames++;
    }
}

}  // namespace

struct WaveformReader {
    VocodeSoundReader* sound = nullptr;
    WaveOverview overview{};
    std::vector<double> block;
};

WaveformReader* waveform_open(const char* path, uint64_t frames_per_column) {
    HookScope scope;
    uint32_t rate = 0;
    uint64_t frames = 0;
    VocodeSoundReader* sound = nullptr;
    try {
        sound = vocode_sound_reader_open(path, &rate, &frames);
    } catch (const ReadFailure&) {
        sound = nullptr;
    }
    if (!sound) return nullptr;
    auto* reader = new WaveformReader;
    reader->sound = sound;
    WaveOverview& o = reader->overview;
    o.rate = rate;
    o.expected_frames = frames;
    const uint64_t spread = std::max<uint64_t>(1, (frames + waveform_columns - 1) / waveform_columns);
    o.frames_per_column = frames_per_column ? frames_per_column : spread;
    return reader;
}

bool waveform_read(WaveformReader* reader, uint64_t frames) {
    WaveOverview& o = reader->overview;
    if (o.complete || o.failed) return false;
    HookScope scope;
    reader->block.resize(block_frames);
    try {
        for (uint64_t done = 0; done < frames;) {
            const size_t want = static_cast<size_t>(std::min(block_frames, frames - done));
            const size_t got = vocode_sound_reader_read(reader->sound, reader->block.data(), want);
            if (got == 0) {
                o.complete = true;
                break;
            }
            add_frames(&o, reader->block.data(), got);
            done += got;
        }
    } catch (const ReadFailure&) {
        o.failed = true;
    }
    if (o.complete || o.failed) {
        std::vector<double>().swap(reader->block);
        vocode_sound_reader_close(reader->sound);
        reader->sound = nullptr;
    }
    return !o.complete && !o.failed;
}

const WaveOverview* waveform_overview(const WaveformReader* reader) { return &reader->overview; }

void waveform_close(WaveformReader* reader) {
    if (!reader) return;
    vocode_sound_reader_close(reader->sound);
    delete reader;
}

uint32_t waveform_expected_columns(const WaveOverview* o) {
    if (o->complete || o->failed || o->expected_frames <= o->frames) return o->columns;
    const uint64_t expected = (o->expected_frames + o->frames_per_column - 1) / o->frames_per_column;
    return static_cast<uint32_t>(std::clamp<uint64_t>(expected, o->columns, waveform_columns));
}
