// Pins the engine's output bytes for a set of runs, at every instruction-set
// level the processor has: window lengths 2 .. 32768 with band counts at
// their edges, both sample widths and both containers, the volume, the
// normalize switch and the overlap at their edges. Any change of the
// arithmetic, however small, changes one of these digests; an optimisation
// must leave every one of them as it is. The digests were taken from the
// straightforward implementation (one table lookup per butterfly, the sine
// table negated for the inverse, tables rebuilt per window, samples moved
// byte by byte), before any of the faster paths existed.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "run/vocode.h"
#include "support/simd_levels.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

const PinnedRun pinned_runs[] = {
    {.name = "n2_v1_b1", .n = 2, .v = 1, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 301, 22050, 2},
     .carrier = {FIXTURE_WAVE, 16, 50, 7}, .digest = 0xc95a9862798b35d5ull},
    {.name = "n4_v2_b2", .n = 4, .v = 2, .bands = 2,
     .modulator = {FIXTURE_WAVE, 16, 999, 22050, 4},
     .carrier = {FIXTURE_WAVE, 16, 77, 9}, .digest = 0x614cc14a0ef82db9ull},
    {.name = "n8_v3_b3_plain", .n = 8, .v = 3, .bands = 3, .normalize = 0,
     .modulator = {FIXTURE_WAVE, 16, 1000, 22050, 8},
     .carrier = {FIXTURE_WAVE, 16, 100, 13}, .digest = 0x1fde0fea32beb29dull},
    {.name = "n64_v32_b32", .n = 64, .v = 32, .bands = 32,
     .modulator = {FIXTURE_WAVE, 16, 5000, 22050, 64},
     .carrier = {FIXTURE_WAVE, 16, 640, 64}, .digest = 0x087180836604fd5aull},
    {.name = "n128_v64_b64_plain_aiff8_carrier", .n = 128, .v = 64, .bands = 64, .volume = 0.5, .normalize = 0,
     .modulator = {FIXTURE_WAVE, 16, 6000, 22050, 128},
     .carrier = {FIXTURE_AIFF, 8, 999, 50}, .digest = 0x439d55263109289bull},
    {.name = "n256_v100_b13", .n = 256, .v = 100, .bands = 13,
     .modulator = {FIXTURE_WAVE, 16, 9000, 22050, 256},
     .carrier = {FIXTURE_WAVE, 16, 3000, 101}, .digest = 0xd6c83b3916a737a9ull},
    {.name = "n512_v256_b16_wave8", .n = 512, .v = 256, .bands = 16,
     .modulator = {FIXTURE_WAVE, 8, 12000, 22050, 512},
     .carrier = {FIXTURE_WAVE, 8, 4000, 80}, .digest = 0x1d701900e9bb3112ull},
    {.name = "n1024_v512_b7_aiff8_mod", .n = 1024, .v = 512, .bands = 7, .volume = 0.37,
     .modulator = {FIXTURE_AIFF, 8, 20000, 22050, 1024},
     .carrier = {FIXTURE_WAVE, 16, 5000, 120}, .digest = 0x3d4810fa306814e4ull},
    {.name = "n2048_v1024_b24_aiff16", .n = 2048, .v = 1024, .bands = 24,
     .modulator = {FIXTURE_AIFF, 16, 30000, 22050, 2048},
     .carrier = {FIXTURE_AIFF, 16, 7000, 200}, .digest = 0x1eb7eb7ab01610fbull},
    {.name = "n2048_v0_b1_loud", .n = 2048, .v = 0, .bands = 1, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 16, 20000, 22050, 2048},
     .carrier = {FIXTURE_WAVE, 16, 3000, 150}, .digest = 0xc2c9615ddbfe3928ull},
    {.name = "n16384_v8192_b5", .n = 16384, .v = 8192, .bands = 5,
     .modulator = {FIXTURE_WAVE, 16, 50000, 22050, 16384},
     .carrier = {FIXTURE_WAVE, 16, 20000, 300}, .digest = 0xcf7530d996e79e34ull},
    {.name = "n32768_v16384_b64", .n = 32768, .v = 16384, .bands = 64,
     .modulator = {FIXTURE_WAVE, 16, 70000, 22050, 32768},
     .carrier = {FIXTURE_WAVE, 16, 9000, 441}, .digest = 0x940084b622a4343full},
    {.name = "n2_b1", .n = 2, .v = 1, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 200, 44100, 9},
     .carrier = {FIXTURE_WAVE, 16, 38, 13}, .digest = 0xeddc1d8d9876c6d8ull},
    {.name = "n2_b1_plain_aiff8", .n = 2, .v = 0, .bands = 1, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 200, 44100, 9},
     .carrier = {FIXTURE_WAVE, 16, 38, 13}, .digest = 0xf49fd83c67bd76deull},
    {.name = "n4_b1", .n = 4, .v = 2, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 200, 44100, 11},
     .carrier = {FIXTURE_WAVE, 16, 39, 13}, .digest = 0x2bfcffa5b74586f9ull},
    {.name = "n4_b2_plain_aiff8", .n = 4, .v = 1, .bands = 2, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 200, 44100, 11},
     .carrier = {FIXTURE_WAVE, 16, 39, 13}, .digest = 0xa6227cbcc2194209ull},
    {.name = "n8_b1", .n = 8, .v = 4, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 200, 44100, 15},
     .carrier = {FIXTURE_WAVE, 16, 41, 13}, .digest = 0x36695c1f048014d7ull},
    {.name = "n8_b4_plain_aiff8", .n = 8, .v = 2, .bands = 4, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 200, 44100, 15},
     .carrier = {FIXTURE_WAVE, 16, 41, 13}, .digest = 0x6f6bddc00ea4fcb8ull},
    {.name = "n8_b3_loud_wave8", .n = 8, .v = 3, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 200, 44100, 15},
     .carrier = {FIXTURE_AIFF, 16, 44, 14}, .digest = 0xbae4ff88b0dfab82ull},
    {.name = "n8_b3_v0_aiff16", .n = 8, .v = 0, .bands = 3, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 200, 44100, 15},
     .carrier = {FIXTURE_AIFF, 8, 42, 15}, .digest = 0x00ef73cbaf194613ull},
    {.name = "n16_b1", .n = 16, .v = 8, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 200, 44100, 23},
     .carrier = {FIXTURE_WAVE, 16, 45, 13}, .digest = 0x3f6d732f1845c66aull},
    {.name = "n16_b8_plain_aiff8", .n = 16, .v = 4, .bands = 8, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 200, 44100, 23},
     .carrier = {FIXTURE_WAVE, 16, 45, 13}, .digest = 0xafde7d5627834706ull},
    {.name = "n16_b3_loud_wave8", .n = 16, .v = 7, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 200, 44100, 23},
     .carrier = {FIXTURE_AIFF, 16, 48, 14}, .digest = 0x3c4950be568560b8ull},
    {.name = "n16_b7_v0_aiff16", .n = 16, .v = 0, .bands = 7, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 200, 44100, 23},
     .carrier = {FIXTURE_AIFF, 8, 46, 15}, .digest = 0x24e76dc217dea948ull},
    {.name = "n32_b1", .n = 32, .v = 16, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 200, 44100, 39},
     .carrier = {FIXTURE_WAVE, 16, 53, 13}, .digest = 0xdecb2762b2af5031ull},
    {.name = "n32_b16_plain_aiff8", .n = 32, .v = 8, .bands = 16, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 200, 44100, 39},
     .carrier = {FIXTURE_WAVE, 16, 53, 13}, .digest = 0x0b87b4df76f6c130ull},
    {.name = "n32_b3_loud_wave8", .n = 32, .v = 15, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 200, 44100, 39},
     .carrier = {FIXTURE_AIFF, 16, 56, 14}, .digest = 0x73f0cebd7ad2419dull},
    {.name = "n32_b15_v0_aiff16", .n = 32, .v = 0, .bands = 15, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 200, 44100, 39},
     .carrier = {FIXTURE_AIFF, 8, 54, 15}, .digest = 0x6f462d2ec4fbaacaull},
    {.name = "n64_b1", .n = 64, .v = 32, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 200, 44100, 71},
     .carrier = {FIXTURE_WAVE, 16, 69, 14}, .digest = 0x409bbb1f87ffad02ull},
    {.name = "n64_b32_plain_aiff8", .n = 64, .v = 16, .bands = 32, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 200, 44100, 71},
     .carrier = {FIXTURE_WAVE, 16, 69, 14}, .digest = 0xc5a9ceca60ade366ull},
    {.name = "n64_b3_loud_wave8", .n = 64, .v = 31, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 200, 44100, 71},
     .carrier = {FIXTURE_AIFF, 16, 72, 15}, .digest = 0xa72c9414c55494b1ull},
    {.name = "n64_b31_v0_aiff16", .n = 64, .v = 0, .bands = 31, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 200, 44100, 71},
     .carrier = {FIXTURE_AIFF, 8, 70, 16}, .digest = 0xd6d46bac58430288ull},
    {.name = "n128_b1", .n = 128, .v = 64, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 299, 44100, 135},
     .carrier = {FIXTURE_WAVE, 16, 101, 15}, .digest = 0xedaf1a9335d3eb60ull},
    {.name = "n128_b64_plain_aiff8", .n = 128, .v = 32, .bands = 64, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 299, 44100, 135},
     .carrier = {FIXTURE_WAVE, 16, 101, 15}, .digest = 0x943e5a6d4790c6aaull},
    {.name = "n128_b3_loud_wave8", .n = 128, .v = 63, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 299, 44100, 135},
     .carrier = {FIXTURE_AIFF, 16, 104, 16}, .digest = 0x9019c11e68f99551ull},
    {.name = "n128_b63_v0_aiff16", .n = 128, .v = 0, .bands = 63, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 299, 44100, 135},
     .carrier = {FIXTURE_AIFF, 8, 102, 17}, .digest = 0x3edf8e4a1a483428ull},
    {.name = "n256_b1", .n = 256, .v = 128, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 598, 44100, 263},
     .carrier = {FIXTURE_WAVE, 16, 165, 17}, .digest = 0xb60e896f10f968cfull},
    {.name = "n256_b128_plain_aiff8", .n = 256, .v = 64, .bands = 128, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 598, 44100, 263},
     .carrier = {FIXTURE_WAVE, 16, 165, 17}, .digest = 0x4b21eb44f9d7bfcaull},
    {.name = "n256_b3_loud_wave8", .n = 256, .v = 127, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 598, 44100, 263},
     .carrier = {FIXTURE_AIFF, 16, 168, 18}, .digest = 0x694fa5b225090917ull},
    {.name = "n256_b127_v0_aiff16", .n = 256, .v = 0, .bands = 127, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 598, 44100, 263},
     .carrier = {FIXTURE_AIFF, 8, 166, 19}, .digest = 0x68db002ee301d006ull},
    {.name = "n512_b1", .n = 512, .v = 256, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 1195, 44100, 519},
     .carrier = {FIXTURE_WAVE, 16, 293, 21}, .digest = 0x348e202561fa3bceull},
    {.name = "n512_b256_plain_aiff8", .n = 512, .v = 128, .bands = 256, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 1195, 44100, 519},
     .carrier = {FIXTURE_WAVE, 16, 293, 21}, .digest = 0xfcb3dd9de9ba723bull},
    {.name = "n512_b3_loud_wave8", .n = 512, .v = 255, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 1195, 44100, 519},
     .carrier = {FIXTURE_AIFF, 16, 296, 22}, .digest = 0xbd8d4cf7869aa7b2ull},
    {.name = "n512_b255_v0_aiff16", .n = 512, .v = 0, .bands = 255, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 1195, 44100, 519},
     .carrier = {FIXTURE_AIFF, 8, 294, 23}, .digest = 0xf86d3516b65bf6aeull},
    {.name = "n1024_b1", .n = 1024, .v = 512, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 2390, 44100, 1031},
     .carrier = {FIXTURE_WAVE, 16, 549, 29}, .digest = 0x5132ed46dcff11c4ull},
    {.name = "n1024_b512_plain_aiff8", .n = 1024, .v = 256, .bands = 512, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 2390, 44100, 1031},
     .carrier = {FIXTURE_WAVE, 16, 549, 29}, .digest = 0x0b08885b3526b99bull},
    {.name = "n1024_b3_loud_wave8", .n = 1024, .v = 511, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 2390, 44100, 1031},
     .carrier = {FIXTURE_AIFF, 16, 552, 30}, .digest = 0x35c5b47b13d1ead9ull},
    {.name = "n1024_b511_v0_aiff16", .n = 1024, .v = 0, .bands = 511, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 2390, 44100, 1031},
     .carrier = {FIXTURE_AIFF, 8, 550, 31}, .digest = 0xa99676a130e3f46full},
    {.name = "n2048_b1", .n = 2048, .v = 1024, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 4779, 44100, 2055},
     .carrier = {FIXTURE_WAVE, 16, 1061, 45}, .digest = 0xd0463134f55d6eefull},
    {.name = "n2048_b1024_plain_aiff8", .n = 2048, .v = 512, .bands = 1024, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 4779, 44100, 2055},
     .carrier = {FIXTURE_WAVE, 16, 1061, 45}, .digest = 0xdbbb2c2ec0757a59ull},
    {.name = "n2048_b3_loud_wave8", .n = 2048, .v = 1023, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 4779, 44100, 2055},
     .carrier = {FIXTURE_AIFF, 16, 1064, 46}, .digest = 0x95a1744110feb1efull},
    {.name = "n2048_b1023_v0_aiff16", .n = 2048, .v = 0, .bands = 1023, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 4779, 44100, 2055},
     .carrier = {FIXTURE_AIFF, 8, 1062, 47}, .digest = 0x9510610297503fdbull},
    {.name = "n4096_b1", .n = 4096, .v = 2048, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 9558, 44100, 4103},
     .carrier = {FIXTURE_WAVE, 16, 2085, 77}, .digest = 0x8f121e03b0afd136ull},
    {.name = "n4096_b2048_plain_aiff8", .n = 4096, .v = 1024, .bands = 2048, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 9558, 44100, 4103},
     .carrier = {FIXTURE_WAVE, 16, 2085, 77}, .digest = 0x8178eb7621354d89ull},
    {.name = "n4096_b3_loud_wave8", .n = 4096, .v = 2047, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 9558, 44100, 4103},
     .carrier = {FIXTURE_AIFF, 16, 2088, 78}, .digest = 0x575ea343b0eede21ull},
    {.name = "n4096_b2047_v0_aiff16", .n = 4096, .v = 0, .bands = 2047, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 9558, 44100, 4103},
     .carrier = {FIXTURE_AIFF, 8, 2086, 79}, .digest = 0x3faa367ca6d3b70eull},
    {.name = "n8192_b1", .n = 8192, .v = 4096, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 19115, 44100, 8199},
     .carrier = {FIXTURE_WAVE, 16, 4133, 141}, .digest = 0x46995b2dc2cd8150ull},
    {.name = "n8192_b4096_plain_aiff8", .n = 8192, .v = 2048, .bands = 4096, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 19115, 44100, 8199},
     .carrier = {FIXTURE_WAVE, 16, 4133, 141}, .digest = 0x1b5927e910915402ull},
    {.name = "n8192_b3_loud_wave8", .n = 8192, .v = 4095, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 19115, 44100, 8199},
     .carrier = {FIXTURE_AIFF, 16, 4136, 142}, .digest = 0xccf9d2ce86a59645ull},
    {.name = "n8192_b4095_v0_aiff16", .n = 8192, .v = 0, .bands = 4095, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 19115, 44100, 8199},
     .carrier = {FIXTURE_AIFF, 8, 4134, 143}, .digest = 0xec600dae03911674ull},
    {.name = "n16384_b1", .n = 16384, .v = 8192, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 38230, 44100, 16391},
     .carrier = {FIXTURE_WAVE, 16, 8229, 269}, .digest = 0xee4f1efc3872828full},
    {.name = "n16384_b8192_plain_aiff8", .n = 16384, .v = 4096, .bands = 8192, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 38230, 44100, 16391},
     .carrier = {FIXTURE_WAVE, 16, 8229, 269}, .digest = 0x01bbd912fc04ee19ull},
    {.name = "n16384_b3_loud_wave8", .n = 16384, .v = 8191, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 38230, 44100, 16391},
     .carrier = {FIXTURE_AIFF, 16, 8232, 270}, .digest = 0xca1b9aa189440e14ull},
    {.name = "n16384_b8191_v0_aiff16", .n = 16384, .v = 0, .bands = 8191, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 38230, 44100, 16391},
     .carrier = {FIXTURE_AIFF, 8, 8230, 271}, .digest = 0xbadc496530531df3ull},
    {.name = "n32768_b1", .n = 32768, .v = 16384, .bands = 1,
     .modulator = {FIXTURE_WAVE, 16, 76459, 44100, 32775},
     .carrier = {FIXTURE_WAVE, 16, 16421, 525}, .digest = 0x58e5e52da7fdb69dull},
    {.name = "n32768_b16384_plain_aiff8", .n = 32768, .v = 8192, .bands = 16384, .volume = 0.8, .normalize = 0,
     .modulator = {FIXTURE_AIFF, 8, 76459, 44100, 32775},
     .carrier = {FIXTURE_WAVE, 16, 16421, 525}, .digest = 0x215bef5a2529804dull},
    {.name = "n32768_b3_loud_wave8", .n = 32768, .v = 16383, .bands = 3, .volume = 2.0,
     .modulator = {FIXTURE_WAVE, 8, 76459, 44100, 32775},
     .carrier = {FIXTURE_AIFF, 16, 16424, 526}, .digest = 0xd9ed2215cb434a6cull},
    {.name = "n32768_b16383_v0_aiff16", .n = 32768, .v = 0, .bands = 16383, .volume = 0.5,
     .modulator = {FIXTURE_AIFF, 16, 76459, 44100, 32775},
     .carrier = {FIXTURE_AIFF, 8, 16422, 527}, .digest = 0x6b081777b22fa62dull},
};

