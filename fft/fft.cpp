#include "fft/fft.h"

#include <cmath>
#include <cstdlib>

#include "wave/error.h"

int32_t ilog2(int32_t v) {
    // Shifting the unsigned pattern always ends, even for a negative v.
    uint32_t rest = static_cast<uint32_t>(v);
    int32_t result = -1;
    while (rest != 0) {
        result++;
        rest >>= 1;
    }
    return result;
}

int32_t ipow(int32_t base, int32_t exp) {
    // Unsigned multiplication wraps without undefined behaviour.
    uint32_t result = 1;
    for (int32_t i = 0; i < exp; i++) result *= static_cast<uint32_t>(base);
    return static_cast<int32_t>(result);
}

int32_t bit_reverse(uint32_t v, int32_t bits) {
    uint32_t result = 0;
    for (int32_t i = 0; i < bits; i++) {
        result = (result << 1) | (v & 1u);
        v >>= 1;
    }
    return static_cast<int32_t>(result);
}

void fft_create_tables(double** cos_out, double** sin_out, int32_t** bitrev_out, int32_t n) {
    int32_t bits = ilog2(n);
    uint32_t count = static_cast<uint32_t>(n);
    // Each pointer is handed over as soon as it exists, so that a caller
    // releasing after a reported failure finds every table allocated so far.
    *cos_out = static_cast<double*>(checked_malloc(count * sizeof(double)));
    *sin_out = static_cast<double*>(checked_malloc(count * sizeof(double)));
    *bitrev_out = static_cast<int32_t*>(checked_malloc(count * sizeof(int32_t)));
    for (int32_t k = 0; k < n; k++) {
        double theta = (static_cast<double>(k) * FFT_TWO_PI) / static_cast<double>(n);
        (*cos_out)[k] = std::cos(theta);
        (*sin_out)[k] = std::sin(theta);
        (*bitrev_out)[k] = bit_reverse(static_cast<uint32_t>(k), bits);
    }
}

void fft_forward(Complex* x, int32_t n, double* cos_table, double* sin_table, int32_t* bitrev_table) {
    int32_t bits = ilog2(n);
    bool own = !cos_table || !sin_table || !bitrev_table;
    if (own) fft_create_tables(&cos_table, &sin_table, &bitrev_table, n);

    // Natural order in; each stage turns the upper element of a pair by its
    // block's factor before the sum and difference. The stages leave the
    // spectrum in bit-reversed order, which the pass below undoes.
    for (int32_t s = 0; s < bits; s++) {
        int32_t half = n >> (s + 1);
        int32_t shift = bits - 1 - s;
        for (int32_t block = 0; block < n; block += 2 * half) {
            for (int32_t j = block; j < block + half; j++) {
                int32_t a = j + half;
                int32_t t = bitrev_table[j >> shift];
                double c = cos_table[t];
                double sn = sin_table[t];
                // x[a] times the conjugate of c + i*sn.
                Complex p;
                p.re = x[a].re * c + x[a].im * sn;
                p.im = x[a].im * c - x[a].re * sn;
                x[a].re = x[j].re - p.re;
                x[a].im = x[j].im - p.im;
                x[j].re = x[j].re + p.re;
                x[j].im = x[j].im + p.im;
            }
        }
    }

    for (int32_t i = 0; i < n; i++) {
        int32_t r = bitrev_table[i];
        if (r > i) {
            Complex swap = x[i];
            x[i] = x[r];
            x[r] = swap;
        }
    }

    if (own) {
        std::free(cos_table);
        std::free(sin_table);
        std::free(bitrev_table);
    }
}

void fft_inverse(Complex* x, int32_t n, double* cos_table, double* sin_table, int32_t* bitrev_table) {
    bool own = !cos_table || !sin_table || !bitrev_table;
    if (own) fft_create_tables(&cos_table, &sin_table, &bitrev_table, n);

    // The conjugate kernel: the forward transform with the sine negated.
    for (int32_t k = 0; k < n; k++) sin_table[k] = -sin_table[k];
    fft_forward(x, n, cos_table, sin_table, bitrev_table);

    if (own) {
        std::free(cos_table);
        std::free(sin_table);
        std::free(bitrev_table);
    } else {
        // A sign flip is exact, so the caller gets its table back bit for bit.
        for (int32_t k = 0; k < n; k++) sin_table[k] = -sin_table[k];
    }
}

void fft_normalize(Complex* x, int32_t n) {
    double length = static_cast<double>(n);
    for (int32_t i = 0; i < n; i++) {
        x[i].re = x[i].re / length;
        x[i].im = x[i].im / length;
    }
}
