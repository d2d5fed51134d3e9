// SPDX-License-Identifier: MIT
#include "run/band_summary.h"

#include <algorithm>

namespace {

// Two neighbouring columns of equal weight become one; the columns halve.
void merge_pairs(VocodeBandSummary* s) {
    for (uint32_t c = 0; c < s->columns / 2; c++)
        for (uint32_t b = 0; b < s->bands; b++) s->level[c][b] = (s->level[2 * c][b] + s->level[2 * c + 1][b]) * 0.5f;
    s->columns /= 2;
    s->windows_per_column *= 2;
}

void add_window(VocodeBandSummary* s) {
    if (s->in_column == 0) {
        if (s->columns == VOCODE_SUMMARY_COLUMNS) merge_pairs(s);
        s->columns++;
        std::fill(s->sum, s->sum + VOCODE_SUMMARY_BANDS, 0.0);
    }
    s->in_column++;
    float* column = s->level[s->columns - 1];
    for (uint32_t b = 0; b < s->bands; b++) {
        s->sum[b] += s->window[b];
        column[b] = static_cast<float>(s->sum[b] / s->in_column);
    }
    s->windows++;
    if (s->in_column == s->windows_per_column) s->in_column = 0;
}

}  // namespace

void vocode_band_summary_start(VocodeBandSummary* s, uint32_t rate, uint32_t window_step) {
    s->rate = rate;
    s->window_step = window_step;
    s->bands = 0;
    s->columns = 0;
    s->windows_per_column = 1;
    s->windows = 0;
    s->in_column = 0;
}

void vocode_band_summary_add(void* context, uint32_t band, uint32_t band_count, double level) {
    auto* s = static_cast<VocodeBandSummary*>(context);
    const uint32_t count = std::min(band_count, VOCODE_SUMMARY_BANDS);
    if (band < count) s->window[band] = level;
    if (band + 1 != band_count) return;
    s->bands = count;
    add_window(s);
}
