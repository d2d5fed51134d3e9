// SPDX-License-Identifier: MIT
#include "dsp/hi_thru.h"

#include <cmath>
#include <numbers>

namespace {

inline double run_section(VocodeHiThruSection* s, double x) {
    const double bx = s->b0 * x;
    const double y = bx + s->s1;
    s->s1 = s->s2 - 2.0 * bx - s->a1 * y;
    s->s2 = bx - s->a2 * y;
    return y;
}

// The filter over a range with its state in locals (the output may not
// alias it then): stores y (mode 0), adds share * y (1), or only runs (2).
template <int mode>
void run_range(VocodeHiThru* f, const int16_t* modulator, double full_scale, double share, double* out,
               uint32_t count) {
    VocodeHiThruSection a = f->sections[0], b = f->sections[1];
    for (uint32_t k = 0; k < count; k++) {
        const double y = run_section(&b, run_section(&a, static_cast<double>(modulator[k]) / full_scale));
        if (mode == 0) out[k] = y;
        if (mode == 1) out[k] += share * y;
    }
    f->sections[0] = a;
    f->sections[1] = b;
}

// After each call: states this small only decay further (into subnormal
// numbers, which are slow); they are made exact zeros.
void settle(VocodeHiThru* f) {
    for (VocodeHiThruSection& s : f->sections) {
        if (std::fabs(s.s1) < 1e-30) s.s1 = 0.0;
        if (std::fabs(s.s2) < 1e-30) s.s2 = 0.0;
    }
}

}  // namespace

void vocode_hi_thru_design(VocodeHiThru* f, uint32_t rate, double hz) {
    const double fs = static_cast<double>(rate);
    f->passes = hz > 0.0 && hz < 0.49 * fs;
    if (!f->passes) return;
    const double k = std::tan(std::numbers::pi * hz / fs);
    for (int i = 0; i < 2; i++) {
        const double q = 1.0 / (2.0 * std::cos(static_cast<double>(2 * i + 1) * std::numbers::pi / 8.0));
        const double kq = k / q;
        const double norm = 1.0 / (1.0 + kq + k * k);
        VocodeHiThruSection& s = f->sections[i];
        s.b0 = norm;
        s.a1 = 2.0 * (k * k - 1.0) * norm;
        s.a2 = (1.0 - kq + k * k) * norm;
    }
}

void vocode_hi_thru_reset(VocodeHiThru* f) {
    for (VocodeHiThruSection& s : f->sections) s.s1 = s.s2 = 0.0;
}

void vocode_hi_thru_filter(VocodeHiThru* f, const int16_t* modulator, double full_scale, double* out, uint32_t count) {
    if (!f->passes) {
        for (uint32_t k = 0; k < count; k++) out[k] = 0.0;
        return;
    }
    run_range<0>(f, modulator, full_scale, 0.0, out, count);
    settle(f);
}

void vocode_hi_thru_add(VocodeHiThru* f, const int16_t* modulator, double full_scale, double percent, double* out,
                        uint32_t count) {
    if (!f->passes) return;
    if (percent > 0.0)
        run_range<1>(f, modulator, full_scale, percent / 100.0, out, count);
    else
        run_range<2>(f, modulator, full_scale, 0.0, out, count);
    settle(f);
}
