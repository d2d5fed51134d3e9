// SPDX-License-Identifier: MIT
// Amplitude spectrum of a real signal through one half-length complex FFT.
#pragma once
#include <cstdint>

#include "fft/fft.h"

// x: n doubles, n a power of two >= 2; h = n/2. On return:
//   x[0]        = X[0] / n       (signed: the mean)
//   x[1 .. h-1] = |X[k]| / h     (single-sided amplitudes)
//   x[h]        = X[h] / n       (signed: the alternating mean)
//   x[h+1 .. n-1] unchanged.
// What depends only on n (the half-length transform tables, the split's
// cosines and sines and n doubles of scratch) is built through checked_malloc
// on the first call for a length and kept for further calls of that length;
// a call with another length rebuilds it.
void fft_real_magnitude(double* x, int32_t n);

// Releases what fft_real_magnitude keeps; the next call builds it afresh.
// May be called any number of times.
void fft_real_release();

// What fft_real_magnitude keeps for one length, as a record of its own for
// owners that transform at the same time as others. All zero is an empty one.
struct FftRealCache {
    int32_t length;  // the length the set is for; 0 while it is incomplete
    FftTables half_tables;
    double* split_cos;
    double* split_sin;
    Complex* scratch;
};

// fft_real_magnitude with `cache` for what it keeps and `work` as the
// half-length transform's work array.
void fft_real_magnitude_with(FftRealCache* cache, FftWork* work, double* x, int32_t n);
// Releases what the cache holds and empties it; may be called any number of times.
void fft_real_cache_release(FftRealCache* cache);
