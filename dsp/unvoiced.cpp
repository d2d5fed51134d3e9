#include "dsp/unvoiced.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double coefficient(double ms, uint32_t rate) {
    return 1.0 - std::exp(-1000.0 / (ms * static_cast<double>(rate)));
}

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
    // Values this small only decay further: they are made exact zeros.
    if (std::fabs(d->s1) < 1e-30) d->s1 = 0.0;
    if (std::fabs(d->s2) < 1e-30) d->s2 = 0.0;
    if (d->high_energy < 1e-30) d->high_energy = 0.0;
    if (d->energy < 1e-30) d->energy = 0.0;
    const double ratio = d->energy >= VOCODE_UNVOICED_FLOOR ? d->high_energy / d->energy : 0.0;
    const double decision = std::clamp((ratio - d->threshold) / VOCODE_UNVOICED_RAMP + 0.5, 0.0, 1.0);
    d->weight += d->smooth * (decision - d->weight);
    if (d->weight < 1e-30) d->weight = 0.0;
    return d->weight;
}

void vocode_unvoiced_detect(VocodeUnvoiced* d, const int16_t* modulator, double full_scale, double* weight,
                            uint32_t count) {
    for (uint32_t k = 0; k < count; k++) weight[k] = vocode_unvoiced_step(d, static_cast<double>(modulator[k]) / full_scale);
}

void vocode_unvoiced_mix(VocodeUnvoiced* d, const int16_t* modulator, double full_scale, double percent,
                         double* carrier, uint32_t count) {
    if (!(percent > 0.0)) return;
    const double share = percent / 100.0;
    for (uint32_t k = 0; k < count; k++) {
        const double w = share * vocode_unvoiced_step(d, static_cast<double>(modulator[k]) / full_scale);
        // The noise advances at every sample, so that its samples do not
        // depend on where the modulator was unvoiced.
        const double noise = vocode_noise_next(&d->noise);
        carrier[k] = (1.0 - w) * carrier[k] + w * noise;
    }
}
