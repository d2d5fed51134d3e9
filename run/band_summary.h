// SPDX-License-Identifier: MIT
// What the bands did over a run, for the window's band display: the
// modulator's band levels that the shaping measured (dsp/signal.h's band
// hook), averaged over stretches of windows into a record of fixed size, so
// that an hour-long run takes no more memory than a short one.
//
// The record starts with one window a column. When a window would need a
// column past the last one, neighbouring columns are merged in pairs and each
// column then stands for twice as many windows; so a run of W windows ends
// with ceil(W / w) columns, w the least power of two for which that is at
// most VOCODE_SUMMARY_COLUMNS. Each level is the mean of its windows' levels
// (the last column's over the windows it holds so far).
#pragma once
#include <cstdint>

inline constexpr uint32_t VOCODE_SUMMARY_COLUMNS = 2048;
// The most bands a run has (the parameter table's largest band count).
inline constexpr uint32_t VOCODE_SUMMARY_BANDS = 64;

struct VocodeBandSummary {
    uint32_t rate;                // the modulator's rate
    uint32_t window_step;         // samples of output a window adds (n - v)
    uint32_t bands;               // bands a window has (0 before the first window)
    uint32_t columns;             // columns that hold levels
    uint32_t windows_per_column;  // a power of two
    uint64_t windows;             // windows shaped so far
    // level[c][b]: band b's mean level over column c's windows.
    float level[VOCODE_SUMMARY_COLUMNS][VOCODE_SUMMARY_BANDS];
    // The column being filled: its windows so far and their sums; the window
    // being handed over.
    uint32_t in_column;
    double sum[VOCODE_SUMMARY_BANDS];
    double window[VOCODE_SUMMARY_BANDS];
};

// Empties the record for a run of that rate and window step.
void vocode_band_summary_start(VocodeBandSummary* summary, uint32_t rate, uint32_t window_step);
// The band hook (dsp/signal.h): `context` is the record. A window's last band
// completes it. Bands past VOCODE_SUMMARY_BANDS are left out.
void vocode_band_summary_add(void* context, uint32_t band, uint32_t band_count, double level);
