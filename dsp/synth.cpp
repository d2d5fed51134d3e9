// SPDX-License-Identifier: MIT
#include "dsp/synth.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "fft/fft.h"
#include "base/error.h"

namespace {

constexpr uint32_t table_mask = VOCODE_SYNTH_TABLE_SIZE - 1;

// Points [from, to) of one period of the wave: sum over the harmonics k = 1
// .. harmonics (odd ones only for a square wave) of sin(2 pi k j / size) / k,
// the sines read from one table of a whole period, each point summed in
// ascending k; *largest becomes the largest magnitude so far. The table lookup
// at (k * j) mod size instead of a sine of its own for each term, and the
// order of the sum, are kept for the exact output.
void fill_points(double* table, const double* sine, int32_t kind, uint32_t harmonics, uint32_t from, uint32_t to,
                 double* largest) {
    const uint32_t stride = kind == VOCODE_CARRIER_SQUARE ? 2 : 1;
    double most = *largest;
    for (uint32_t j = from; j < to; j++) {
        double sum = 0.0;
        for (uint32_t k = 1; k <= harmonics; k += stride)
            sum += sine[(static_cast<uint64_t>(k) * j) & table_mask] / static_cast<double>(k);
        table[j] = sum;
        if (std::fabs(sum) > most) most = std::fabs(sum);
    }
    *largest = most;
}

// The whole period once its points are there: scaled to a peak of `peak`
// (an empty sum stays silent), its first value again at the end.
void finish_period(double* table, double largest, double peak) {
    const double gain = largest > 0.0 ? peak / largest : 0.0;
    for (uint32_t j = 0; j < VOCODE_SYNTH_TABLE_SIZE; j++) table[j] *= gain;
    table[VOCODE_SYNTH_TABLE_SIZE] = table[0];
}

// Partials above this are beyond hearing: leaving them out keeps a table's
// cost bounded at high rates (and at the absurd ones a header may claim).
constexpr double highest_audible_hz = 24000.0;

// The harmonics of hz strictly below rate / 2 and at most 24 kHz, and below
// half the table's length so that the table holds them.
uint32_t harmonics_below_half_rate(double hz, uint32_t rate) {
    const double nyquist = static_cast<double>(rate) / 2.0;
    double count = std::floor(nyquist / hz);
    if (count * hz >= nyquist) count -= 1.0;
    // No limit below half the rate of 48 kHz, so it changes nothing there.
    const double audible = std::floor(highest_audible_hz / hz);
    if (count > audible) count = audible;
    if (!(count > 0)) return 0;
    const double most = static_cast<double>(VOCODE_SYNTH_TABLE_SIZE / 2 - 1);
    return static_cast<uint32_t>(count < most ? count : most);
}

// The notes a carrier of `kind` plays for `note_count` asked for: none for
// noise, else 1 ... VOCODE_MAX_NOTES.
int32_t synth_note_count(int32_t kind, int32_t note_count) {
    if (kind == VOCODE_CARRIER_NOISE) return 0;
    if (note_count < 1) return 1;
    return note_count > VOCODE_MAX_NOTES ? VOCODE_MAX_NOTES : note_count;
}

}  // namespace

// The seeds are fixed and part of the output: a run's noise is the same
// sequence on every machine and in every run, and the pinned digests of runs
// with noise hold only while the constants below (and the stream numbers the
// run gives, 0 for the noise carrier, 1 for noise in the carrier) stay.
VocodeNoise vocode_noise_start(uint32_t stream) {
    return {0x4b6f7276656c4e5aull ^ (0x9e3779b97f4a7c15ull * (static_cast<uint64_t>(stream) + 1))};
}

