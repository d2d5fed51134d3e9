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

inline double run_filter(VocodeHiThru* f, double x) {
    if (!f->passes) return 0.0;
    double y = run_section(&f->sections[1], run_section(&f->sections[0], x));
    // Values this small only decay further: they are made exact zeros.
    for (VocodeHiThruSection& s : f->sections) {
        if (std::fabs(s.s1) < 1e-30) s.s1 = 0.0;
        if (std::fabs(s.s2) < 1e-30) s.s2 = 0.0;
    }
    return y;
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

void vocode_hi_thru_filter(VocodeHiThru* f, const int16_t* modulator, double full_scale, double* out,
                           uint32_t count) {
    for (uint32_t k = 0; k < count; k++) out[k] = run_filter(f, static_cast<double>(modulator[k]) / full_scale);
}

void vocode_hi_thru_add(VocodeHiThru* f, const int16_t* modulator, double full_scale, double percent, double* out,
                        uint32_t count) {
    const double share = percent / 100.0;
    for (uint32_t k = 0; k < count; k++) {
        const double y = run_filter(f, static_cast<double>(modulator[k]) / full_scale);
        if (percent > 0.0) out[k] += share * y;
    }
}
