// Per-window spectral band shaping: the carrier's spectrum scaled band by band
// by the modulator's spectrum values.
#pragma once
#include <cstdint>

#include "fft/fft.h"

// The engine's parameters; the front end fills them before a run.
struct VocodeParams {
    const char* modulator_path;  // owned by the caller
    const char* carrier_path;
    const char* output_path;     // created or overwritten
    uint32_t window_length;      // n: a power of two, >= 2
    uint32_t window_overlap;     // v: 0 <= v <= n/2 (the engine needs v < n)
    int32_t band_count;          // B: 1 <= B <= n/2
    double volume;               // output gain before clipping, 1.0 = unity
    int normalize;               // nonzero: divide each band by the carrier's band magnitudes
    uint32_t modulator_rate;     // written by vocode_open_files
};

// The parameters and the transform tables of vocode_default_state.
extern VocodeParams& vocode_params;
// The run's transform tables for length n; all null outside a run.
extern FftTables& fft_tables;

// One window: modulator_real holds n modulator samples (as doubles),
// carrier_spectrum n carrier samples with zero imaginary parts. On return
// output_spectrum holds the unscaled inverse transform of the shaped spectrum;
// both inputs are consumed (they hold spectra). Reads n, B, normalize and
// fft_tables from the engine state; allocates nothing itself (the transforms
// build what they keep for n on the first window).
void vocode_shape_window(double* modulator_real, Complex* carrier_spectrum, Complex* output_spectrum);
