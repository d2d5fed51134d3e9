// SPDX-License-Identifier: MIT
// One engine value back to a sample, as every output of the engines is made:
// the volume, then limited to -1 ... 1, times full scale, truncated toward
// zero to 32 bits and cut to 16. The order of these steps is kept for the
// exact output (truncation, not rounding: rounding would move about half the
// samples by one). Each value beyond -1 ... 1 adds one to *clipped, and *peak
// becomes the largest magnitude before the limit (a NaN neither clips nor
// counts). The vectorised kernels give these bytes too.
#pragma once
#include <cmath>
#include <cstdint>

inline int16_t vocode_value_to_sample(double value, double full_scale, double volume, uint64_t* clipped, double* peak) {
    double x = volume * value;
    const double magnitude = std::fabs(x);
    if (magnitude > *peak) *peak = magnitude;
    if (x < -1.0) {
        x = -1.0;
        ++*clipped;
    } else if (x > 1.0) {
        x = 1.0;
        ++*clipped;
    }
    return static_cast<int16_t>(static_cast<int32_t>(x * full_scale));
}
