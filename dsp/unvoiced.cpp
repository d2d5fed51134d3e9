// SPDX-License-Identifier: MIT
#include "dsp/unvoiced.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double coefficient(double ms, uint32_t rate) { return 1.0 - std::exp(-1000.0 / (ms * static_cast<double>(rate))); }

}  // namespace

void vocode_unvoiced_design(VocodeUnvoiced* d, uint32_t rate, double sensitivity) {
    const double fs = static_cast<double>(rate);
    const double split = std::min(VOCODE_UNVOICED_SPLIT_HZ, 0.45 * fs);
    // Butterworth: Q = 1 / sqrt(2).
    const double k = std::tan(std::numbers::pi * split / fs);
    const double kq = k * std::numbers::sqrt2;
    const double norm = 1.0 / (1.0 + kq + k * k);
    d->b0 = norm;
    d->a1 = 2.0 * (k * k - 1.0) * norm;
    d->a2 = (1.0 - kq + k * k) * norm;
    d->frame = coefficient(VOCODE_UNVOICED_FRAME_MS, rate);
    d->smooth = coefficient(VOCODE_UNVOICED_SMOOTH_MS, rate);
    const double s = std::clamp(sensitivity, 0.0, 100.0);
    d->threshold = 0.9 - 0.8 * s / 100.0;
}

void vocode_unvoiced_reset(VocodeUnvoiced* d) {
    d->s1 = d->s2 = 0.0;
    d->high_energy = d->energy = 0.0;
    d->weight = 0.0;
    d->noise = vocode_noise_start(VOCODE_UNVOICED_NOISE_STREAM);
}

double vocode_unvoiced_step(VocodeUnvoiced* d, double x) {
    // Transposed direct form II of the high-pass.
    const double bx = d->b0 * x;
    const double h = bx + d->s1;
    d->s1 = d->s2 - 2.0 * bx - d->a1 * h;
    d->s2 = bx - d->a2 * h;
    d->high_energy += d->frame * (h * h - d->high_energy);
    d->energy += d->frame * (x * x - d->energy);
    const double ratio = d->energy >= VOCODE_UNVOICED_FLOOR ? d->high_energy / d->energy : 0.0;
    const double decision = std::clamp((ratio - d->threshold) / VOCODE_UNVOICED_RAMP + 0.5, 0.0, 1.0);
    d->weight += d->smooth * (decision - d->weight);
    return d->weight;
}

namespace {

// After each call: values this small only decay further (into subnormal
// numbers, which are slow); they are made exact zeros.
void settle(VocodeUnvoiced* d) {
    for (double* v : {&d->s1, &d->s2, &d->high_energy, &d->energy, &d->weight})
        if (std::fabs(*v) < 1e-30) *v = 0.0;
}

}  // namespace

void vocode_unvoiced_detect(VocodeUnvoiced* d, const int16_t* modulator, double full_scale, double* weight,
                            uint32_t count) {
    for (uint32_t k = 0; k < count; k++)
        weight[k] = vocode_unvoiced_step(d, static_cast<double>(modulator[k]) / full_scale);
    settle(d);
}

void vocode_unvoiced_mix(VocodeUnvoiced* d, const int16_t* modulator, double full_scale, double percent,
                         double* carrier, uint32_t count) {
    if (!(percent > 0.0)) return;
    const double share = percent / 100.0;
    // The state in a local copy: the carrier may not alias it then.
    VocodeUnvoiced local = *d;
    for (uint32_t k = 0; k < count; k++) {
        const double w = share * vocode_unvoiced_step(&local, static_cast<double>(modulator[k]) / full_scale);
        // The noise advances at every sample, so that its samples do not
        // depend on where the modulator was unvoiced.
        const double noise = vocode_noise_next(&local.noise);
        carrier[k] = (1.0 - w) * carrier[k] + w * noise;
    }
    *d = local;
    settle(d);
}
