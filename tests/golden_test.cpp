// Pins the engine's output bytes for a set of runs. Any change of the
// arithmetic, however small, changes one of these digests; an optimisation
// must leave every one of them as it is.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/vocode.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

const PinnedRun golden_cases[] = {
    {"n2_v1_b1", 2, 1, 1, 1.0, 1, 1, 16, 1, 16, 301, 50, 7, 0xc95a9862798b35d5ull},
    {"n4_v2_b2", 4, 2, 2, 1.0, 1, 1, 16, 1, 16, 999, 77, 9, 0x614cc14a0ef82db9ull},
    {"n8_v3_b3_plain", 8, 3, 3, 1.0, 0, 1, 16, 1, 16, 1000, 100, 13, 0x1fde0fea32beb29dull},
    {"n64_v32_b32", 64, 32, 32, 1.0, 1, 1, 16, 1, 16, 5000, 640, 64, 0x087180836604fd5aull},
    {"n128_v64_b64_plain_aiff8_carrier", 128, 64, 64, 0.5, 0, 1, 16, 0, 8, 6000, 999, 50, 0x439d55263109289bull},
    {"n256_v100_b13", 256, 100, 13, 1.0, 1, 1, 16, 1, 16, 9000, 3000, 101, 0xd6c83b3916a737a9ull},
    {"n512_v256_b16_wave8", 512, 256, 16, 1.0, 1, 1, 8, 1, 8, 12000, 4000, 80, 0x1d701900e9bb3112ull},
    {"n1024_v512_b7_aiff8_mod", 1024, 512, 7, 0.37, 1, 0, 8, 1, 16, 20000, 5000, 120, 0x3d4810fa306814e4ull},
    {"n2048_v1024_b24_aiff16", 2048, 1024, 24, 1.0, 1, 0, 16, 0, 16, 30000, 7000, 200, 0x1eb7eb7ab01610fbull},
    {"n2048_v0_b1_loud", 2048, 0, 1, 2.0, 1, 1, 16, 1, 16, 20000, 3000, 150, 0xc2c9615ddbfe3928ull},
    {"n16384_v8192_b5", 16384, 8192, 5, 1.0, 1, 1, 16, 1, 16, 50000, 20000, 300, 0xcf7530d996e79e34ull},
    {"n32768_v16384_b64", 32768, 16384, 64, 1.0, 1, 1, 16, 1, 16, 70000, 9000, 441, 0x940084b622a4343full},
};

class GoldenTest : public ::testing::TestWithParam<PinnedRun> {
protected:
    void TearDown() override { vocode_release(); }
};

TEST_P(GoldenTest, OutputBytesArePinned) {
    const PinnedRun& c = GetParam();
    test_install_throwing_hook();
    uint64_t digest = fixture_pinned_digest(c, fixture_pinned_inputs(c, 22050, c.n));
    EXPECT_EQ(digest, c.digest) << std::hex << "digest 0x" << digest;
}

INSTANTIATE_TEST_SUITE_P(Runs, GoldenTest, ::testing::ValuesIn(golden_cases),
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
