// SPDX-License-Identifier: MIT
#include "dsp/bands.h"

#include <cmath>

#include "dsp/options.h"

namespace {

// The bin at or above hz: ceil(hz * n / rate), within 0 .. limit.
uint32_t bin_at_or_above(double hz, uint32_t n, uint32_t rate, uint32_t limit) {
    double bin = std::ceil(hz * static_cast<double>(n) / static_cast<double>(rate));
    if (!(bin > 0)) return 0;
    return bin >= static_cast<double>(limit) ? limit : static_cast<uint32_t>(bin);
}

// Band b at first + b * (M / bands) for M bins in the range, the last one
// to the range's end.
uint32_t layout_linear(uint32_t first, uint32_t end, uint32_t bands, VocodeBand* out) {
    const uint32_t width = (end - first) / bands;
    for (uint32_t b = 0; b < bands; b++) {
        out[b].start = first + b * width;
        out[b].count = b + 1 < bands ? width : end - out[b].start;
    }
    return bands;
}

// Bands at geometric edges between the range's limits, at least one bin wide.
uint32_t layout_log(uint32_t n, uint32_t rate, uint32_t first, uint32_t end, uint32_t bands, double low_hz,
                    double high_hz, VocodeBand* out) {
    // The geometric edges run between the range's own limits; a low limit
    // of 0 or less has no logarithm, so the first bin above 0 stands for it.
    high_hz = vocode_bands_high_hz(rate, high_hz);
    if (!(low_hz > 0)) low_hz = static_cast<double>(rate) / static_cast<double>(n);
    const double ratio = high_hz / low_hz;
    uint32_t start = first;
    for (uint32_t b = 0; b < bands; b++) {
        out[b].start = start;
        uint32_t next = end;
        if (b + 1 < bands) {
            double edge = low_hz * std::pow(ratio, static_cast<double>(b + 1) / static_cast<double>(bands));
            next = bin_at_or_above(edge, n, rate, end);
            if (next <= start) next = start + 1;
        }
        // A band that reaches the end of the range is the last one.
        if (next >= end) {
            out[b].count = end - start;
            return b + 1;
        }
        out[b].count = next - start;
        start = next;
    }
    return bands;  // not reached: the last band always reaches the end
}

}  // namespace

double vocode_bands_high_hz(uint32_t rate, double high_hz) {
    const double nyquist = static_cast<double>(rate) / 2.0;
    return !(high_hz > 0) || high_hz > nyquist ? nyquist : high_hz;
}

void vocode_bands_range(uint32_t n, uint32_t rate, double low_hz, double high_hz, uint32_t* first, uint32_t* end) {
    const uint32_t half = n / 2;
    high_hz = vocode_bands_high_hz(rate, high_hz);
    const double scale = static_cast<double>(n) / static_cast<double>(rate);
    uint32_t from = bin_at_or_above(low_hz, n, rate, half);
    // The last bin at or below high_hz, plus one.
    double after = std::floor(high_hz * scale) + 1.0;
    uint32_t to = after >= static_cast<double>(half) ? half : static_cast<uint32_t>(after);
    if (to <= from) {
        double middle = std::floor((low_hz + high_hz) / 2.0 * scale + 0.5);
        from = middle >= static_cast<double>(half - 1) ? half - 1 : static_cast<uint32_t>(middle);
        to = from + 1;
    }
    *first = from;
    *end = to;
}

uint32_t vocode_bands_layout(uint32_t n, uint32_t rate, int32_t band_count, int32_t spacing, double low_hz,
                             double high_hz, VocodeBand* out) {
    uint32_t first, end;
    vocode_bands_range(n, rate, low_hz, high_hz, &first, &end);
    const uint32_t bins = end - first;
    uint32_t bands = band_count < 1 ? 1u : static_cast<uint32_t>(band_count);
    if (bands > bins) bands = bins;

    switch (static_cast<VocodeSpacing>(spacing)) {
        case VOCODE_SPACING_LINEAR:
            return layout_linear(first, end, bands, out);
        case VOCODE_SPACING_LOG:
            return layout_log(n, rate, first, end, bands, low_hz, high_hz, out);
    }
    return 0;  // no such layout
}
