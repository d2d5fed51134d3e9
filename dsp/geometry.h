// SPDX-License-Identifier: MIT
// Window geometry of a run, derived from the modulator's rate and the user's
// window length, overlap and band count.
#pragma once
#include <cstdint>

struct WindowGeometry {
    uint32_t window_length;   // a power of two, >= 2
    uint32_t window_overlap;  // (window_length * overlap_percent) / 100
    int32_t band_count;       // the user's band count, at most window_length / 2
};

// q = (rate * window_ms) / 1000 in unsigned 32-bit arithmetic (the product
// wraps modulo 2^32); the window is the largest power of two not above q, and
// 2 at the least.
WindowGeometry vocode_window_geometry(uint32_t modulator_rate, int32_t window_ms, int32_t overlap_percent,
                                      int32_t band_count);

struct VocodeSignal;

// Writes the geometry for the signal's params.modulator_rate into its params
// (window_length, window_overlap, band_count limited to window_length / 2).
void vocode_signal_apply_geometry(VocodeSignal* signal, int32_t window_ms, int32_t overlap_percent);
