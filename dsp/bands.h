// SPDX-License-Identifier: MIT
// Where the bands lie in a window's spectrum: the bins each band shapes, for
// linear or logarithmic spacing over a range of frequencies.
#pragma once
#include <cstdint>

// Bins start .. start + count - 1 of 0 .. n/2 - 1; bin t stands for the
// frequency t * rate / n.
struct VocodeBand {
    uint32_t start;
    uint32_t count;  // at least 1
};

// The band range's high limit in hertz: high_hz, or rate / 2 when high_hz is
// 0 (or not above 0) or above rate / 2.
double vocode_bands_high_hz(uint32_t rate, double high_hz);

// The bins of the range low_hz ... high_hz for a window of n samples (a power
// of two, >= 2) at `rate`: from the first bin at or above low_hz to the last
// at or below high_hz, within 0 .. n/2 - 1. high_hz of 0 or above rate / 2 is
// rate / 2. A range that holds no bin gets the one bin nearest its middle.
// The first bin is *first, the one after the last *end.
void vocode_bands_range(uint32_t n, uint32_t rate, double low_hz, double high_hz, uint32_t* first, uint32_t* end);

// Lays out band_count bands (>= 1) over the range's bins into out, which has
// room for band_count entries, and returns how many there are: band_count,
// or the number of bins in the range when that is smaller. The bands follow
// each other without gap, from the range's first bin to its last.
//   spacing linear (VOCODE_SPACING_LINEAR): every band is M / count bins wide
//     (M bins in the range), the last one takes the remainder; over the whole
//     spectrum this is band b at b * (n / (2 * B)).
//   spacing log (VOCODE_SPACING_LOG): band b starts at the first bin at or above
//     low * (high / low)^(b / B), but at least one bin above the start of
//     band b - 1; where the geometric edges lie closer than a bin (the lowest
//     bands of a short window) bands are one bin wide, from the bottom up,
//     until the geometric edges are far enough apart again. The last band
//     ends with the range.
// The edges use std::pow, whose results are the same for the same library
// on every x86-64 machine. A spacing that is none of these lays out nothing
// and returns 0 (the resolver refuses it before a run: params/resolve.h).
uint32_t vocode_bands_layout(uint32_t n, uint32_t rate, int32_t band_count, int32_t spacing, double low_hz,
                             double high_hz, VocodeBand* out);
