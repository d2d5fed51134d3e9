// Amplitude spectrum of a real signal through one half-length complex FFT.
#pragma once
#include <cstdint>

// x: n doubles, n a power of two >= 2; h = n/2. On return:
//   x[0]        = X[0] / n       (signed: the mean)
//   x[1 .. h-1] = |X[k]| / h     (single-sided amplitudes)
//   x[h]        = X[h] / n       (signed: the alternating mean)
//   x[h+1 .. n-1] unchanged.
// Takes n doubles of scratch for the call (checked_malloc) and frees it.
void fft_real_magnitude(double* x, int32_t n);