// The sound options. The first rows give each option its neutral value and
// must keep the plain rows' digests above; the band range that covers every
// bin goes through the band table instead of the plain partition, and must
// too. The other rows pin each option's own path (their digests come from
// the first build of these options, checked by the tests of tests/sound_test.cpp
// and tests/bands_test.cpp for what they do).
void neutral_options(VocodeUserParams* p) {
    p->band_spacing = VOCODE_SPACING_LINEAR;
    p->low_hz = 0;
    p->high_hz = 0;
    p->noise_percent = 0;
    p->dry_percent = 0;
    p->formant_shift = 0;
    p->carrier_synth = VOCODE_CARRIER_FILE;
    p->unvoiced_percent = 0;
    p->hi_thru_percent = 0;
    p->gate_db = -121;
    p->freeze_at = -0.1;
    p->stereo = 0;
    p->spread_percent = 0;
}

constexpr PinnedModulator voice_22k = {FIXTURE_WAVE, 16, 9000, 22050, 256};
constexpr PinnedModulator voice_22k_aiff8 = {FIXTURE_AIFF, 8, 20000, 22050, 1024};
constexpr PinnedCarrier saw_carrier = {FIXTURE_WAVE, 16, 3000, 101};
constexpr PinnedCarrier saw_carrier_wave8 = {FIXTURE_WAVE, 8, 4000, 80};