double vocode_noise_next(VocodeNoise* noise) {
    // SplitMix64: a Weyl sequence through a 64-bit mixer. The top 53 bits
    // times 2^-52, minus 1: exact, so the value is the same at every level.
    uint64_t z = (noise->state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    z ^= z >> 31;
    return static_cast<double>(z >> 11) * 0x1p-52 - 1.0;
}

void vocode_synth_start(VocodeSynth* synth, int32_t kind, const double* pitch_hz, int32_t note_count, uint32_t rate) {
    *synth = {};
    const int32_t notes = synth_note_count(kind, note_count);
    std::vector<double> sine(VOCODE_SYNTH_TABLE_SIZE);
    vocode_synth_sine(sine.data());
    // Held by the record as soon as they are allocated, so that a failed
    // allocation after them leaves nothing unreleased.
    for (int32_t i = 0; i < notes; i++)
        synth->tables[i] = static_cast<double*>(checked_malloc(VOCODE_SYNTH_TABLE_LENGTH * sizeof(double)));
    double* tables[VOCODE_MAX_NOTES];
    std::copy(std::begin(synth->tables), std::end(synth->tables), tables);
    vocode_synth_start_into(synth, tables, sine.data(), kind, pitch_hz, note_count, rate);
}

void vocode_synth_sine(double* sine) {
    for (uint32_t j = 0; j < VOCODE_SYNTH_TABLE_SIZE; j++)
        sine[j] = std::sin(FFT_TWO_PI * static_cast<double>(j) / static_cast<double>(VOCODE_SYNTH_TABLE_SIZE));
}

void vocode_synth_start_into(VocodeSynth* synth, double* const* tables, const double* sine, int32_t kind,
                             const double* pitch_hz, int32_t note_count, uint32_t rate) {
    VocodeSynthBuild build;
    vocode_synth_build_start(&build, synth, tables, kind, pitch_hz, note_count, rate);
    vocode_synth_build_step(&build, synth, sine, UINT64_MAX);
}

void vocode_synth_build_start(VocodeSynthBuild* build, VocodeSynth* synth, double* const* tables, int32_t kind,
                              const double* pitch_hz, int32_t note_count, uint32_t rate) {
    const int32_t notes = synth_note_count(kind, note_count);
    *synth = {};
    *build = {};
    synth->kind = kind;
    synth->noise = vocode_noise_start(0);
    synth->note_count = notes;
    for (int32_t i = 0; i < notes; i++) {
        synth->tables[i] = tables[i];
        build->harmonics[i] = harmonics_below_half_rate(pitch_hz[i], rate);
        const double cycles = pitch_hz[i] / static_cast<double>(rate);
        synth->step[i] = cycles < 1.0 ? static_cast<uint64_t>(cycles * 0x1p64) : 0;
    }
}

bool vocode_synth_build_step(VocodeSynthBuild* build, VocodeSynth* synth, const double* sine, uint64_t budget) {
    const int32_t kind = synth->kind;
    const double peak = synth->note_count > 0 ? 1.0 / static_cast<double>(synth->note_count) : 0.0;
    uint64_t spent = 0;
    while (build->note < synth->note_count) {
        double* table = synth->tables[build->note];
        const uint32_t harmonics = build->harmonics[build->note];
        // The terms of one point's sum; an empty one still costs its point.
        const uint64_t per_point = kind == VOCODE_CARRIER_SQUARE ? (harmonics + 1) / 2 : harmonics;
        const uint64_t cost = per_point > 0 ? per_point : 1;
        if (build->point < VOCODE_SYNTH_TABLE_SIZE) {
            if (spent != 0 && spent + cost > budget) return false;
            // As many points as the budget leaves room for, one at least.
            const uint64_t room = spent + cost > budget ? 1 : (budget - spent) / cost;
            const uint32_t to =
                build->point + static_cast<uint32_t>(std::min<uint64_t>(VOCODE_SYNTH_TABLE_SIZE - build->point, room));
            fill_points(table, sine, kind, harmonics, build->point, to, &build->largest);
            spent += (to - build->point) * cost;
            build->point = to;
            if (build->point < VOCODE_SYNTH_TABLE_SIZE) return false;
        }
        finish_period(table, build->largest, peak);
        build->note++;
        build->point = 0;
        build->largest = 0.0;
    }
    return true;
}

void vocode_synth_fill(VocodeSynth* synth, double* out, uint32_t count) {
    if (synth->kind == VOCODE_CARRIER_NOISE) {
        for (uint32_t k = 0; k < count; k++) out[k] = vocode_noise_next(&synth->noise);
        return;
    }
    constexpr uint32_t fraction_shift = 64 - VOCODE_SYNTH_TABLE_BITS - 32;
    for (uint32_t k = 0; k < count; k++) {
        double sum = 0.0;
        for (int32_t i = 0; i < synth->note_count; i++) {
            const uint64_t phase = synth->phase[i];
            const double* table = synth->tables[i];
            const uint32_t at = static_cast<uint32_t>(phase >> (64 - VOCODE_SYNTH_TABLE_BITS));
            const double fraction = static_cast<double>((phase >> fraction_shift) & 0xffffffffull) * 0x1p-32;
            // Linear interpolation as a + f * (b - a), the notes summed in
            // order: the form the output is made of.
            sum += table[at] + fraction * (table[at + 1] - table[at]);
            synth->phase[i] = phase + synth->step[i];
        }
        out[k] = sum;
    }
}

void vocode_synth_release(VocodeSynth* synth) {
    for (double*& table : synth->tables) {
        std::free(table);
        table = nullptr;
    }
    synth->note_count = 0;
}
