// RIFF WAVE: the header as written and completed, the chunk walk of the
// reader on the layouts other writers use, and every refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/container_cases.h"
#include "support/test_support.h"
#include "wave/wave.h"
#include "wave/wave_internal.h"

namespace {

using Samples = std::vector<int16_t>;

// ---------------------------------------------------------------------------
// The written header

// Until the close, the RIFF size (4) and the data size (40) hold the
// placeholder. Samples are little-endian; 8-bit ones are unsigned around 128.
const ContainerTraits RIFF_CONTAINER{
    WAVE_FORMAT_RIFF, riff_open, ".wav", 44, {4, 40}, {0xEF, 0xBE, 0xAD, 0xDE}, 128, 0};

class RiffHeaderBytes : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(RiffHeaderBytes, CompletedAtClose) { container_expect_header(RIFF_CONTAINER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, RiffHeaderBytes,
    ::testing::Values(
        HeaderRow{"mono8_1000",
                  8,
                  1000,
                  {'R',  'I',  'F',  'F',  0x0C, 0x04, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
                   ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F,
                   0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 'd',  'a',  't',  'a',  0xE8, 0x03, 0x00, 0x00},
                  1044},
        HeaderRow{"mono8_1001",
                  8,
                  1001,
                  {'R',  'I',  'F',  'F',  0x0D, 0x04, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
                   ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x40, 0x1F,
                   0x00, 0x00, 0x01, 0x00, 0x08, 0x00, 'd',  'a',  't',  'a',  0xE9, 0x03, 0x00, 0x00},
                  1045},
        HeaderRow{"mono16_1000",
                  16,
                  1000,
                  {'R',  'I',  'F',  'F',  0xF4, 0x07, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
                   ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E,
                   0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0xD0, 0x07, 0x00, 0x00},
                  2044},
        HeaderRow{"mono16_1001",
                  16,
                  1001,
                  {'R',  'I',  'F',  'F',  0xF6, 0x07, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
                   ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E,
                   0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0xD2, 0x07, 0x00, 0x00},
                  2046},
        HeaderRow{"mono16_empty",
                  16,
                  0,
                  {'R',  'I',  'F',  'F',  0x24, 0x00, 0x00, 0x00, 'W',  'A',  'V',  'E',  'f',  'm',  't',
                   ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x80, 0x3E,
                   0x00, 0x00, 0x02, 0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x00, 0x00, 0x00, 0x00},
                  44}),
    RowName());

TEST(RiffCreate, StereoHeaderCountsEveryChannel) {
    std::string path = test_scratch_path("stereo.wav");
    WaveInfo info{44100, 16, 2, 0, WAVE_FORMAT_RIFF};
    WaveFile* file = wave_create(path.c_str(), &info);
    Samples samples{1, -1, 2, -2};
    wave_write(file, samples.data(), 4);
    wave_close(file);
    Bytes bytes = test_read_file(path);
    ASSERT_EQ(bytes.size(), 52u);
    // channels 2, rate 44100, byte rate 176400, block align 4, bits 16, data 8
    EXPECT_EQ(Bytes(bytes.begin() + 22, bytes.begin() + 44),
              (Bytes{0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04,
                     0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x08, 0x00, 0x00, 0x00}));
}

// ---------------------------------------------------------------------------
// Reading what other writers produce

Bytes riff(const Bytes& chunks) {
    return cat({text("RIFF"), le32(static_cast<uint32_t>(chunks.size() + 4)), text("WAVE"), chunks});
}

class RiffLayouts : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(RiffLayouts, OpenAndReadTheSamples) { container_expect_layout(RIFF_CONTAINER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, RiffLayouts,
    ::testing::Values(
        // length counts the samples of all channels, not frames
        LayoutRow{
            "stereo16",
            riff(cat({fmt_chunk(2, 44100, 16), text("data"), le32(8), le16(1), le16(0xFFFF), le16(2), le16(0xFFFE)})),
            44100,
            16,
            2,
            {1, -1, 2, -2}},
        LayoutRow{"list_between",
                  riff(cat({fmt_chunk(1, 8000, 8),
                            text("LIST"),
                            le32(10),
                            text("INFOISFT"),
                            {1, 0},
                            text("data"),
                            le32(2),
                            {0x00, 0xFF}})),
                  8000,
                  8,
                  1,
                  {-128, 127}},
        LayoutRow{"odd_chunk_with_pad",
                  riff(cat({fmt_chunk(1, 8000, 8),
                            text("junk"),
                            le32(3),
                            {'a', 'b', 'c', 0},
                            text("data"),
                            le32(3),
                            {0x81, 0x82, 0x83},
                            {0}})),
                  8000,
                  8,
                  1,
                  {1, 2, 3}},
        LayoutRow{"data_before_format",
                  riff(cat({text("data"), le32(4), le16(100), le16(0xFF9C), fmt_chunk(1, 11025, 16)})),
                  11025,
                  16,
                  1,
                  {100, -100}},
        LayoutRow{"format_of_18_bytes",
                  riff(cat({text("fmt "), le32(18), le16(1), le16(1), le32(22050), le32(44100), le16(2), le16(16),
                            le16(0), text("data"), le32(2), le16(0x1234)})),
                  22050,
                  16,
                  1,
                  {4660}},
        LayoutRow{
            "chunks_after_data",
            riff(cat({fmt_chunk(1, 8000, 8), text("data"), le32(1), {0x90}, {0}, text("cue "), le32(4), le32(0)})),
            8000,
            8,
            1,
            {16}},
        // A later chunk of the same id replaces the earlier one.
        LayoutRow{"second_format_wins",
                  riff(cat({fmt_chunk(1, 8000, 8), fmt_chunk(1, 16000, 16), text("data"), le32(2), le16(7)})),
                  16000,
                  16,
                  1,
                  {7}},
        // Bytes after the end that the RIFF size gives are not looked at.
        LayoutRow{
            "trailing_garbage",
            cat({riff(cat({fmt_chunk(1, 8000, 8), text("data"), le32(1), {0x80}})), {0}, text("data"), le32(1000)}),
            8000,
            8,
            1,
            {0}}),
    RowName());

// ---------------------------------------------------------------------------
// Refusals: the container's own messages, straight from its open.

class RiffMalformed : public ::testing::TestWithParam<MalformedRow> {};

TEST_P(RiffMalformed, Reports) {
    const MalformedRow& row = GetParam();
    EXPECT_EQ(container_open_report(RIFF_CONTAINER, row.bytes, row.fail_at), row.message);
}

const Bytes FMT8 = fmt_chunk(1, 8000, 8);
const Bytes DATA2 = cat({text("data"), le32(2), {0x80, 0x80}});

INSTANTIATE_TEST_SUITE_P(
    Rows, RiffMalformed,
    ::testing::Values(
        MalformedRow{"ends_where_chunk_expected", cat({text("RIFF"), le32(100), text("WAVE"), FMT8}),
                     "riff_open: bad format: EOF encountered where chunk expected\n"},
        MalformedRow{"ends_inside_chunk_id", cat({text("RIFF"), le32(100), text("WAVE"), text("da")}),
                     "riff_open: bad format: EOF encountered where chunk expected\n"},
        MalformedRow{"read_error_where_chunk_expected", riff(cat({FMT8, DATA2})),
                     "riff_open: bad format: error encountered where chunk expected: Input/output error\n", 12},
        // A header never completed: the end is negative, no chunk is examined.
        MalformedRow{"placeholder_size", cat({text("RIFF"), le32(0xDEADBEEF), text("WAVE"), FMT8, DATA2}),
                     "riff_open: bad format: format chunk not found\n"},
        MalformedRow{"no_format_chunk", riff(DATA2), "riff_open: bad format: format chunk not found\n"},
        MalformedRow{"no_data_chunk", riff(FMT8), "riff_open: bad format: data chunk not found\n"},
        MalformedRow{"riff_size_ends_before_data", cat({text("RIFF"), le32(4 + 24), text("WAVE"), FMT8, DATA2}),
                     "riff_open: bad format: data chunk not found\n"},
        MalformedRow{
            "float_samples",
            riff(cat({text("fmt "), le32(16), le16(3), le16(1), le32(8000), le32(32000), le16(4), le16(32), DATA2})),
            "riff_open: bad format: only PCM data is supported\n"},
        MalformedRow{"extensible",
                     riff(cat({text("fmt "), le32(16), le16(0xFFFE), le16(1), le32(8000), le32(16000), le16(2),
                               le16(16), DATA2})),
                     "riff_open: bad format: only PCM data is supported\n"},
        MalformedRow{"zero_bits", riff(cat({fmt_chunk(1, 8000, 0), DATA2})),
                     "riff_open: bad format: bits per sample must be positive\n"},
        MalformedRow{"negative_bits", riff(cat({fmt_chunk(1, 8000, 0xFFF0), DATA2})),
                     "riff_open: bad format: bits per sample must be positive\n"},
        // Sizes that would turn a 32-bit offset back, or run past the end of the
        // file while the RIFF size promises more: the walk ends there.
        MalformedRow{"size_wraps_offset",
                     cat({text("RIFF"), le32(0x7FFFFFF0), text("WAVE"), FMT8, text("junk"), le32(0xFFFFFFD0), DATA2}),
                     "riff_open: bad format: data chunk not found\n"},
        MalformedRow{"size_beyond_31_bits",
                     cat({text("RIFF"), le32(0x7FFFFFF0), text("WAVE"), FMT8, text("junk"), le32(0x7FFFFFF8), DATA2}),
                     "riff_open: bad format: data chunk not found\n"},
        MalformedRow{"largest_size",
                     cat({text("RIFF"), le32(0x7FFFFFF0), text("WAVE"), FMT8, text("junk"), le32(0xFFFFFFFF), DATA2}),
                     "riff_open: bad format: data chunk not found\n"},
        MalformedRow{"chunk_past_end_of_file",
                     cat({text("RIFF"), le32(0x10000), text("WAVE"), FMT8, text("LIST"), le32(1000), zeros(20), DATA2}),
                     "riff_open: bad format: data chunk not found\n"}),
    RowName());

TEST(RiffOpen, DeclinesOtherFilesWithoutAReport) {
    container_expect_declined(RIFF_CONTAINER, {{},
                                               text("RIF"),
                                               cat({text("RIFX"), le32(36), text("WAVE")}),
                                               cat({text("RIFF"), le32(36), text("WAVX")}),
                                               cat({text("FORM"), be32(46), text("AIFF")})});
}

TEST(RiffOpen, ADataChunkPastTheEndOfTheFileReadsAsFarAsItGoes) {
    // The RIFF size promises more chunks; the data chunk runs past the end.
    Samples expected(1000, 0);
    expected[0] = -128;
    expected[1] = 127;
    expected[2] = 1;
    Bytes bytes = cat({text("RIFF"), le32(0x10000), text("WAVE"), FMT8, text("data"), le32(1000), {0x00, 0xFF, 0x81}});
    container_expect_layout(RIFF_CONTAINER, {"cut", bytes, 8000, 8, 1, expected});
}

TEST(RiffOpen, LeavesTheStreamAtTheFirstSample) {
    ByteStream stream(riff(cat({FMT8, text("LIST"), le32(4), text("INFO"), DATA2})));
    WaveInfo info{};
    WaveFile* file = riff_open(stream.get(), &info);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::ftell(stream.get()), 12 + 24 + 12 + 8);
    EXPECT_EQ(file->big_endian, 0);
    EXPECT_EQ(file->bias, 128);
    std::free(file);
}

}  // namespace
