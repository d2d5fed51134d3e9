// SPDX-License-Identifier: MIT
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
const ContainerTraits RIFF_CONTAINER{SOUND_FORMAT_RIFF_WAVE,   riff_open, ".wav", 44, {4, 40},
                                     {0xEF, 0xBE, 0xAD, 0xDE}, 128,       0};

// The 44 bytes of a written header, each field as the close leaves it.
struct RiffHeaderFields {
    uint32_t riff_size;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint32_t byte_rate;
    uint16_t block_align;
    uint16_t bits;
    uint32_t data_size;
};

Bytes riff_header(const RiffHeaderFields& f) {
    return cat({text("RIFF"), le32(f.riff_size), text("WAVE"), text("fmt "), le32(16), le16(1), le16(f.channels),
                le32(f.rate), le32(f.byte_rate), le16(f.block_align), le16(f.bits), text("data"), le32(f.data_size)});
}

class RiffHeaderBytes : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(RiffHeaderBytes, CompletedAtClose) { container_expect_header(RIFF_CONTAINER, GetParam()); }

// No pad byte follows an odd data size, and the RIFF size does not count one.
INSTANTIATE_TEST_SUITE_P(
    Rows, RiffHeaderBytes,
    ::testing::Values(
        HeaderRow{"mono8_1000", 8, 1000,
                  riff_header({.riff_size = 1036, .byte_rate = 8000, .block_align = 1, .bits = 8, .data_size = 1000}),
                  1044},
        HeaderRow{"mono8_1001", 8, 1001,
                  riff_header({.riff_size = 1037, .byte_rate = 8000, .block_align = 1, .bits = 8, .data_size = 1001}),
                  1045},
        HeaderRow{"mono16_1000", 16, 1000,
                  riff_header({.riff_size = 2036, .byte_rate = 16000, .block_align = 2, .bits = 16, .data_size = 2000}),
                  2044},
        HeaderRow{"mono16_1001", 16, 1001,
                  riff_header({.riff_size = 2038, .byte_rate = 16000, .block_align = 2, .bits = 16, .data_size = 2002}),
                  2046},
        HeaderRow{"mono16_empty", 16, 0,
                  riff_header({.riff_size = 36, .byte_rate = 16000, .block_align = 2, .bits = 16, .data_size = 0}),
                  44}),
    RowName());

// Written into a pipe, which no close can go back to, both sizes are
// 0xFFFFFFFF from the start: "to the end of the stream". Each header is
// spelled out byte by byte; the short rows give the whole file.
class RiffStreamBytes : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(RiffStreamBytes, SizesUnknownFromTheStart) { container_expect_stream(RIFF_CONTAINER, GetParam()); }

const Bytes RIFF_STREAM_HEAD{
    'R', 'I', 'F',  'F',  0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',  'E',  'f',  'm',
    't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00};  // ... up to the rate, 8000 Hz
const Bytes RIFF_STREAM_16 = cat(
    {RIFF_STREAM_HEAD, {0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00}, {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF}});
const Bytes RIFF_STREAM_8 = cat(
    {RIFF_STREAM_HEAD, {0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00}, {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF}});

INSTANTIATE_TEST_SUITE_P(Rows, RiffStreamBytes,
                         ::testing::Values(HeaderRow{"mono16_3", 16, 3,
                                                     cat({RIFF_STREAM_16, {0x64, 0x00, 0x63, 0x00, 0x62, 0x00}}), 50},
                                           HeaderRow{"mono8_3", 8, 3, cat({RIFF_STREAM_8, {0xE4, 0xE3, 0xE2}}), 47},
                                           HeaderRow{"mono16_1001", 16, 1001, RIFF_STREAM_16, 2046},
                                           HeaderRow{"mono8_1001", 8, 1001, RIFF_STREAM_8, 1045},
                                           HeaderRow{"mono16_empty", 16, 0, RIFF_STREAM_16, 44}),
                         RowName());

TEST(RiffCreate, StereoHeaderCountsEveryChannel) {
    std::string path = test_scratch_path("stereo.wav");
    WaveInfo info{44100, 16, 2, 0, SOUND_FORMAT_RIFF_WAVE};
    WaveFile* file = wave_create(path.c_str(), &info);
    Samples samples{1, -1, 2, -2};
    wave_write(file, samples.data(), 4);
    wave_close(file);
    Bytes bytes = test_read_file(path);
    ASSERT_EQ(bytes.size(), 52u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 44), riff_header({.riff_size = 44,
                                                                     .channels = 2,
                                                                     .rate = 44100,
                                                                     .byte_rate = 176400,
                                                                     .block_align = 4,
                                                                     .bits = 16,
                                                                     .data_size = 8}));
}

// ---------------------------------------------------------------------------
// Reading what other writers produce

Bytes riff(const Bytes& chunks) {
    return cat({text("RIFF"), le32(static_cast<uint32_t>(chunks.size() + 4)), text("WAVE"), chunks});
}

