// The vector paths of the transforms, the engine and the sample coding
// against the plain ones: every instruction-set level must give the same bits.
// Pinned runs over window lengths 2 .. 32768 with the band counts at their
// edges, both sample widths and both containers, at every level; the
// transforms and the real-signal magnitudes bit for bit across levels and
// against the inverse's definition; samples through more than one I/O block.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/vocode.h"
#include "fft/fft.h"
#include "fft/fft_real.h"
#include "fft/simd.h"
#include "naive_dft.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "support/test_tables.h"
#include "wave/wave.h"

namespace {

// The levels this processor can run, the baseline first.
std::vector<SimdLevel> available_levels() {
    std::vector<SimdLevel> levels = {SIMD_BASELINE};
    if (simd_best_level() == SIMD_AVX2) levels.push_back(SIMD_AVX2);
    return levels;
}

const char* level_name(SimdLevel level) { return level == SIMD_AVX2 ? "avx2" : "baseline"; }

// Puts the level in use back as it was.
struct LevelGuard {
    SimdLevel saved = simd_level();
    ~LevelGuard() { simd_force_level(saved); }
};

bool same_bits(const void* a, const void* b, size_t bytes) { return std::memcmp(a, b, bytes) == 0; }

TEST(SimdLevelTest, ForcingIsLimitedToWhatTheProcessorRuns) {
    LevelGuard guard;
    EXPECT_EQ(simd_force_level(SIMD_BASELINE), SIMD_BASELINE);
    EXPECT_EQ(simd_level(), SIMD_BASELINE);
    EXPECT_EQ(simd_force_level(SIMD_AVX2), simd_best_level());
    EXPECT_EQ(simd_level(), simd_best_level());
    if (simd_best_level() != SIMD_AVX2) std::printf("note: no AVX2 on this processor; only the baseline runs\n");
}

// ---------------------------------------------------------------------------
// Pinned runs. The digests were taken from the straightforward implementation
// (one table lookup per butterfly, the sine table negated for the inverse,
// tables rebuilt per window, samples moved byte by byte), before any of the
// faster paths existed.

const PinnedRun pinned_runs[] = {
    {"n2_b1", 2, 1, 1, 1.0, 1, 1, 16, 1, 16, 200, 38, 13, 0xeddc1d8d9876c6d8ull},
    {"n2_b1_plain_aiff8", 2, 0, 1, 0.8, 0, 0, 8, 1, 16, 200, 38, 13, 0xf49fd83c67bd76deull},
    {"n4_b1", 4, 2, 1, 1.0, 1, 1, 16, 1, 16, 200, 39, 13, 0x2bfcffa5b74586f9ull},
    {"n4_b2_plain_aiff8", 4, 1, 2, 0.8, 0, 0, 8, 1, 16, 200, 39, 13, 0xa6227cbcc2194209ull},
    {"n8_b1", 8, 4, 1, 1.0, 1, 1, 16, 1, 16, 200, 41, 13, 0x36695c1f048014d7ull},
    {"n8_b4_plain_aiff8", 8, 2, 4, 0.8, 0, 0, 8, 1, 16, 200, 41, 13, 0x6f6bddc00ea4fcb8ull},
    {"n8_b3_loud_wave8", 8, 3, 3, 2.0, 1, 1, 8, 0, 16, 200, 44, 14, 0xbae4ff88b0dfab82ull},
    {"n8_b3_v0_aiff16", 8, 0, 3, 0.5, 1, 0, 16, 0, 8, 200, 42, 15, 0x00ef73cbaf194613ull},
    {"n16_b1", 16, 8, 1, 1.0, 1, 1, 16, 1, 16, 200, 45, 13, 0x3f6d732f1845c66aull},
    {"n16_b8_plain_aiff8", 16, 4, 8, 0.8, 0, 0, 8, 1, 16, 200, 45, 13, 0xafde7d5627834706ull},
    {"n16_b3_loud_wave8", 16, 7, 3, 2.0, 1, 1, 8, 0, 16, 200, 48, 14, 0x3c4950be568560b8ull},
    {"n16_b7_v0_aiff16", 16, 0, 7, 0.5, 1, 0, 16, 0, 8, 200, 46, 15, 0x24e76dc217dea948ull},
    {"n32_b1", 32, 16, 1, 1.0, 1, 1, 16, 1, 16, 200, 53, 13, 0xdecb2762b2af5031ull},
    {"n32_b16_plain_aiff8", 32, 8, 16, 0.8, 0, 0, 8, 1, 16, 200, 53, 13, 0x0b87b4df76f6c130ull},
    {"n32_b3_loud_wave8", 32, 15, 3, 2.0, 1, 1, 8, 0, 16, 200, 56, 14, 0x73f0cebd7ad2419dull},
    {"n32_b15_v0_aiff16", 32, 0, 15, 0.5, 1, 0, 16, 0, 8, 200, 54, 15, 0x6f462d2ec4fbaacaull},
    {"n64_b1", 64, 32, 1, 1.0, 1, 1, 16, 1, 16, 200, 69, 14, 0x409bbb1f87ffad02ull},
    {"n64_b32_plain_aiff8", 64, 16, 32, 0.8, 0, 0, 8, 1, 16, 200, 69, 14, 0xc5a9ceca60ade366ull},
    {"n64_b3_loud_wave8", 64, 31, 3, 2.0, 1, 1, 8, 0, 16, 200, 72, 15, 0xa72c9414c55494b1ull},
    {"n64_b31_v0_aiff16", 64, 0, 31, 0.5, 1, 0, 16, 0, 8, 200, 70, 16, 0xd6d46bac58430288ull},
    {"n128_b1", 128, 64, 1, 1.0, 1, 1, 16, 1, 16, 299, 101, 15, 0xedaf1a9335d3eb60ull},
    {"n128_b64_plain_aiff8", 128, 32, 64, 0.8, 0, 0, 8, 1, 16, 299, 101, 15, 0x943e5a6d4790c6aaull},
    {"n128_b3_loud_wave8", 128, 63, 3, 2.0, 1, 1, 8, 0, 16, 299, 104, 16, 0x9019c11e68f99551ull},
    {"n128_b63_v0_aiff16", 128, 0, 63, 0.5, 1, 0, 16, 0, 8, 299, 102, 17, 0x3edf8e4a1a483428ull},
    {"n256_b1", 256, 128, 1, 1.0, 1, 1, 16, 1, 16, 598, 165, 17, 0xb60e896f10f968cfull},
    {"n256_b128_plain_aiff8", 256, 64, 128, 0.8, 0, 0, 8, 1, 16, 598, 165, 17, 0x4b21eb44f9d7bfcaull},
    {"n256_b3_loud_wave8", 256, 127, 3, 2.0, 1, 1, 8, 0, 16, 598, 168, 18, 0x694fa5b225090917ull},
    {"n256_b127_v0_aiff16", 256, 0, 127, 0.5, 1, 0, 16, 0, 8, 598, 166, 19, 0x68db002ee301d006ull},
    {"n512_b1", 512, 256, 1, 1.0, 1, 1, 16, 1, 16, 1195, 293, 21, 0x348e202561fa3bceull},
    {"n512_b256_plain_aiff8", 512, 128, 256, 0.8, 0, 0, 8, 1, 16, 1195, 293, 21, 0xfcb3dd9de9ba723bull},
    {"n512_b3_loud_wave8", 512, 255, 3, 2.0, 1, 1, 8, 0, 16, 1195, 296, 22, 0xbd8d4cf7869aa7b2ull},
    {"n512_b255_v0_aiff16", 512, 0, 255, 0.5, 1, 0, 16, 0, 8, 1195, 294, 23, 0xf86d3516b65bf6aeull},
    {"n1024_b1", 1024, 512, 1, 1.0, 1, 1, 16, 1, 16, 2390, 549, 29, 0x5132ed46dcff11c4ull},
    {"n1024_b512_plain_aiff8", 1024, 256, 512, 0.8, 0, 0, 8, 1, 16, 2390, 549, 29, 0x0b08885b3526b99bull},
    {"n1024_b3_loud_wave8", 1024, 511, 3, 2.0, 1, 1, 8, 0, 16, 2390, 552, 30, 0x35c5b47b13d1ead9ull},
    {"n1024_b511_v0_aiff16", 1024, 0, 511, 0.5, 1, 0, 16, 0, 8, 2390, 550, 31, 0xa99676a130e3f46full},
    {"n2048_b1", 2048, 1024, 1, 1.0, 1, 1, 16, 1, 16, 4779, 1061, 45, 0xd0463134f55d6eefull},
    {"n2048_b1024_plain_aiff8", 2048, 512, 1024, 0.8, 0, 0, 8, 1, 16, 4779, 1061, 45, 0xdbbb2c2ec0757a59ull},
    {"n2048_b3_loud_wave8", 2048, 1023, 3, 2.0, 1, 1, 8, 0, 16, 4779, 1064, 46, 0x95a1744110feb1efull},
    {"n2048_b1023_v0_aiff16", 2048, 0, 1023, 0.5, 1, 0, 16, 0, 8, 4779, 1062, 47, 0x9510610297503fdbull},
    {"n4096_b1", 4096, 2048, 1, 1.0, 1, 1, 16, 1, 16, 9558, 2085, 77, 0x8f121e03b0afd136ull},
    {"n4096_b2048_plain_aiff8", 4096, 1024, 2048, 0.8, 0, 0, 8, 1, 16, 9558, 2085, 77, 0x8178eb7621354d89ull},
    {"n4096_b3_loud_wave8", 4096, 2047, 3, 2.0, 1, 1, 8, 0, 16, 9558, 2088, 78, 0x575ea343b0eede21ull},
    {"n4096_b2047_v0_aiff16", 4096, 0, 2047, 0.5, 1, 0, 16, 0, 8, 9558, 2086, 79, 0x3faa367ca6d3b70eull},
    {"n8192_b1", 8192, 4096, 1, 1.0, 1, 1, 16, 1, 16, 19115, 4133, 141, 0x46995b2dc2cd8150ull},
    {"n8192_b4096_plain_aiff8", 8192, 2048, 4096, 0.8, 0, 0, 8, 1, 16, 19115, 4133, 141, 0x1b5927e910915402ull},
    {"n8192_b3_loud_wave8", 8192, 4095, 3, 2.0, 1, 1, 8, 0, 16, 19115, 4136, 142, 0xccf9d2ce86a59645ull},
    {"n8192_b4095_v0_aiff16", 8192, 0, 4095, 0.5, 1, 0, 16, 0, 8, 19115, 4134, 143, 0xec600dae03911674ull},
    {"n16384_b1", 16384, 8192, 1, 1.0, 1, 1, 16, 1, 16, 38230, 8229, 269, 0xee4f1efc3872828full},
    {"n16384_b8192_plain_aiff8", 16384, 4096, 8192, 0.8, 0, 0, 8, 1, 16, 38230, 8229, 269, 0x01bbd912fc04ee19ull},
    {"n16384_b3_loud_wave8", 16384, 8191, 3, 2.0, 1, 1, 8, 0, 16, 38230, 8232, 270, 0xca1b9aa189440e14ull},
    {"n16384_b8191_v0_aiff16", 16384, 0, 8191, 0.5, 1, 0, 16, 0, 8, 38230, 8230, 271, 0xbadc496530531df3ull},
    {"n32768_b1", 32768, 16384, 1, 1.0, 1, 1, 16, 1, 16, 76459, 16421, 525, 0x58e5e52da7fdb69dull},
    {"n32768_b16384_plain_aiff8", 32768, 8192, 16384, 0.8, 0, 0, 8, 1, 16, 76459, 16421, 525, 0x215bef5a2529804dull},
    {"n32768_b3_loud_wave8", 32768, 16383, 3, 2.0, 1, 1, 8, 0, 16, 76459, 16424, 526, 0xd9ed2215cb434a6cull},
    {"n32768_b16383_v0_aiff16", 32768, 0, 16383, 0.5, 1, 0, 16, 0, 8, 76459, 16422, 527, 0x6b081777b22fa62dull},
};

class PinnedRunTest : public ::testing::TestWithParam<PinnedRun> {
protected:
    void TearDown() override { vocode_release(); }
};

TEST_P(PinnedRunTest, EveryLevelGivesThePinnedBytes) {
    const PinnedRun& c = GetParam();
    LevelGuard guard;
    test_install_throwing_hook();
    const PinnedFiles files = fixture_pinned_inputs(c, 44100, c.n + 7);

    for (SimdLevel level : available_levels()) {
        SCOPED_TRACE(level_name(level));
        simd_force_level(level);
        uint64_t digest = fixture_pinned_digest(c, files);
        EXPECT_EQ(digest, c.digest) << std::hex << "digest 0x" << digest;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, PinnedRunTest, ::testing::ValuesIn(pinned_runs),
                         [](const ::testing::TestParamInfo<PinnedRun>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Transforms

// Random parts in [-1, 1), every seventh value a zero of either sign.
std::vector<Complex> signal_with_zeros(int32_t n, uint64_t seed) {
    TestRandom random(seed);
    std::vector<Complex> x(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; i++) {
        x[i] = {random.next(), random.next()};
        if (i % 7 == 3) x[i].re = (i % 2) ? -0.0 : 0.0;
        if (i % 7 == 5) x[i].im = (i % 3) ? -0.0 : 0.0;
    }
    return x;
}

// At every level: the inverse is the forward transform with the sine table
// negated (as the inverse is defined), to the bit, signed zeros included;
// shared tables and the call's own give the same bits; the caller's tables are
// unchanged. Across levels: the same bits.
TEST(TransformLevelsTest, AgreeToTheBitAtEveryLength) {
    LevelGuard guard;
    for (int32_t n = 1; n <= 32768; n *= 2) {
        SCOPED_TRACE(n);
        TestTables t(n);
        std::vector<double> cos_before(t.cos_table, t.cos_table + n);
        std::vector<double> sin_before(t.sin_table, t.sin_table + n);
        std::vector<int32_t> bitrev_before(t.bitrev_table, t.bitrev_table + n);
        std::vector<double> negated_sin(sin_before);
        for (double& v : negated_sin) v = -v;
        const std::vector<Complex> input = signal_with_zeros(n, 0x1e7e1u + static_cast<uint64_t>(n));
        const size_t bytes = input.size() * sizeof(Complex);

        std::vector<Complex> first_forward, first_inverse;
        for (SimdLevel level : available_levels()) {
            SCOPED_TRACE(level_name(level));
            simd_force_level(level);
            std::vector<Complex> forward = input, own = input, inverse = input, by_definition = input;
            fft_forward(forward.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
            fft_forward(own.data(), n, nullptr, nullptr, nullptr);
            fft_inverse(inverse.data(), n, t.cos_table, t.sin_table, t.bitrev_table);
            fft_forward(by_definition.data(), n, t.cos_table, negated_sin.data(), t.bitrev_table);

            ASSERT_TRUE(same_bits(forward.data(), own.data(), bytes));
            ASSERT_TRUE(same_bits(inverse.data(), by_definition.data(), bytes));
            ASSERT_TRUE(same_bits(t.cos_table, cos_before.data(), n * sizeof(double)));
            ASSERT_TRUE(same_bits(t.sin_table, sin_before.data(), n * sizeof(double)));
            ASSERT_TRUE(same_bits(t.bitrev_table, bitrev_before.data(), n * sizeof(int32_t)));
            if (first_forward.empty()) {
                first_forward = forward;
                first_inverse = inverse;
            } else {
                ASSERT_TRUE(same_bits(forward.data(), first_forward.data(), bytes));
                ASSERT_TRUE(same_bits(inverse.data(), first_inverse.data(), bytes));
            }
        }
    }
}

// The vector path against the direct sums, where those are still quick.
TEST(TransformLevelsTest, EveryLevelMatchesTheDirectDft) {
    LevelGuard guard;
    for (SimdLevel level : available_levels()) {
        SCOPED_TRACE(level_name(level));
        simd_force_level(level);
        for (int32_t n : {4, 8, 32, 2048}) {
            SCOPED_TRACE(n);
            std::vector<Complex> x = signal_with_zeros(n, 99);
            std::vector<LongComplex> expected = naive_dft(to_long(x.data(), x.size()), -1);
            fft_forward(x.data(), n, nullptr, nullptr, nullptr);
            long double bound = 128.0L * 2.2e-16L * (ilog2(n) + 1) * std::sqrt(static_cast<long double>(n));
            EXPECT_LE(max_error(x.data(), expected, x.size()), bound);
        }
    }
}

// At every level, bit for bit alike; what the call keeps for one length gives
// the bits of a fresh start after another length has been used, and after a
// release; the places h+1 .. n-1 keep the input.
TEST(RealTransformLevelsTest, AgreeToTheBitAtEveryLength) {
    LevelGuard guard;
    for (int32_t n = 2; n <= 32768; n *= 2) {
        SCOPED_TRACE(n);
        TestRandom random(0xbea7u + static_cast<uint64_t>(n));
        std::vector<double> input(static_cast<size_t>(n));
        for (double& v : input) v = random.next();
        std::vector<double> first;
        for (SimdLevel level : available_levels()) {
            SCOPED_TRACE(level_name(level));
            simd_force_level(level);
            std::vector<double> x = input;
            fft_real_magnitude(x.data(), n);
            ASSERT_TRUE(same_bits(x.data() + n / 2 + 1, input.data() + n / 2 + 1, (n - n / 2 - 1) * sizeof(double)));
            if (first.empty())
                first = x;
            else
                ASSERT_TRUE(same_bits(x.data(), first.data(), x.size() * sizeof(double)));

            std::vector<double> other(16, 0.25);
            fft_real_magnitude(other.data(), 16);
            std::vector<double> again = input;
            fft_real_magnitude(again.data(), n);
            ASSERT_TRUE(same_bits(again.data(), first.data(), x.size() * sizeof(double)));
            fft_real_release();
            fft_scratch_release();
            again = input;
            fft_real_magnitude(again.data(), n);
            ASSERT_TRUE(same_bits(again.data(), first.data(), x.size() * sizeof(double)));
        }
    }
}

// ---------------------------------------------------------------------------
// Sample coding in blocks

struct Coding {
    int32_t format;
    int8_t bits;
    size_t header;  // bytes before the first sample, as our writer makes them
};

// The file bytes of one sample, written out from the coding rules.
void encode_by_hand(const Coding& coding, int16_t sample, std::vector<uint8_t>* out) {
    uint32_t word = static_cast<uint16_t>(sample);
    if (coding.bits == 8) {
        out->push_back(static_cast<uint8_t>(coding.format == WAVE_FORMAT_RIFF ? (sample + 128) & 0xFF : word & 0xFF));
    } else if (coding.format == WAVE_FORMAT_RIFF) {
        out->push_back(static_cast<uint8_t>(word & 0xFF));
        out->push_back(static_cast<uint8_t>(word >> 8));
    } else {
        out->push_back(static_cast<uint8_t>(word >> 8));
        out->push_back(static_cast<uint8_t>(word & 0xFF));
    }
}

// Far more samples than one I/O block holds, written in one call: the bytes are
// the hand-coded ones; read back in one call and in odd pieces they are the
// samples; cut short at an odd byte several blocks in, the samples up to the
// cut read back and every later one (the cut one included) reads as 0.
TEST(SampleBlocksTest, LongRunsCodeAndCutLikeSingleSamples) {
    const Coding codings[] = {
        {WAVE_FORMAT_RIFF, 8, 44}, {WAVE_FORMAT_AIFF, 8, 54}, {WAVE_FORMAT_RIFF, 16, 44}, {WAVE_FORMAT_AIFF, 16, 54}};
    const uint32_t count = 50001;
    for (const Coding& coding : codings) {
        SCOPED_TRACE(::testing::Message() << coding.format << "/" << static_cast<int>(coding.bits));
        int32_t full = coding.bits == 8 ? 128 : 32768;
        std::vector<int16_t> samples(count);
        for (uint32_t i = 0; i < count; i++)
            samples[i] = static_cast<int16_t>(static_cast<int32_t>((i * 40503u) % (2u * full)) - full);

        std::string path = test_scratch_path("long");
        WaveInfo info{};
        info.rate = 8000;
        info.bits = coding.bits;
        info.channels = 1;
        info.format = coding.format;
        WaveFile* file = wave_create(path.c_str(), &info);
        wave_write(file, samples.data(), count);
        wave_close(file);

        std::vector<uint8_t> expected;
        for (int16_t s : samples) encode_by_hand(coding, s, &expected);
        std::vector<uint8_t> bytes = test_read_file(path);
        ASSERT_GE(bytes.size(), coding.header + expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + static_cast<long>(coding.header)));

        WaveInfo back{};
        file = wave_open(path.c_str(), &back);
        std::vector<int16_t> got(count, 99);
        EXPECT_EQ(wave_read(file, got.data(), count + 10), count);
        EXPECT_EQ(got, samples);
        wave_seek(file, 0);
        std::vector<int16_t> pieces;
        std::vector<int16_t> piece(4099);
        uint32_t n;
        while ((n = wave_read(file, piece.data(), static_cast<uint32_t>(piece.size()))) > 0)
            pieces.insert(pieces.end(), piece.begin(), piece.begin() + n);
        EXPECT_EQ(pieces, samples);
        wave_close(file);

        const size_t width = coding.bits == 8 ? 1 : 2;
        const uint32_t kept = 37777;
        std::filesystem::resize_file(path, coding.header + kept * width + (width - 1));
        file = wave_open(path.c_str(), &back);
        got.assign(count, 99);
        EXPECT_EQ(wave_read(file, got.data(), count), count);
        std::vector<int16_t> cut(samples.begin(), samples.begin() + kept);
        cut.resize(count, 0);
        EXPECT_EQ(got, cut);
        EXPECT_EQ(wave_read(file, got.data(), 1), 0u);
        wave_close(file);
    }
}

}  // namespace
