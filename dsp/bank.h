// SPDX-License-Identifier: MIT
// The filter-bank engine's signal kernel: per band a band-pass filter on the
// modulator and one on the carrier, the modulator band's envelope, optionally
// the carrier band divided by its own envelope, and the bands summed. It has
// no window and so no latency: an output sample depends only on the input
// samples up to the same instant.
//
// Filter design. Band b with edges lo .. hi Hz (after the clamping below) at
// rate fs is a Butterworth band-pass of N poles (N = 2, 4, 6 or 8), made from
// the analog low-pass prototype of order M = N / 2 by the band-pass transform
// s -> (s^2 + W0^2) / (B s) and then the bilinear transform with pre-warping:
//   wl = tan(pi lo / fs), wh = tan(pi hi / fs)   (the edges, pre-warped, in
//                                                  units of 2 fs rad/s)
//   W0 = sqrt(wl wh), B = wh - wl
//   s  = (1 - 1/z) / (1 + 1/z)                    (the same units)
// Each prototype pole p (p = -sin(pi (2k+1) / 2M) + i cos(pi (2k+1) / 2M)) gives
// the roots of s^2 - p B s + W0^2; each conjugate pair of roots is one
// second-order section b (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2), M sections per
// band, run one after the other in transposed direct form II. Each section's
// b makes its magnitude exactly 1 at the digital centre 2 fs atan(W0) / (2 pi)
// Hz, so the cascade is 1 there and 1/sqrt(2) (-3 dB) at lo and hi, as the
// analog prototype is at its edges: the digital response at f is the analog
// 1 / sqrt(1 + x^(2M)) with w = tan(pi f / fs), x = (w^2 - W0^2) / (B w).
// The analog poles lie in the left half plane, so every digital pole lies
// inside the unit circle at every rate and range.
//
// Clamping: hi is at most 0.49 fs and lo at least 1 Hz; a band with lo at or
// above the clamped hi (one wholly above the top) is silent (every b is 0);
// a band narrower than a quarter of a semitone is widened downwards to one.
//
// Envelopes. The modulator band's output y is rectified (|y|) or squared
// (y^2, for an RMS envelope) and followed by a one-pole smoother that rises
// with the attack coefficient and falls with the release one:
//   e += (r > e ? attack : release) * (r - e)
// The coefficients are 1 - exp(-1 / (T fs)) with T the time in seconds, so
// that the followed value (|y| or y^2) of a step from 0 to 1 reaches 1 - 1/e
// after attack_ms and of a step from 1 to 0 falls to 1/e after release_ms,
// for both kinds (the square root of an RMS envelope rises faster and falls
// slower: with equal times the follower is linear and a steady tone's RMS
// envelope is its RMS). A time of 0 makes the coefficient 1 (the envelope is
// the rectified or squared value itself).
// With normalize on, the carrier band's envelope is followed the same way and
// the band's output is y_carrier * e_mod / max(e_car, floor) (rectified) or
// y_carrier * sqrt(e_mod / max(e_car, floor^2)) (RMS), floor = 1e-3 of full
// scale, so a carrier band far below full scale is not raised to the
// modulator's level and a silent one stays silent; with normalize off it is
// y_carrier * e_mod or y_carrier * sqrt(e_mod).
//
// Exactness. Plain double arithmetic in a fixed order: the bands are summed
// in four lanes (band b into lane b mod 4, in ascending b) and the output is
// (lane0 + lane1) + (lane2 + lane3), at every instruction-set level; the
// output of a sample does not depend on how the input is cut into blocks.
// Inputs, each band's filtered values and the envelopes are 0 where their
// magnitude is below 1e-20, and every 16th sample of the run (counted from
// bank_init or bank_reset) both states of a section become 0 when both are
// below 1e-20 (pole coefficients below 1e-6 are designed as exactly 0), so no
// value becomes subnormal and silence after sound decays to exact zeros;
// silence in from the start gives exact zeros out.
#pragma once
#include <cstddef>
#include <cstdint>

enum BankEnvelope {
    BANK_RECTIFIED = 0,
    BANK_RMS = 1,
};

// One band's edges in Hz, low below high.
struct BankEdges {
    double low_hz;
    double high_hz;
};

// What bank_init designs from.
struct BankSettings {
    uint32_t rate = 44100;  // sample rate in Hz, 1000 .. 1000000
    // The defaults are the ones bench/run-bank-study chose (with 16 log bands
    // over 100 .. 8000 Hz).
    uint32_t order = 6;        // poles per band: 2, 4, 6 or 8
    double attack_ms = 1.0;    // 0 .. 10000
    double release_ms = 10.0;  // 0 .. 10000
    int normalize = 1;         // nonzero: the carrier band divided by its own envelope
    BankEnvelope envelope = BANK_RECTIFIED;
    double formant_shift = 0.0;  // semitones; the modulator's bands sit at 2^(-s/12) times the edges
    // Each band filter's width B (of the design above) times band_width /
    // 100 about the same centre W0: 100 keeps the edges' -3 dB points, so
    // neighbouring bands meet there; 1 .. 1000.
    double band_width = 100.0;
    // A band whose modulator envelope (|y| followed, or the square root of
    // y^2 followed: full scale 1) is below this is silent; 0: no gate.
    double gate_level = 0.0;
};

// One second-order section: b (1 - z^-2) / (1 + a1 z^-1 + a2 z^-2).
struct BankSection {
    double b;
    double a1;
    double a2;
};

constexpr uint32_t BANK_LANES = 4;
constexpr uint32_t BANK_MAX_ORDER = 8;
constexpr uint32_t BANK_MAX_SECTIONS = BANK_MAX_ORDER / 2;
// The magnitude below which values are set to exact zero (see above).
constexpr double BANK_TINY = 1e-20;
// The carrier envelope's floor with normalize on (of full scale 1).
constexpr double BANK_FLOOR = 1e-3;

