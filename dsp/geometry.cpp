// SPDX-License-Identifier: MIT
#include "dsp/geometry.h"

#include "dsp/shape.h"
#include "dsp/signal.h"
#include "fft/fft.h"

WindowGeometry vocode_window_geometry(uint32_t modulator_rate, int32_t window_ms, int32_t overlap_percent,
                                      int32_t band_count) {
    WindowGeometry g{};
    // All unsigned 32-bit: the product wraps modulo 2^32 before the division.
    uint32_t q = (modulator_rate * static_cast<uint32_t>(window_ms)) / 1000u;
    g.window_length = static_cast<uint32_t>(ipow(2, ilog2(static_cast<int32_t>(q))));
    if (g.window_length <= 1) g.window_length = 2;
    g.window_overlap = (g.window_length * static_cast<uint32_t>(overlap_percent)) / 100u;
    g.band_count = band_count;
    if (static_cast<uint32_t>(g.band_count) > g.window_length / 2)
        g.band_count = static_cast<int32_t>(g.window_length / 2);
    return g;
}

void vocode_signal_apply_geometry(VocodeSignal* state, int32_t window_ms, int32_t overlap_percent) {
    VocodeParams& params = state->params;
    WindowGeometry g = vocode_window_geometry(params.modulator_rate, window_ms, overlap_percent, params.band_count);
    params.window_length = g.window_length;
    params.window_overlap = g.window_overlap;
    // The filter bank has no window to limit its bands.
    if (params.engine != VOCODE_ENGINE_BANK) params.band_count = g.band_count;
}
