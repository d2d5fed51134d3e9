// SPDX-License-Identifier: MIT
// High-frequency pass-through: the modulator above a frequency, high-passed,
// mixed into the output, so that the sibilants' top (above what the bands
// make of them) comes through as it was spoken. A time-domain stage: either
// engine adds it to its output before the volume and the clipping.
//
// The filter: a 4th-order Butterworth high-pass at `hz`, two second-order
// sections made by the bilinear transform with pre-warping (K = tan(pi hz /
// rate); section k's Q = 1 / (2 cos((2k + 1) pi / 8)), 0.541 and 1.307),
// each b0 (1 - 2 z^-1 + z^-2) / (1 + a1 z^-1 + a2 z^-2), run one after the
// other in transposed direct form II. At or above 0.49 of the rate nothing
// passes (the stage gives zeros). States below 1e-30 become 0 at the end of
// each call. Plain double arithmetic in a fixed order;
// the output of a sample does not depend on how the input is cut into blocks.
#pragma once
#include <cstdint>

struct VocodeHiThruSection {
    double b0, a1, a2;
    double s1, s2;
};

struct VocodeHiThru {
    VocodeHiThruSection sections[2];
    int passes;  // 0: the frequency is at or above 0.49 of the rate, nothing passes
};

// Designs the filter for `hz` at `rate`, keeping its state (the plugin calls
// it when the frequency changes). Allocates nothing.
void vocode_hi_thru_design(VocodeHiThru* filter, uint32_t rate, double hz);
// Clears the state, as for a new run.
void vocode_hi_thru_reset(VocodeHiThru* filter);

// The high-passed modulator of `count` samples (each sample / full_scale) into out.
void vocode_hi_thru_filter(VocodeHiThru* filter, const int16_t* modulator, double full_scale, double* out,
                           uint32_t count);
// Adds percent / 100 of the high-passed modulator to out[0 .. count-1] (the
// same instants); the filter runs at any percentage, so that its state is
// the same whenever the share changes.
void vocode_hi_thru_add(VocodeHiThru* filter, const int16_t* modulator, double full_scale, double percent, double* out,
                        uint32_t count);