// The designed bank and its running state. Every array points into the
// memory given to bank_init; the record owns nothing. Arrays of sections are
// laid out section-major: entry [k * padded + b] is section k of band b;
// bands from `bands` up to `padded` are silent padding.
struct BankEngine {
    uint32_t rate = 0;
    uint32_t bands = 0;
    uint32_t padded = 0;    // bands rounded up to a multiple of BANK_LANES
    uint32_t sections = 0;  // order / 2
    int normalize = 0;
    BankEnvelope envelope = BANK_RMS;
    double attack = 1.0;  // follower coefficients per sample
    double release = 1.0;
    double floor = BANK_FLOOR;  // on the followed value: BANK_FLOOR, or its square for RMS
    double gate = 0.0;          // on the followed value: gate_level, or its square for RMS; 0: none
    int frozen = 0;             // nonzero: the modulator envelopes are held (bank_freeze)
    // Coefficients, sections * padded each: the modulator's and the carrier's.
    double* mod_b = nullptr;
    double* mod_a1 = nullptr;
    double* mod_a2 = nullptr;
    double* car_b = nullptr;
    double* car_a1 = nullptr;
    double* car_a2 = nullptr;
    // Filter states, sections * padded each, and the envelopes, padded each.
    double* mod_s1 = nullptr;
    double* mod_s2 = nullptr;
    double* car_s1 = nullptr;
    double* car_s2 = nullptr;
    double* mod_env = nullptr;
    double* car_env = nullptr;
    uint64_t clock = 0;  // samples run since bank_init or bank_reset
};

// Designs the sections of one band of `order` poles (2, 4, 6 or 8) at `rate`
// with the rule above into sections[0 .. order/2 - 1]; returns order / 2, or 0
// for a silent band (its sections then have every coefficient 0) or an order
// out of range (nothing written).
uint32_t bank_design_band(double rate, double low_hz, double high_hz, uint32_t order, BankSection* sections);
// The same with the width B times `width_factor` (> 0) about the same centre
// (BankSettings::band_width / 100); a factor of 1 is bank_design_band.
uint32_t bank_design_band_width(double rate, double low_hz, double high_hz, uint32_t order, double width_factor,
                                BankSection* sections);

// The follower coefficients of the rule above, times in ms (>= 0).
void bank_follower_coefficients(double attack_ms, double release_ms, uint32_t rate, double* attack, double* release);

// One step of the follower: the envelope after `value` (already rectified or
// squared), before the zeroing of tiny values.
inline double bank_follow(double envelope, double value, double attack, double release) {
    return envelope + (value > envelope ? attack : release) * (value - envelope);
}

// Lays bands (>= 1) edge to edge over low_hz .. high_hz (0 < low_hz <
// high_hz) into out[0 .. bands-1]: equal widths, or with log_spacing equal
// ratios low * (high / low)^(b / bands) (std::pow).
void bank_edges(uint32_t bands, int log_spacing, double low_hz, double high_hz, BankEdges* out);

// The number of doubles bank_init needs for `bands` bands of `order` poles.
size_t bank_memory_doubles(uint32_t bands, uint32_t order);

// Designs the bank for edges[0 .. bands-1] (bands >= 1) into *engine, using
// memory (bank_memory_doubles(bands, settings.order) doubles, owned by the
// caller and kept alive while the engine is used), and clears its state.
// Returns 0, or -1 (engine and memory untouched) when bands is 0 or a
// setting is out of its range.
int bank_init(BankEngine* engine, const BankSettings& settings, const BankEdges* edges, uint32_t bands, double* memory);

// Clears the filter states and envelopes, as after bank_init (a freeze stays).
void bank_reset(BankEngine* engine);

// Holds (on nonzero) or releases the modulator envelopes from the next
// sample on: while held, each band's envelope keeps the value it had and the
// band's output follows the carrier alone. The filters keep running, so a
// release goes on from the modulator as it is then. To hold from an exact
// sample, run the samples before it, then freeze, then the rest.
void bank_freeze(BankEngine* engine, int on);

// Runs `count` samples (any number, 0 included) of both inputs (full scale 1)
// and writes their output to out; the inputs and out may not overlap. Uses
// the AVX2 kernel when simd_level() chooses it; both give the same bits.
// Allocates nothing.
void bank_process(BankEngine* engine, const double* modulator, const double* carrier, double* out, size_t count);
// The same for 16-bit samples, each taken as sample / 32768.
void bank_process_int16(BankEngine* engine, const int16_t* modulator, const int16_t* carrier, double* out,
                        size_t count);

// The bands panned between two outputs (a stereo spread, dsp/spread.h's rule):
// an odd band (b = 0, 2, 4 ... counting from 0, the ones in lanes 0 and 2)
// belongs to the left output, an even band (lanes 1 and 3) to the right, each
// at gain 1 in its own output and far_gain (0 ... 1) in the other:
//   left  = (lane0 + far_gain lane1) + (lane2 + far_gain lane3)
//   right = (far_gain lane0 + lane1) + (far_gain lane2 + lane3)
// At far_gain 1 both are bank_process's output bit for bit; at 0 the odd
// bands are wholly left and the even ones wholly right. Otherwise as
// bank_process (the same state, block and level independence); left and
// right may not overlap the inputs or each other.
void bank_process_pair(BankEngine* engine, const double* modulator, const double* carrier, double far_gain,
                       double* left, double* right, size_t count);
// The same for 16-bit samples, each taken as sample / 32768.
void bank_process_int16_pair(BankEngine* engine, const int16_t* modulator, const int16_t* carrier, double far_gain,
                             double* left, double* right, size_t count);
