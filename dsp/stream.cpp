// SPDX-License-Identifier: MIT
#include "dsp/stream.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "dsp/signal.h"

void vocode_stream_start(VocodeStream* stream, VocodeSignal* state) {
    stream->state = state;
    stream->filled = 0;
    stream->given = 0;
    stream->started = 0;
    stream->prev = state->output_samples_a;
    stream->cur = state->output_samples_b;
    std::fill(std::begin(state->band_envelope), std::end(state->band_envelope), 0.0);
    // A held spectrum belongs to the stream that made it.
    state->window_index = 0;
    state->freeze_held = 0;
    state->clipped_samples = 0;
    state->clip_peak = 0.0;
}

uint32_t vocode_stream_latency(const VocodeStream* stream) { return stream->state->params.window_length - 1; }

const int16_t* vocode_stream_window(VocodeStream* stream) {
    VocodeSignal* s = stream->state;
    const uint32_t n = s->params.window_length;
    const uint32_t v = s->params.window_overlap;

    // The first window's samples are all new; a later one's are new from v on.
    vocode_signal_make_window(s, stream->started ? v : 0, stream->cur);
    if (stream->started) vocode_cross_fade(stream->cur, stream->prev + (n - v), v);
    for (uint32_t k = 0; k < v; k++) {
        s->modulator_samples[k] = s->modulator_samples[n - v + k];
        s->carrier_samples[k] = s->carrier_samples[n - v + k];
    }
    std::swap(stream->prev, stream->cur);
    stream->started = 1;
    stream->filled = v;
    stream->given = 0;
    return stream->prev;
}

const int16_t* vocode_stream_tail(const VocodeStream* stream) {
    const VocodeParams& params = stream->state->params;
    return stream->prev + (params.window_length - params.window_overlap);
}

namespace {

// The next `count` output samples before the window buffers fill: the last
// window's finished samples not yet given out, or silence before the first
// window. There are always enough: n - 1 - filled of them remain.
void give(VocodeStream* stream, int16_t* out, uint32_t count) {
    if (!stream->started) {
        std::fill(out, out + count, int16_t{0});
        return;
    }
    std::memcpy(out, stream->prev + stream->given, count * sizeof(int16_t));
    stream->given += count;
}

}  // namespace

void vocode_stream_process(VocodeStream* stream, const int16_t* modulator, const int16_t* carrier, int16_t* out,
                           uint32_t count) {
    VocodeSignal* s = stream->state;
    const uint32_t n = s->params.window_length;
    while (count != 0) {
        uint32_t k = std::min(count, n - stream->filled);
        std::memcpy(s->modulator_samples + stream->filled, modulator, k * sizeof(int16_t));
        std::memcpy(s->carrier_samples + stream->filled, carrier, k * sizeof(int16_t));
        stream->filled += k;
        if (stream->filled < n) {
            give(stream, out, k);
        } else {
            // The sample that fills the window is answered by the window's first.
            give(stream, out, k - 1);
            vocode_stream_window(stream);
            give(stream, out + (k - 1), 1);
        }
        modulator += k;
        carrier += k;
        out += k;
        count -= k;
    }
}

void vocode_stream_finish(VocodeStream* stream, int16_t* out) {
    const uint32_t n = stream->state->params.window_length;
    give(stream, out, n - stream->given);
}