const PinnedRun sound_option_runs[] = {
    {.name = "neutral_n256_v100_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k,
     .carrier = saw_carrier, .options = neutral_options, .digest = 0xd6c83b3916a737a9ull},
    {.name = "neutral_n1024_v512_b7_aiff8_mod", .n = 1024, .v = 512, .bands = 7, .volume = 0.37,
     .modulator = voice_22k_aiff8, .carrier = {FIXTURE_WAVE, 16, 5000, 120}, .options = neutral_options,
     .digest = 0x3d4810fa306814e4ull},
    // Bin 127 of 256 lies at 10938 Hz: every bin is within 0 ... 10980 Hz.
    {.name = "table_of_every_bin_n256_v100_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->high_hz = 10980; },
     .digest = 0xd6c83b3916a737a9ull},

    {.name = "log_n2048_b16", .n = 2048, .v = 1024, .bands = 16, .modulator = {FIXTURE_WAVE, 16, 30000, 22050, 2048},
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 100, p->high_hz = 8000; },
     .digest = 0x6a6b5aac108377c5ull},
    // Bins of 86 Hz: the lowest bands are widened to a bin each.
    {.name = "log_widened_n256_b16", .n = 256, .v = 100, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 100, p->high_hz = 8000; },
     .digest = 0xa3561ac3a78b4af4ull},
    {.name = "linear_range_n1024_b7", .n = 1024, .v = 512, .bands = 7, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->low_hz = 300, p->high_hz = 5000.5; },
     .digest = 0xcf8768d9fac86e4full},
    {.name = "noise_30_n512_b16_wave8", .n = 512, .v = 256, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier_wave8, .options = [](VocodeUserParams* p) { p->noise_percent = 30; }, .digest = 0x9bbd3f324818e7faull},
    {.name = "noise_100_n512_b16_plain", .n = 512, .v = 128, .bands = 16, .normalize = 0, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->noise_percent = 100; }, .digest = 0xca1b011ddddc9f58ull},
    {.name = "dry_40_n1024_b7_aiff8_mod", .n = 1024, .v = 512, .bands = 7, .volume = 0.37,
     .modulator = voice_22k_aiff8, .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->dry_percent = 40; },
     .digest = 0xd9eed48ed2c8a576ull},
    {.name = "formant_up_5_n1024_b32", .n = 1024, .v = 512, .bands = 32, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->formant_shift = 5; }, .digest = 0xdd5ea446ce7c9254ull},
    {.name = "formant_down_7_5_n512_b16", .n = 512, .v = 200, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->formant_shift = -7.5; }, .digest = 0x537e5b6f9f6eaeecull},
    {.name = "saw_110_165_n1024_b16", .n = 1024, .v = 512, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) {
         p->carrier_synth = VOCODE_CARRIER_SAW, p->pitch_count = 2, p->pitch_hz[0] = 110, p->pitch_hz[1] = 165;
     },
     .digest = 0xfa2a18b133c26bc0ull},
    {.name = "square_220_5_n512_b16", .n = 512, .v = 256, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_SQUARE, p->pitch_hz[0] = 220.5; },
     .digest = 0xfbbed0ecf883fa0aull},
    {.name = "noise_synth_n256_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->carrier_synth = VOCODE_CARRIER_NOISE; }, .digest = 0x085461df25e9467dull},
    // The expression options: neutral values (the band width is the bank
    // engine's) keep the plain bytes; each other path is pinned.
    {.name = "expression_neutral_n256_v100_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) {
         p->unvoiced_sensitivity = 100, p->hi_thru_hz = 600, p->gate_db = -120.5, p->band_width_percent = 400;
     },
     .digest = 0xd6c83b3916a737a9ull},
    {.name = "unvoiced_100_n512_b16", .n = 512, .v = 256, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->unvoiced_percent = 100, p->unvoiced_sensitivity = 50; },
     .digest = 0x009294cc1416cf9dull},
    {.name = "unvoiced_40_sensitive_n256_b13_plain", .n = 256, .v = 100, .bands = 13, .normalize = 0,
     .modulator = voice_22k, .carrier = saw_carrier_wave8,
     .options = [](VocodeUserParams* p) { p->unvoiced_percent = 40, p->unvoiced_sensitivity = 90; }, .digest = 0xf846d18886396650ull},
    {.name = "hi_thru_50_3000_n1024_b7_aiff8_mod", .n = 1024, .v = 512, .bands = 7, .volume = 0.37,
     .modulator = voice_22k_aiff8, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->hi_thru_percent = 50, p->hi_thru_hz = 3000; }, .digest = 0x1086eafd220fcc0eull},
    {.name = "gate_minus_30_n512_b16", .n = 512, .v = 200, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->gate_db = -30; }, .digest = 0x0eff53f8a2c701b5ull},
    {.name = "freeze_at_0_2_n256_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->freeze_at = 0.2; }, .digest = 0xdbc54eaa0f83fe85ull},
    {.name = "everything_n2048_b24", .n = 2048, .v = 1024, .bands = 24, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) {
         p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 80, p->high_hz = 9000;
         p->noise_percent = 15, p->dry_percent = 10, p->formant_shift = 2.5;
         p->carrier_synth = VOCODE_CARRIER_SAW, p->pitch_count = 3;
         p->pitch_hz[0] = 98, p->pitch_hz[1] = 146.8, p->pitch_hz[2] = 4999;
     },
     .digest = 0x2a97954475b788b7ull},

    // Stereo outputs: a stereo carrier channel by channel, the bands spread on
    // one path (a carrier file, a built-in one), and both at once.
    {.name = "stereo_carrier_n1024_b16", .n = 1024, .v = 512, .bands = 16, .modulator = voice_22k,
     .carrier = {FIXTURE_WAVE, 16, 3000, 101, 67}, .options = [](VocodeUserParams* p) { p->stereo = 1; },
     .digest = 0x6edf546c37eaacefull},
    {.name = "stereo_carrier_aiff8_n256_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k_aiff8,
     .carrier = {FIXTURE_AIFF, 8, 999, 50, 31}, .options = [](VocodeUserParams* p) { p->stereo = 1; },
     .digest = 0x82ec123b8467ecf9ull},
    {.name = "spread_100_n512_b16", .n = 512, .v = 256, .bands = 16, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->spread_percent = 100; }, .digest = 0x901c0189b2328dc7ull},
    {.name = "spread_35_log_saw_n1024_b24", .n = 1024, .v = 512, .bands = 24, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) {
         p->spread_percent = 35, p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 100, p->high_hz = 8000;
         p->carrier_synth = VOCODE_CARRIER_SAW, p->dry_percent = 10;
     },
     .digest = 0x96f3e5b86104cc78ull},
    {.name = "stereo_carrier_spread_100_n2048_b16", .n = 2048, .v = 1024, .bands = 16, .modulator = voice_22k,
     .carrier = {FIXTURE_WAVE, 16, 3000, 101, 67},
     .options = [](VocodeUserParams* p) { p->stereo = 1, p->spread_percent = 100; }, .digest = 0x60936958b25fa19aull},
};

