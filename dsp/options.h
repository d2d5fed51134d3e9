// SPDX-License-Identifier: MIT
// The kinds the sound options take: how the bands are spaced, where the
// carrier comes from, and how many notes a built-in carrier plays. The
// parameter table (params/parameters.h) names them for the user.
#pragma once
#include <cstdint>

// The most notes a built-in carrier plays at once.
constexpr int VOCODE_MAX_NOTES = 8;
// The most bands a run has (the parameter table's limit).
constexpr uint32_t VOCODE_MAX_BANDS = 64;

// The band layouts (dsp/bands.h). A new one is a new enumerator here and a new
// choice of the band spacing's row (params/parameters.cpp); every switch over
// them (the layout, its default range, the resolver's rules in
// params/resolve.cpp) then names it. The fixed type lets any stored number be
// read as one and refused.
enum VocodeSpacing : int32_t { VOCODE_SPACING_LINEAR, VOCODE_SPACING_LOG };
// The engines (--engine): the windowed transform, and the bank of band-pass
// filters with envelope followers (dsp/bank.h), which has no window.
enum VocodeEngine : int32_t { VOCODE_ENGINE_FFT, VOCODE_ENGINE_BANK };
enum VocodeCarrier { VOCODE_CARRIER_FILE, VOCODE_CARRIER_SAW, VOCODE_CARRIER_SQUARE, VOCODE_CARRIER_NOISE };
