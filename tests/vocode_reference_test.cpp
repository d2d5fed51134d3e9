// SPDX-License-Identifier: MIT
// The whole run against a plain reference vocoder written here with naive
// long-double DFTs: the same windows, bands, conversions and cross-fade, none
// of the engine's transforms. The two agree to within the rounding of the
// truncating conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "run/vocode.h"
#include "naive_dft.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

struct RunSetup {
    const char* name;
    uint32_t n, v;
    int32_t bands;
    int normalize;
    double volume;
    int bits;
    uint32_t mod_length, car_length;
};

void PrintTo(const RunSetup& run, std::ostream* os) { *os << run.name; }

std::vector<int16_t> reference_vocode(const RunSetup& s, const std::vector<int16_t>& mod,
                                      const std::vector<int16_t>& car) {
    const uint32_t n = s.n, v = s.v, h = n / 2;
    const double fs = s.bits == 8 ? 127.0 : 32767.0;
    const uint32_t g = n / (2 * static_cast<uint32_t>(s.bands));
    size_t mod_pos = 0, car_pos = 0;
    std::vector<int16_t> mod_win(n), car_win(n), prev(n), cur(n), out;

    auto fill = [&](uint32_t from) {
        for (uint32_t k = from; k < n; k++) {
            mod_win[k] = mod_pos < mod.size() ? mod[mod_pos] : 0;
            mod_pos++;
            car_win[k] = car[car_pos];
            car_pos = (car_pos + 1) % car.size();
        }
    };
    auto shape = [&](std::vector<int16_t>& dest) {
        std::vector<LongComplex> m(n), c(n);
        for (uint32_t k = 0; k < n; k++) {
            m[k] = {mod_win[k] / fs, 0.0L};
            c[k] = {car_win[k] / fs, 0.0L};
        }
        std::vector<LongComplex> M = naive_dft(m, -1), Z = naive_dft(c, -1);
        for (auto& z : Z) z = {z.re / n, z.im / n};
        std::vector<long double> mag(h + 1);
        mag[0] = M[0].re / n;
        for (uint32_t k = 1; k < h; k++) mag[k] = long_abs(M[k]) / h;
        std::vector<LongComplex> Y(n);
        for (int32_t b = 0; b < s.bands; b++) {
            uint32_t start = static_cast<uint32_t>(b) * g;
            uint32_t width = b == s.bands - 1 ? h - start : g;
            long double msum = 0, csum = 0;
            for (uint32_t t = start; t < start + width; t++) {
                msum += mag[t];
                csum += long_abs(Z[t]) + long_abs(Z[n - 1 - t]);
            }
            if (!s.normalize) csum = 1;
            if (csum == 0) csum = 0.0001L;
            for (uint32_t t = start; t < start + width; t++) {
                for (uint32_t i : {t, n - 1 - t}) Y[i] = {msum * Z[i].re / csum, msum * Z[i].im / csum};
            }
        }
        std::vector<LongComplex> y = naive_dft(Y, +1);
        for (uint32_t k = 0; k < n; k++) {
            long double x = s.volume * y[k].re;
            x = x < -1 ? -1 : x > 1 ? 1 : x;
            dest[k] = static_cast<int16_t>(static_cast<int32_t>(x * fs));
        }
    };

    fill(0);
    shape(prev);
    out.insert(out.end(), prev.begin(), prev.begin() + (n - v));
    for (uint32_t k = 0; k < v; k++) {
        mod_win[k] = mod_win[n - v + k];
        car_win[k] = car_win[n - v + k];
    }
    while (mod_pos < mod.size()) {
        fill(v);
        shape(cur);
        for (uint32_t k = 0; k < v; k++)
            cur[k] = static_cast<int16_t>(
                static_cast<int32_t>(cur[k] * (double(k) / v) + prev[n - v + k] * (double(v - k) / v)));
        out.insert(out.end(), cur.begin(), cur.begin() + (n - v));
        for (uint32_t k = 0; k < v; k++) {
            mod_win[k] = mod_win[n - v + k];
            car_win[k] = car_win[n - v + k];
        }
        std::swap(prev, cur);
    }
    out.insert(out.end(), prev.begin() + (n - v), prev.end());
    return out;
}

class VocodeReferenceTest : public ::testing::TestWithParam<RunSetup> {
  protected:
    void TearDown() override { vocode_release(); }
};

TEST_P(VocodeReferenceTest, MatchesAPlainReference) {
    const RunSetup& s = GetParam();
    test_install_throwing_hook();
    std::string mod_path = test_scratch_path("mod.wav"), car_path = test_scratch_path("car.wav"),
                out_path = test_scratch_path("out.wav");
    std::vector<int16_t> mod = fixture_voice(s.mod_length, s.bits, 7);
    std::vector<int16_t> car = fixture_saw(s.car_length, s.bits, 11);
    fixture_write_sound(mod_path, 1, s.bits, 8000, 1, mod);
    fixture_write_sound(car_path, 1, s.bits, 8000, 1, car);

    fixture_vocode(mod_path, car_path, out_path, {s.n, s.v, s.bands, s.volume, s.normalize});

    std::vector<int16_t> got = fixture_read_sound(out_path);
    std::vector<int16_t> want = reference_vocode(s, mod, car);
    ASSERT_EQ(got.size(), want.size());
    int worst = 0, loud = 0;
    for (size_t i = 0; i < got.size(); i++) {
        worst = std::max(worst, std::abs(got[i] - want[i]));
        loud = std::max(loud, std::abs(int(want[i])));
    }
    EXPECT_LE(worst, 2) << "largest difference in sample units";
    EXPECT_GT(loud, s.bits == 8 ? 10 : 1000) << "the case should produce a real signal";
}

INSTANTIATE_TEST_SUITE_P(Runs, VocodeReferenceTest,
                         ::testing::Values(RunSetup{"n64_v32_b5", 64, 32, 5, 1, 1.0, 16, 700, 97},
                                           RunSetup{"n64_v32_b5_plain", 64, 32, 5, 0, 0.3, 16, 700, 97},
                                           RunSetup{"n32_v10_b16_8bit_loud", 32, 10, 16, 1, 1.8, 8, 500, 13},
                                           RunSetup{"n128_v0_b3", 128, 0, 3, 1, 1.0, 16, 900, 301}),
                         [](const ::testing::TestParamInfo<RunSetup>& info) { return info.param.name; });

}  // namespace
