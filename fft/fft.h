// SPDX-License-Identifier: MIT
// Radix-2 complex FFT over one power-of-two length, with shared tables.
#pragma once
#include <cstdint>

// A complex sample: real part, then imaginary part, nothing between or after,
// so an array of 2*m doubles can be used as m Complex values.
struct Complex {
    double re;
    double im;
};
static_assert(sizeof(Complex) == 2 * sizeof(double), "Complex must be two packed doubles");

// The three tables for one length n; each has n entries.
// cos_table[k] = cos(theta_k), sin_table[k] = +sin(theta_k),
// bitrev_table[k] = bit_reverse(k, ilog2(n)), theta_k = (k * 2pi) / n.
struct FftTables {
    double* cos_table;
    double* sin_table;
    int32_t* bitrev_table;
};

// The double used for 2pi by every table and by the real-signal split. It is
// not the double nearest 2pi (6.283185307179586) but 22 units in the last
// place below it; every pinned output was made with it, so it stays as it is
// for the exact output.
inline constexpr double FFT_TWO_PI = 6.283185307179567;

// Floor of log2 v for v >= 0; -1 for 0. (A negative v counts as its unsigned
// bit pattern and gives 31.)
int32_t ilog2(int32_t v);
// base to the power exp in wrapping 32-bit arithmetic; 1 when exp <= 0.
int32_t ipow(int32_t base, int32_t exp);
// The low `bits` bits of v in reverse order; 0 when bits <= 0.
int32_t bit_reverse(uint32_t v, int32_t bits);

// Allocates (through checked_malloc) and fills the three tables for length n.
// The caller owns the arrays and releases each with free(). Whatever the
// out-parameters held before is overwritten, not released.
void fft_create_tables(double** cos_out, double** sin_out, int32_t** bitrev_out, int32_t n);

// In-place unscaled forward transform (kernel e^(-2 pi i jk/n)), natural order.
// n is a power of two >= 1. The tables are a set built for n, or if any of
// them is null the call builds and releases its own set (non-null arguments
// are then neither read nor changed). The vector form of the transform keeps
// a work array of n Complex (checked_malloc) for the largest length so far;
// with tables supplied, a call of a length not above it allocates nothing.
void fft_forward(Complex* x, int32_t n, double* cos_table, double* sin_table, int32_t* bitrev_table);

// In-place unscaled inverse transform (kernel e^(+2 pi i jk/n)). Same table
// and work-array rules as fft_forward; the caller's tables are only read.
void fft_inverse(Complex* x, int32_t n, double* cos_table, double* sin_table, int32_t* bitrev_table);

// Releases the transforms' work array; the next call that needs one builds it
// afresh. May be called any number of times.
void fft_scratch_release();

// A work array of the vector transform: `length` Complex (checked_malloc),
// grown to the largest length asked of it. All zero is an empty one. Owners
// that use the transforms at the same time as others (in other threads, say)
// keep one each and pass it to the calls below.
struct FftWork {
    Complex* array;
    int32_t length;
};

// The one fft_forward and fft_inverse use; fft_scratch_release releases it.
FftWork* fft_shared_work();
// fft_forward and fft_inverse with `work` as their work array.
void fft_forward_with(FftWork* work, Complex* x, int32_t n, double* cos_table, double* sin_table,
                      int32_t* bitrev_table);
void fft_inverse_with(FftWork* work, Complex* x, int32_t n, double* cos_table, double* sin_table,
                      int32_t* bitrev_table);
// Releases the array and empties the record; may be called any number of times.
void fft_work_release(FftWork* work);

// Divides both parts of each of the n elements by double(n); nothing for n <= 0.
void fft_normalize(Complex* x, int32_t n);
