// SPDX-License-Identifier: MIT
// Formant shift: the modulator's spectrum read at scaled frequencies, so that
// each carrier band follows the voice's energy at its own frequency times
// 2^(-semitones / 12). Positive semitones move the formants up.
#pragma once
#include <cstdint>

// Where bin t (0 .. half - 1) reads the modulator: between bins index[t] and
// index[t] + 1, weight[t] of the way (0 <= weight < 1), at position
// t * 2^(-semitones / 12). Both arrays hold `half` entries. The factor comes
// from std::exp2, the same for the same library on every x86-64 machine.
void vocode_formant_map(double semitones, uint32_t half, uint32_t* index, double* weight);

// shifted[t] = (1 - w) * magnitudes[i] + w * magnitudes[i + 1] for the map's
// i and w of each bin t < half; bins at or past `half` count as silent, so a
// position at or above the top bin reads less and less, then nothing.
void vocode_formant_apply(const uint32_t* index, const double* weight, const double* magnitudes, double* shifted,
                          uint32_t half);
