// SPDX-License-Identifier: MIT
// Built-in carriers: band-limited sawtooth and square waves of up to
// VOCODE_MAX_NOTES notes, and white noise, generated sample by sample at the
// modulator's rate. Every value is made of exact integer steps and IEEE
// arithmetic on tables built once per run, so the same settings give the same
// samples on every machine and at every instruction-set level.
#pragma once
#include <cstdint>

#include "dsp/options.h"

// One period of a note, sampled at this many points (plus the first again at
// the end, for the interpolation).
constexpr uint32_t VOCODE_SYNTH_TABLE_BITS = 14;
constexpr uint32_t VOCODE_SYNTH_TABLE_SIZE = 1u << VOCODE_SYNTH_TABLE_BITS;

// A white-noise generator: 64 bits of state, a fixed start.
struct VocodeNoise {
    uint64_t state;
};

// The generator at the fixed start for `stream` (0, 1, ...: independent
// streams of the same run).
VocodeNoise vocode_noise_start(uint32_t stream);
// The next value, uniform in [-1, 1) in steps of 2^-52.
double vocode_noise_next(VocodeNoise* noise);

// A built-in carrier in the middle of a run. All zero is an empty one.
struct VocodeSynth {
    int32_t kind;        // VOCODE_CARRIER_SAW, _SQUARE or _NOISE
    int32_t note_count;  // 1 ... VOCODE_MAX_NOTES (saw and square)
    // Each note's period, VOCODE_SYNTH_TABLE_SIZE + 1 values at a peak of
    // 1 / note_count, so that the notes' sum stays within -1 ... 1.
    double* tables[VOCODE_MAX_NOTES];
    uint64_t phase[VOCODE_MAX_NOTES];  // where in the period, as a fraction of 2^64
    uint64_t step[VOCODE_MAX_NOTES];   // frequency / rate as a fraction of 2^64
    VocodeNoise noise;
};

// Values in one note's table: a period and its first value again.
constexpr uint32_t VOCODE_SYNTH_TABLE_LENGTH = VOCODE_SYNTH_TABLE_SIZE + 1;

// Builds the carrier for `rate`: a sawtooth holds every harmonic k of a note
// below rate / 2 at 1 / k of the first, a square wave the odd ones; a note
// with no harmonic below rate / 2 is silent. The tables go through
// checked_malloc; whatever the record held before is overwritten, not
// released.
void vocode_synth_start(VocodeSynth* synth, int32_t kind, const double* pitch_hz, int32_t note_count, uint32_t rate);

// One period of the sine the tables are made of: sine[j] = sin(2 pi j /
// VOCODE_SYNTH_TABLE_SIZE) for VOCODE_SYNTH_TABLE_SIZE values of j.
void vocode_synth_sine(double* sine);
// The same carrier as vocode_synth_start gives, in memory the caller owns:
// the notes' tables go to tables[0 ...] (VOCODE_SYNTH_TABLE_LENGTH values
// each, as many as there are notes, VOCODE_MAX_NOTES at most) and are made
// from `sine` (vocode_synth_sine's). Allocates nothing and never reports; the
// record then holds the caller's tables and must not be released.
void vocode_synth_start_into(VocodeSynth* synth, double* const* tables, const double* sine, int32_t kind,
                             const double* pitch_hz, int32_t note_count, uint32_t rate);
// The same carrier built a bounded part at a time, for a thread that may not
// wait long: vocode_synth_build_start sets the record up as
// vocode_synth_start_into does (notes, steps, the caller's tables), with the
// tables not yet filled; each vocode_synth_build_step then fills about
// `budget` terms of the tables' sums (a term: one harmonic of one point; at
// least one point per call) and tells whether the tables are complete. Once
// complete, record and tables are those vocode_synth_start_into makes, to the
// bit; before that the record must not play. Allocates nothing, never reports.
struct VocodeSynthBuild {
    uint32_t harmonics[VOCODE_MAX_NOTES];  // each note's
    int32_t note;                          // the note being filled: note_count when complete
    uint32_t point;                        // its next point
    double largest;                        // the largest magnitude among its points so far
};
void vocode_synth_build_start(VocodeSynthBuild* build, VocodeSynth* synth, double* const* tables, int32_t kind,
                              const double* pitch_hz, int32_t note_count, uint32_t rate);
bool vocode_synth_build_step(VocodeSynthBuild* build, VocodeSynth* synth, const double* sine, uint64_t budget);
// The next `count` samples, in -1 ... 1 (noise in -1 ... 1 too).
void vocode_synth_fill(VocodeSynth* synth, double* out, uint32_t count);
// Releases the tables and empties the record; may be called any number of times.
void vocode_synth_release(VocodeSynth* synth);
