#include "engine/shape.h"

#include <cmath>

#include "fft/fft_real.h"

VocodeParams vocode_params = {};
FftTables fft_tables = {};

namespace {

double shape_magnitude(const Complex& z) { return std::sqrt(z.re * z.re + z.im * z.im); }

}  // namespace

void vocode_shape_window(double* modulator_real, Complex* carrier_spectrum, Complex* output_spectrum) {
    uint32_t n = vocode_params.window_length;
    int32_t length = static_cast<int32_t>(n);
    uint32_t bands = static_cast<uint32_t>(vocode_params.band_count);

    fft_real_magnitude(modulator_real, length);
    fft_forward(carrier_spectrum, length, fft_tables.cos_table, fft_tables.sin_table, fft_tables.bitrev_table);
    fft_normalize(carrier_spectrum, length);

    // Bands cover bins 0 .. n/2-1; the last one takes the remainder. Bin t
    // and its mirror n-1-t always share a factor, so all n bins are written.
    uint32_t width = n / (2 * bands);
    for (uint32_t b = 0; b < bands; b++) {
        uint32_t start = b * width;
        uint32_t count = b + 1 < bands ? width : n / 2 - width * (bands - 1);

        double msum = 0.0;
        double csum = 0.0;
        for (uint32_t t = start; t < start + count; t++) {
            uint32_t m = n - 1 - t;
            if (vocode_params.normalize)
                csum += shape_magnitude(carrier_spectrum[t]) + shape_magnitude(carrier_spectrum[m]);
            msum += modulator_real[t];
        }
        if (!vocode_params.normalize) csum = 1.0;
        // Only a silent carrier band (normalize on) sums to zero; its bins are
        // zero, so any nonzero divisor gives the band's zero output.
        if (csum == 0.0) csum = 0.0001;

        for (uint32_t t = start; t < start + count; t++) {
            uint32_t m = n - 1 - t;
            output_spectrum[t].re = (msum * carrier_spectrum[t].re) / csum;
            output_spectrum[t].im = (msum * carrier_spectrum[t].im) / csum;
            output_spectrum[m].re = (msum * carrier_spectrum[m].re) / csum;
            output_spectrum[m].im = (msum * carrier_spectrum[m].im) / csum;
        }
    }

    fft_inverse(output_spectrum, length, fft_tables.cos_table, fft_tables.sin_table, fft_tables.bitrev_table);
}
