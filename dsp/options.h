// The kinds the sound options take: how the bands are spaced, where the
// carrier comes from, and how many notes a built-in carrier plays. The
// parameter table (params/parameters.h) names them for the user.
#pragma once

// The most notes a built-in carrier plays at once.
constexpr int VOCODE_MAX_NOTES = 8;

enum VocodeSpacing { VOCODE_SPACING_LINEAR, VOCODE_SPACING_LOG };
enum VocodeCarrier { VOCODE_CARRIER_FILE, VOCODE_CARRIER_SAW, VOCODE_CARRIER_SQUARE, VOCODE_CARRIER_NOISE };
