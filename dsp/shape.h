// Per-window spectral band shaping: the carrier's spectrum scaled band by band
// by the modulator's spectrum values.
#pragma once
#include <cstdint>

#include "dsp/options.h"
#include "fft/fft.h"

// The engine's parameters; the front end fills them before a run.
struct VocodeParams {
    // The files of a run (run/vocode.h opens them); the signal path never reads these.
    const char* modulator_path;  // owned by the caller
    const char* carrier_path;
    const char* output_path;     // created or overwritten
    uint32_t window_length;      // n: a power of two, >= 2
    uint32_t window_overlap;     // v: 0 <= v <= n/2 (the engine needs v < n)
    int32_t band_count;          // B: 1 <= B <= n/2
    double volume;               // output gain before clipping, 1.0 = unity
    int normalize;               // nonzero: divide each band by the carrier's band magnitudes
    uint32_t modulator_rate;     // written by vocode_open_files (run/vocode.h)
    // The sound options (dsp/sound.h), all neutral at 0: the plain run.
    int32_t band_spacing;        // VOCODE_SPACING_LINEAR or VOCODE_SPACING_LOG
    double low_hz;               // the lowest frequency the bands cover
    double high_hz;              // the highest; 0 or above half the rate: half the rate
    int32_t noise_percent;       // 0 ... 100: the noise's share of the carrier
    int32_t dry_percent;         // 0 ... 100: the modulator's share of the output
    double formant_shift;        // semitones; positive moves the formants up
    int32_t carrier_synth;       // VOCODE_CARRIER_FILE (carrier_path) or a built-in carrier
    int32_t pitch_count;         // the built-in carrier's notes: 1 ... VOCODE_MAX_NOTES
    double pitch_hz[VOCODE_MAX_NOTES];
    // A stereo output (run/stereo.h), neutral at 0: mono.
    int32_t stereo;              // nonzero: stereo output, a stereo carrier file taken channel by channel
    int32_t spread_percent;      // 0 ... 100: the bands panned alternately left and right (dsp/spread.h)
};

struct VocodeSignal;

// One window: modulator_real holds n modulator samples (as doubles),
// carrier_spectrum n carrier samples with zero imaginary parts. On return
// output_spectrum holds the unscaled inverse transform of the shaped spectrum;
// both inputs are consumed (they hold spectra). Reads n, B, normalize, the
// band table and the formant map from the signal's parameters and record, and
// transforms with its tables, work array and real-signal set; allocates
// nothing itself (the transforms build what they keep for n on the first
// window, unless the record already holds it). With the record's pan
// (dsp/spread.h) each band's shaped bins are panned as they are made, and a
// second output's spectrum is transformed back too.
void vocode_signal_shape_window(VocodeSignal* signal, double* modulator_real, Complex* carrier_spectrum,
                                Complex* output_spectrum);