// The engines. The transform with the engine's options at their neutral
// values (and a bank order, which it does not read) keeps the plain digest;
// with an attack and release it smooths each band from window to window.
// The filter bank's rows pin its path with each option (their digests come
// from the first build of the bank engine, whose kernel tests/bank_test.cpp
// checks against its design); the window (n, v) does not apply to them.
void bank_engine(VocodeUserParams* p) { p->engine = VOCODE_ENGINE_BANK; }
void bank_log(VocodeUserParams* p) {
    bank_engine(p);
    p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 100, p->high_hz = 8000;
}

const PinnedRun engine_runs[] = {
    {.name = "fft_neutral_engine_options_n256_v100_b13", .n = 256, .v = 100, .bands = 13, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->engine = VOCODE_ENGINE_FFT, p->bank_order = 2, p->attack_ms = 0; },
     .digest = 0xd6c83b3916a737a9ull},
    {.name = "fft_attack_release_n1024_v512_b16", .n = 1024, .v = 512, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { p->attack_ms = 50, p->release_ms = 200; },
     .digest = 0xc621ed34dc39df37ull},
    {.name = "fft_attack_only_log_n256_v128_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { p->band_spacing = VOCODE_SPACING_LOG, p->low_hz = 100, p->high_hz = 8000, p->attack_ms = 12.5; },
     .digest = 0xb599e781d73dcd99ull},
    {.name = "bank_defaults_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k, .carrier = saw_carrier,
     .options = bank_engine, .digest = 0x1d7edca701cd5f02ull},
    {.name = "bank_log_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k, .carrier = saw_carrier,
     .options = bank_log, .digest = 0xc9b3bc3950afab97ull},
    {.name = "bank_log_order2_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_log(p), p->bank_order = 2; }, .digest = 0xa8fcfd44ada885f6ull},
    {.name = "bank_log_order8_b32", .n = 256, .v = 128, .bands = 32, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_log(p), p->bank_order = 8; }, .digest = 0xeea997c5e36f8695ull},
    {.name = "bank_linear_range_b7", .n = 256, .v = 128, .bands = 7, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_engine(p), p->low_hz = 300, p->high_hz = 5000; }, .digest = 0x339b672c0c44e9c4ull},
    {.name = "bank_log_formant_up_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { bank_log(p), p->formant_shift = 3; },
     .digest = 0x5f345736853e25fcull},
    {.name = "bank_log_noise_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_log(p), p->noise_percent = 25; }, .digest = 0x53f9ed58126d9740ull},
    {.name = "bank_log_dry_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_log(p), p->dry_percent = 40; }, .digest = 0x4b74d7773e9352e8ull},
    {.name = "bank_log_saw_chord_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) {
         bank_log(p), p->carrier_synth = VOCODE_CARRIER_SAW, p->pitch_count = 2, p->pitch_hz[0] = 110,
                      p->pitch_hz[1] = 165;
     },
     .digest = 0x01e4cf130aab92e7ull},
    {.name = "bank_log_slow_plain_loud_b16", .n = 256, .v = 128, .bands = 16, .volume = 1.8, .normalize = 0,
     .modulator = voice_22k, .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_log(p), p->attack_ms = 30, p->release_ms = 200; },
     .digest = 0x44881ee0d457d8a9ull},
    {.name = "bank_log_aiff8_wave8_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k_aiff8,
     .carrier = saw_carrier_wave8, .options = bank_log, .digest = 0x485b26aecec17fa3ull},
    // The expression options on the bank: at their neutral values the plain
    // bank's bytes (the band width's neutral value is 100); each other path pinned.
    {.name = "bank_log_expression_neutral_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) {
         bank_log(p), p->unvoiced_sensitivity = 100, p->hi_thru_hz = 600, p->gate_db = -120.5, p->band_width_percent = 100;
     },
     .digest = 0xc9b3bc3950afab97ull},
    {.name = "bank_log_unvoiced_100_sensitive_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_log(p), p->unvoiced_percent = 100, p->unvoiced_sensitivity = 90; },
     .digest = 0x159a6cbe6efc2a2full},
    {.name = "bank_log_hi_thru_50_3000_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k_aiff8,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { bank_log(p), p->hi_thru_percent = 50, p->hi_thru_hz = 3000; },
     .digest = 0x298b3e9b22f5894full},
    {.name = "bank_log_gate_minus_30_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { bank_log(p), p->gate_db = -30; }, .digest = 0xd3004a3f9d8d3610ull},
    {.name = "bank_log_freeze_at_0_2_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { bank_log(p), p->freeze_at = 0.2; }, .digest = 0xa862d2e444d0fb12ull},
    {.name = "bank_log_band_width_250_b16", .n = 256, .v = 128, .bands = 16, .modulator = voice_22k,
     .carrier = saw_carrier, .options = [](VocodeUserParams* p) { bank_log(p), p->band_width_percent = 250; },
     .digest = 0x75800f48890fd8c8ull},
    {.name = "bank_linear_band_width_40_order2_b7", .n = 256, .v = 128, .bands = 7, .modulator = voice_22k,
     .carrier = saw_carrier,
     .options = [](VocodeUserParams* p) { bank_engine(p), p->bank_order = 2, p->band_width_percent = 40; },
     .digest = 0x0da8997b46497334ull},
};

class PinnedRunTest : public ::testing::TestWithParam<PinnedRun> {
protected:
    void TearDown() override { vocode_release(); }
};

TEST_P(PinnedRunTest, EveryLevelGivesThePinnedBytes) {
    const PinnedRun& c = GetParam();
    SimdLevelGuard guard;
    test_install_throwing_hook();
    const PinnedFiles files = fixture_pinned_inputs(c);
    for (SimdLevel level : simd_available_levels()) {
        SCOPED_TRACE(simd_level_name(level));
        simd_force_level(level);
        uint64_t digest = fixture_pinned_digest(c, files);
        EXPECT_EQ(digest, c.digest) << std::hex << "digest 0x" << digest;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PinnedRunTest, ::testing::ValuesIn(pinned_runs),
                         [](const ::testing::TestParamInfo<PinnedRun>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(SoundOptions, PinnedRunTest, ::testing::ValuesIn(sound_option_runs),
                         [](const ::testing::TestParamInfo<PinnedRun>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Engines, PinnedRunTest, ::testing::ValuesIn(engine_runs),
                         [](const ::testing::TestParamInfo<PinnedRun>& info) { return info.param.name; });

// The bundled example through the command line, as a user runs it.
TEST(GoldenExampleTest, BundledExampleIsPinned) {
    std::string out = test_scratch_path("example-output.wav");
    std::string cmd = std::string(KORVEL_VOCODE_PATH) + " " + test_shell_quote(KORVEL_SOURCE_DIR "/examples/voice.wav") +
                      " " + test_shell_quote(KORVEL_SOURCE_DIR "/examples/chord.wav") + " " + test_shell_quote(out);
    ASSERT_EQ(test_run(cmd), 0);
    uint64_t digest = fixture_fnv1a(test_read_file(out));
    if (std::getenv("KORVEL_PRINT_DIGESTS")) std::printf("example 0x%016" PRIx64 "ull\n", digest);
    EXPECT_EQ(digest, 0xb04342b2169ebec5ull) << std::hex << "digest 0x" << digest;
}

}  // namespace