// Sub-format GUIDs as an extensible format chunk stores them.
const Bytes PCM_GUID{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const Bytes FLOAT_GUID{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// An extensible (0xFFFE) mono format chunk of 40 bytes, as recorders and
// converters write it: bits is the width each sample takes in the file.
Bytes extensible_fmt(uint32_t rate, uint16_t bits, uint16_t valid_bits, const Bytes& sub_format = PCM_GUID) {
    uint16_t align = static_cast<uint16_t>((bits + 7) / 8);
    return cat({text("fmt "), le32(40), le16(0xFFFE), le16(1), le32(rate), le32(rate * align), le16(align), le16(bits),
                le16(22), le16(valid_bits), le32(0x4), sub_format});
}

// What a writer streaming to a pipe leaves: the RIFF and data sizes it could
// not go back to fill in.
Bytes streamed_riff(uint32_t unknown, const Bytes& chunks_before_data, const Bytes& samples) {
    return cat({text("RIFF"), le32(unknown), text("WAVE"), chunks_before_data, text("data"), le32(unknown), samples});
}

const Bytes LIST_INFO = cat({text("LIST"), le32(4), text("INFO")});

class RiffLayouts : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(RiffLayouts, OpenAndReadTheSamples) { container_expect_layout(RIFF_CONTAINER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, RiffLayouts,
    ::testing::Values(
        // Two frames of two channels: frames count one sample of each channel,
        // and the handle reads every channel's sample.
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
            {0}},
        // An extensible format chunk of PCM samples reads as a plain one, a
        // fact chunk before the data as well.
        LayoutRow{"extensible16",
                  riff(cat({extensible_fmt(96000, 16, 16), text("fact"), le32(4), le32(2), text("data"), le32(4),
                            le16(0x1234), le16(0x8000)})),
                  96000,
                  16,
                  1,
                  {4660, -32768}},
        LayoutRow{"extensible8",
                  riff(cat({extensible_fmt(8000, 8, 8), text("data"), le32(3), {0x00, 0x80, 0xFF}, {0}})),
                  8000,
                  8,
                  1,
                  {-128, 0, 127}},
        // Fewer valid bits than the width: the samples still read at the full width.
        LayoutRow{"extensible_valid_bits_below_width",
                  riff(cat({extensible_fmt(8000, 16, 12), text("data"), le32(2), le16(0xFFF0)})),
                  8000,
                  16,
                  1,
                  {-16}},
        LayoutRow{"streamed16",
                  streamed_riff(0xFFFFFFFF, cat({fmt_chunk(1, 8000, 16), LIST_INFO}), cat({le16(1000), le16(0xFC18)})),
                  8000,
                  16,
                  1,
                  {1000, -1000}},
        LayoutRow{"streamed8_sizes_zero",
                  streamed_riff(0, fmt_chunk(1, 8000, 8), {0x00, 0xFF, 0x81}),
                  8000,
                  8,
                  1,
                  {-128, 127, 1}},
        // A byte that is not a whole sample ends the data.
        LayoutRow{"streamed16_odd_byte_count",
                  streamed_riff(0xFFFFFFFF, fmt_chunk(1, 8000, 16), {0x01, 0x00, 0x02}),
                  8000,
                  16,
                  1,
                  {1}},
        // The samples run to the end of the file: bytes that would read as a
        // chunk are samples all the same.
        LayoutRow{"streamed_samples_are_not_chunks",
                  streamed_riff(0, fmt_chunk(1, 8000, 8), text("fmt ")),
                  8000,
                  8,
                  1,
                  {'f' - 128, 'm' - 128, 't' - 128, ' ' - 128}},
        // An unknown RIFF size with a data size that is known: the walk goes on
        // to the end of the file.
        LayoutRow{
            "unknown_riff_size_known_data_size",
            cat({text("RIFF"), le32(0), text("WAVE"), text("data"), le32(2), le16(0x1234), fmt_chunk(1, 22050, 16)}),
            22050,
            16,
            1,
            {4660}}),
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
        // An extensible format chunk too short to hold its sub-format.
        MalformedRow{"extensible_without_sub_format",
                     riff(cat({text("fmt "), le32(16), le16(0xFFFE), le16(1), le32(8000), le32(16000), le16(2),
                               le16(16), DATA2})),
                     "riff_open: bad format: only PCM data is supported\n"},
        MalformedRow{"extensible_float", riff(cat({extensible_fmt(8000, 32, 32, FLOAT_GUID), DATA2})),
                     "riff_open: bad format: only PCM data is supported\n"},
        MalformedRow{"extensible_valid_bits_beyond_width", riff(cat({extensible_fmt(8000, 16, 20), DATA2})),
                     "riff_open: bad format: more valid bits than bits per sample\n"},
        MalformedRow{"extensible_zero_bits", riff(cat({extensible_fmt(8000, 0, 0), DATA2})),
                     "riff_open: bad format: bits per sample must be positive\n"},
        // An unknown RIFF size runs to the end of the file, whatever it holds.
        MalformedRow{"unknown_size_without_chunks", cat({text("RIFF"), le32(0xFFFFFFFF), text("WAVE")}),
                     "riff_open: bad format: format chunk not found\n"},
        MalformedRow{"unknown_size_without_data", cat({text("RIFF"), le32(0), text("WAVE"), FMT8}),
                     "riff_open: bad format: data chunk not found\n"},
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
