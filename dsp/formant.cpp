// SPDX-License-Identifier: MIT
#include "dsp/formant.h"

#include <cmath>

void vocode_formant_map(double semitones, uint32_t half, uint32_t* index, double* weight) {
    const double factor = std::exp2(-semitones / 12.0);
    for (uint32_t t = 0; t < half; t++) {
        double position = static_cast<double>(t) * factor;
        double whole = std::floor(position);
        // Past the top bin everything reads as silence: park the index there.
        if (whole >= static_cast<double>(half)) {
            index[t] = half;
            weight[t] = 0.0;
            continue;
        }
        index[t] = static_cast<uint32_t>(whole);
        weight[t] = position - whole;
    }
}

void vocode_formant_apply(const uint32_t* index, const double* weight, const double* magnitudes, double* shifted,
                          uint32_t half) {
    for (uint32_t t = 0; t < half; t++) {
        uint32_t i = index[t];
        double w = weight[t];
        double low = i < half ? magnitudes[i] : 0.0;
        double high = i + 1 < half ? magnitudes[i + 1] : 0.0;
        shifted[t] = (1.0 - w) * low + w * high;
    }
}
