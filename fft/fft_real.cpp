#include "fft/fft_real.h"

#include <cmath>
#include <cstdlib>

#include "fft/fft.h"
#include "wave/error.h"

void fft_real_magnitude(double* x, int32_t n) {
    int32_t h = n / 2;

    // The even samples become the real parts, the odd ones the imaginary parts.
    Complex* z = static_cast<Complex*>(checked_malloc(static_cast<uint32_t>(n) * sizeof(double)));
    for (int32_t m = 0; m < h; m++) {
        z[m].re = x[2 * m];
        z[m].im = x[2 * m + 1];
    }
    fft_forward(z, h, nullptr, nullptr, nullptr);

    x[0] = (z[0].re + z[0].im) / static_cast<double>(n);
    for (int32_t k = 1; k < h; k++) {
        double theta = (static_cast<double>(k) * FFT_TWO_PI) / static_cast<double>(n);
        double c = std::cos(theta);
        double sn = std::sin(theta);
        Complex a = z[k];
        Complex b = z[h - k];
        // (a + conj b) / 2 is the even samples' spectrum; (a - conj b) / 2i,
        // the odd samples' spectrum, enters turned by e^(-i theta).
        double p = (a.im + b.im) * 0.5;
        double q = (a.re - b.re) * 0.5;
        double re = (a.re + b.re) * 0.5 + c * p - sn * q;
        double im = (a.im - b.im) * 0.5 - sn * p - c * q;
        re = re / static_cast<double>(h);
        im = im / static_cast<double>(h);
        x[k] = std::sqrt(re * re + im * im);
    }
    x[h] = (z[0].re - z[0].im) / static_cast<double>(n);

    std::free(z);
}
