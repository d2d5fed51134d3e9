// SPDX-License-Identifier: MIT
// AIFF and AIFF-C: the header as written and completed (with its pad byte),
// the 80-bit extended sample rate, the reader's chunk walk, and every refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/container_cases.h"
#include "support/test_support.h"
#include "wave/extended.h"
#include "wave/wave.h"
#include "wave/wave_internal.h"

namespace {

using Samples = std::vector<int16_t>;

// ---------------------------------------------------------------------------
// Extended reals

struct ExtendedRow {
    const char* name;
    double value;
    Bytes bytes;
};

void PrintTo(const ExtendedRow& row, std::ostream* os) { *os << row.name; }

class Extended : public ::testing::TestWithParam<ExtendedRow> {};

TEST_P(Extended, EncodesAndDecodes) {
    const ExtendedRow& row = GetParam();
    uint8_t bytes[10];
    double_to_extended(row.value, bytes);
    EXPECT_EQ(Bytes(bytes, bytes + 10), row.bytes);
    if (!std::isnan(row.value)) {
        double back = extended_to_double(row.bytes.data());
        EXPECT_EQ(back, row.value);
        EXPECT_EQ(std::signbit(back), std::signbit(row.value));
    }
}

constexpr double INF = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Rows, Extended,
    ::testing::Values(
        ExtendedRow{"rate8000", 8000, {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"rate11025", 11025, {0x40, 0x0C, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"rate22050", 22050, {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"rate44100", 44100, {0x40, 0x0E, 0xAC, 0x44, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"rate48000", 48000, {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"one", 1.0, {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"minus_one", -1.0, {0xBF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"zero", 0.0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The mantissa's low word carries the bits below 2^-31 of the fraction.
        ExtendedRow{"one_third", 1.0 / 3.0, {0x3F, 0xFD, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xA8, 0x00}},
        ExtendedRow{"smallest_double", 4.9406564584124654e-324, {0x3B, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"infinity", INF, {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"minus_infinity", -INF, {0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The format cannot carry a NaN; it is stored as positive infinity.
        ExtendedRow{"nan", std::numeric_limits<double>::quiet_NaN(), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
        ExtendedRow{"minus_nan", -std::numeric_limits<double>::quiet_NaN(), {0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}}),
    RowName());

TEST(ExtendedDecode, ReadsWhatOtherWritersStore) {
    // Any mantissa under the largest exponent reads as infinity.
    Bytes nan_bytes{0x7F, 0xFF, 0xC0, 0, 0, 0, 0x12, 0x34, 0, 1};
    EXPECT_EQ(extended_to_double(nan_bytes.data()), INF);
    Bytes minus{0xFF, 0xFF, 0x12, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(extended_to_double(minus.data()), -INF);
    // 22254.5454... (244800/11), the rate of a classic desktop's sound hardware.
    Bytes odd_rate{0x40, 0x0D, 0xAD, 0xDD, 0x17, 0x45, 0xD1, 0x74, 0x5D, 0x17};
    EXPECT_DOUBLE_EQ(extended_to_double(odd_rate.data()), 244800.0 / 11.0);
    // Without the integer bit (an unnormal value) the mantissa still counts.
    Bytes unnormal{0x3F, 0xFF, 0x40, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(extended_to_double(unnormal.data()), 0.5);
}

TEST(ExtendedStream, WritesAndReadsTenBytes) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    write_extended(stream, 48000);
    std::rewind(stream);
    Bytes got(10);
    ASSERT_EQ(std::fread(got.data(), 1, 10, stream), 10u);
    EXPECT_EQ(got, (Bytes{0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0}));
    std::rewind(stream);
    EXPECT_EQ(read_extended(stream), 48000.0);
    EXPECT_EQ(std::ftell(stream), 10);
    std::fclose(stream);
}

TEST(ExtendedRoundTrip, EveryDoubleSurvives) {
    for (double x : {3.141592653589793, -123.456, 1e-300, 1e300, 2.2250738585072014e-308, 1.7976931348623157e308,
                     8000.5, 4294967295.0, -0.0}) {
        SCOPED_TRACE(x);
        uint8_t bytes[10];
        double_to_extended(x, bytes);
        EXPECT_EQ(extended_to_double(bytes), x);
    }
}

// ---------------------------------------------------------------------------
// The written header

// Until the close, the FORM size (4), the frame count (22) and the SSND size
// (42) hold the placeholder. Samples are signed and big-endian at every width.
const ContainerTraits AIFF_CONTAINER{SOUND_FORMAT_AIFF,        aiff_open, ".aiff", 54, {4, 22, 42},
                                     {0xDE, 0xAD, 0xBE, 0xAF}, 0,         1};

// The 54 bytes of a written header, each field as the close leaves it: the
// common chunk of a mono 8000 Hz file, then the sound data chunk's header with
// offset and block size 0.
struct AiffHeaderFields {
    uint32_t form_size;
    uint32_t frames;
    uint16_t bits;
    uint32_t sound_size;
};

Bytes aiff_header(const AiffHeaderFields& f) {
    return cat({text("FORM"), be32(f.form_size), text("AIFF"), comm(1, f.frames, f.bits), text("SSND"),
                be32(f.sound_size), be32(0), be32(0)});
}

class AiffHeaderBytes : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(AiffHeaderBytes, CompletedAtClose) { container_expect_header(AIFF_CONTAINER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, AiffHeaderBytes,
    ::testing::Values(
        HeaderRow{"mono8_1000", 8, 1000,
                  aiff_header({.form_size = 1046, .frames = 1000, .bits = 8, .sound_size = 1008}), 1054, false},
        HeaderRow{"mono8_1001", 8, 1001,
                  aiff_header({.form_size = 1047, .frames = 1001, .bits = 8, .sound_size = 1009}), 1056, true},
        HeaderRow{"mono16_1000", 16, 1000,
                  aiff_header({.form_size = 2046, .frames = 1000, .bits = 16, .sound_size = 2008}), 2054, false},
        // The pad byte follows an odd sample count even though the data size is even.
        HeaderRow{"mono16_1001", 16, 1001,
                  aiff_header({.form_size = 2048, .frames = 1001, .bits = 16, .sound_size = 2010}), 2057, true},
        HeaderRow{"mono8_empty", 8, 0, aiff_header({.form_size = 46, .frames = 0, .bits = 8, .sound_size = 8}), 54,
                  false}),
    RowName());

// Written into a pipe, which no close can go back to, the FORM and sound data
// sizes are 0xFFFFFFFF and the frame count 0 from the start, and no pad byte
// follows an odd count (a stream's reader would take it for data). Each
// header is spelled out byte by byte; the short rows give the whole file.
class AiffStreamBytes : public ::testing::TestWithParam<HeaderRow> {};

TEST_P(AiffStreamBytes, SizesUnknownFromTheStart) { container_expect_stream(AIFF_CONTAINER, GetParam()); }

Bytes aiff_stream_header(uint8_t bits) {
    return Bytes{'F',  'O',  'R',  'M',  0xFF, 0xFF, 0xFF, 0xFF, 'A',  'I',  'F',  'F',  'C',  'O',
                 'M',  'M',  0x00, 0x00, 0x00, 0x12, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, bits,
                 0x40, 0x0B, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'S',  'S',  'N',  'D',
                 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AiffStreamBytes,
    ::testing::Values(HeaderRow{"mono16_3", 16, 3, cat({aiff_stream_header(16), {0x00, 0x64, 0x00, 0x63, 0x00, 0x62}}),
                                60},
                      HeaderRow{"mono8_3", 8, 3, cat({aiff_stream_header(8), {0x64, 0x63, 0x62}}), 57},
                      HeaderRow{"mono16_1001", 16, 1001, aiff_stream_header(16), 2056},
                      HeaderRow{"mono8_1001", 8, 1001, aiff_stream_header(8), 1055},
                      HeaderRow{"mono8_empty", 8, 0, aiff_stream_header(8), 54}),
    RowName());

// ---------------------------------------------------------------------------
// Reading what other writers produce

// An AIFF-C common chunk: compression type and a Pascal-string name (padded to even).
Bytes comm_c(uint32_t frames, uint16_t bits, const char* compression, const Bytes& name) {
    Bytes tail = cat({text(compression), name});
    return cat({text("COMM"), be32(static_cast<uint32_t>(18 + tail.size())), be16(1), be32(frames), be16(bits),
                RATE8000, tail});
}

Bytes ssnd(const Bytes& samples, uint32_t offset = 0) {
    Bytes body = cat({be32(offset), be32(0), zeros(offset), samples});
    Bytes chunk = cat({text("SSND"), be32(static_cast<uint32_t>(body.size())), body});
    if (body.size() & 1) chunk.push_back(0);
    return chunk;
}

Bytes form(const char* type, const Bytes& chunks) {
    return cat({text("FORM"), be32(static_cast<uint32_t>(chunks.size() + 4)), text(type), chunks});
}

const Bytes FVER = cat({text("FVER"), be32(4), be32(0xA2805140)});

// The coding of AIFF-C types other than "NONE" that hold plain integers:
// "sowt" is little-endian, "raw " is 8-bit unsigned around 128.
ContainerTraits aiff_coded(int16_t bias8, int32_t big_endian) {
    ContainerTraits traits = AIFF_CONTAINER;
    traits.bias8 = bias8;
    traits.big_endian = big_endian;
    return traits;
}
const ContainerTraits AIFF_SOWT = aiff_coded(0, 0);
const ContainerTraits AIFF_RAW = aiff_coded(128, 1);

// What a writer streaming to a pipe leaves: the FORM size, the sound data
// size and (with 0) the frame count that it could not go back to fill in.
Bytes streamed_aifc(uint32_t unknown, uint32_t frames, uint16_t bits, const char* compression, const Bytes& samples) {
    return cat({text("FORM"), be32(unknown), text("AIFC"), FVER, comm_c(frames, bits, compression, {0, 0}),
                text("SSND"), be32(unknown), be32(0), be32(0), samples});
}

class AiffLayouts : public ::testing::TestWithParam<LayoutRow> {};

TEST_P(AiffLayouts, OpenAndReadTheSamples) { container_expect_layout(AIFF_CONTAINER, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Rows, AiffLayouts,
    ::testing::Values(
        LayoutRow{
            "aifc_none",
            form("AIFC", cat({FVER,
                              comm_c(2, 16, "NONE",
                                     {14, 'n', 'o', 't', ' ', 'c', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', 0}),
                              ssnd(cat({be16(1000), be16(0xFC18)}))})),
            8000,
            16,
            1,
            {1000, -1000}},
        // Two frames of two channels: the frame count is the common chunk's,
        // and the handle reads every channel's sample, as for RIFF WAVE.
        LayoutRow{"stereo16",
                  form("AIFF", cat({comm(2, 2, 16), ssnd(cat({be16(1), be16(0xFFFF), be16(2), be16(0xFFFE)}))})),
                  8000,
                  16,
                  2,
                  {1, -1, 2, -2}},
        LayoutRow{"sound_before_common",
                  form("AIFF", cat({ssnd({0x7F, 0x80, 0x01}), comm(1, 3, 8)})),
                  8000,
                  8,
                  1,
                  {127, -128, 1}},
        // The first sample lies data offset bytes after the block size field.
        LayoutRow{"data_offset_16",
                  form("AIFF", cat({comm(1, 2, 16), ssnd(cat({be16(0x1234), be16(0xFFFF)}), 16)})),
                  8000,
                  16,
                  1,
                  {4660, -1}},
        LayoutRow{"odd_chunk_with_pad",
                  form("AIFF", cat({comm(1, 1, 8), text("NAME"), be32(3), text("abc"), {0}, ssnd({0x05})})),
                  8000,
                  8,
                  1,
                  {5}},
        LayoutRow{"fractional_rate",
                  form("AIFF", cat({comm(1, 1, 8, {0x40, 0x0D, 0xAD, 0xDD, 0x17, 0x45, 0xD1, 0x74, 0x5D, 0x17}),
                                    ssnd({0x01})})),
                  22254,
                  8,
                  1,
                  {1}},
        LayoutRow{"largest_rate",
                  form("AIFF", cat({comm(1, 1, 8, {0x40, 0x1E, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}), ssnd({0x01})})),
                  4294967295u,
                  8,
                  1,
                  {1}},
        LayoutRow{
            "later_common_wins", form("AIFF", cat({comm(1, 9, 16), comm(1, 1, 8), ssnd({0x02})})), 8000, 8, 1, {2}},
        // AIFF-C types that store the samples uncompressed.
        LayoutRow{"twos16",
                  form("AIFC", cat({FVER, comm_c(2, 16, "twos", {0, 0}), ssnd(cat({be16(1000), be16(0xFC18)}))})),
                  8000,
                  16,
                  1,
                  {1000, -1000}},
        LayoutRow{"sowt16",
                  form("AIFC", cat({FVER, comm_c(2, 16, "sowt", {0, 0}), ssnd(cat({le16(1000), le16(0xFC18)}))})),
                  8000,
                  16,
                  1,
                  {1000, -1000},
                  &AIFF_SOWT},
        LayoutRow{"sowt8",
                  form("AIFC", cat({FVER, comm_c(2, 8, "sowt", {0, 0}), ssnd({0x80, 0x7F})})),
                  8000,
                  8,
                  1,
                  {-128, 127},
                  &AIFF_SOWT},
        LayoutRow{"raw8",
                  form("AIFC", cat({FVER, comm_c(3, 8, "raw ", {0, 0}), ssnd({0x00, 0x80, 0xFF})})),
                  8000,
                  8,
                  1,
                  {-128, 0, 127},
                  &AIFF_RAW},
        // Sizes a streaming writer left unknown: the samples run to the end of
        // the file, and the frame count is taken from there where it is
        // unknown too.
        LayoutRow{"streamed_sowt16",
                  streamed_aifc(0, 0, 16, "sowt", cat({le16(1000), le16(0xFC18), le16(7)})),
                  8000,
                  16,
                  1,
                  {1000, -1000, 7},
                  &AIFF_SOWT},
        LayoutRow{"streamed_plain16",
                  cat({text("FORM"), be32(0xFFFFFFFF), text("AIFF"), comm(1, 0xFFFFFFFF, 16), text("SSND"),
                       be32(0xFFFFFFFF), be32(0), be32(0), be16(0x1234), be16(0xFFFF)}),
                  8000,
                  16,
                  1,
                  {4660, -1}},
        LayoutRow{"streamed_raw8", streamed_aifc(0, 0, 8, "raw ", {0x00, 0xFF}), 8000, 8, 1, {-128, 127}, &AIFF_RAW},
        // A byte that is not a whole frame ends the data.
        LayoutRow{
            "streamed16_odd_byte_count", streamed_aifc(0, 0, 16, "NONE", {0x01, 0x02, 0x03}), 8000, 16, 1, {0x0102}},
        // After an odd count of 8-bit samples comes the pad byte, which cannot
        // be told from a sample when the samples run to the end of the file:
        // it reads as one (as other readers count it too).
        LayoutRow{"streamed8_pad_byte", streamed_aifc(0, 0, 8, "NONE", {1, 2, 3, 0}), 8000, 8, 1, {1, 2, 3, 0}},
        // A frame count that the writer knew is kept.
        LayoutRow{"streamed_frames_known", streamed_aifc(0, 2, 8, "NONE", {1, 2, 3}), 8000, 8, 1, {1, 2}},
        // Bytes that would read as a chunk after the samples' start are samples.
        LayoutRow{"streamed_samples_are_not_chunks",
                  streamed_aifc(0, 0, 8, "NONE", text("COMM")),
                  8000,
                  8,
                  1,
                  {'C', 'O', 'M', 'M'}}),
    RowName());

TEST(AiffCreate, AnAifcDescriptionMakesPlainAiff) {
    std::string in = test_scratch_path("in.aifc");
    test_write_file(in, form("AIFC", cat({FVER, comm_c(1, 16, "NONE", {0, 0}), ssnd(be16(7))})));
    WaveInfo info{};
    WaveFile* file = wave_open(in.c_str(), &info);
    wave_close(file);
    std::string out = test_scratch_path("out.aiff");
    file = wave_create(out.c_str(), &info);
    wave_close(file);
    Bytes bytes = test_read_file(out);
    ASSERT_EQ(bytes.size(), 54u);
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), text("AIFF"));
}

// ---------------------------------------------------------------------------
// Refusals: the container's own messages, straight from its open.

class AiffMalformed : public ::testing::TestWithParam<MalformedRow> {};

TEST_P(AiffMalformed, Reports) {
    const MalformedRow& row = GetParam();
    EXPECT_EQ(container_open_report(AIFF_CONTAINER, row.bytes, row.fail_at), row.message);
}

const Bytes COMM8 = comm(1, 2, 8);
const Bytes SSND2 = ssnd({1, 2});

Bytes with_rate(const Bytes& rate) { return form("AIFF", cat({comm(1, 2, 8, rate), SSND2})); }

INSTANTIATE_TEST_SUITE_P(
    Rows, AiffMalformed,
    ::testing::Values(
        MalformedRow{"ends_where_chunk_expected", cat({text("FORM"), be32(100), text("AIFF"), COMM8}),
                     "aiff_open: bad format: EOF encountered where chunk expected\n"},
        MalformedRow{"read_error_where_chunk_expected", form("AIFF", cat({COMM8, SSND2})),
                     "aiff_open: bad format: error encountered where chunk expected: Input/output error\n", 12},
        MalformedRow{"ends_in_common_chunk",
                     cat({text("FORM"), be32(100), text("AIFC"), text("COMM"), be32(24), be16(1), be32(2), be16(8),
                          RATE8000, text("NO")}),
                     "aiff_open: bad format: EOF encountered in common chunk\n"},
        // A header never completed: the end is negative, no chunk is examined.
        MalformedRow{"placeholder_size", cat({text("FORM"), be32(0xDEADBEAF), text("AIFF"), COMM8, SSND2}),
                     "aiff_open: bad format: did not find common chunk\n"},
        MalformedRow{"no_common_chunk", form("AIFF", SSND2), "aiff_open: bad format: did not find common chunk\n"},
        MalformedRow{"no_sound_chunk", form("AIFF", COMM8), "aiff_open: bad format: did not find sound data chunk\n"},
        MalformedRow{"neither_chunk", form("AIFF", FVER), "aiff_open: bad format: did not find common chunk\n"},
        // An unknown FORM size runs to the end of the file, whatever it holds.
        MalformedRow{"unknown_size_without_chunks", cat({text("FORM"), be32(0), text("AIFF")}),
                     "aiff_open: bad format: did not find common chunk\n"},
        MalformedRow{"unknown_size_without_sound", cat({text("FORM"), be32(0xFFFFFFFF), text("AIFF"), COMM8}),
                     "aiff_open: bad format: did not find sound data chunk\n"},
        MalformedRow{"compressed", form("AIFC", cat({comm_c(2, 16, "ima4", {0, 0}), SSND2})),
                     "aiff_open: bad format: compressed AIFF-C files not supported\n"},
        MalformedRow{"float", form("AIFC", cat({comm_c(2, 32, "fl32", {0, 0}), SSND2})),
                     "aiff_open: bad format: compressed AIFF-C files not supported\n"},
        // Offset binary is read at 8 bits only.
        MalformedRow{"raw_wider_than_8_bits", form("AIFC", cat({comm_c(1, 16, "raw ", {0, 0}), SSND2})),
                     "aiff_open: bad format: compressed AIFF-C files not supported\n"},
        MalformedRow{"upper_case_sowt", form("AIFC", cat({comm_c(1, 16, "SOWT", {0, 0}), SSND2})),
                     "aiff_open: bad format: compressed AIFF-C files not supported\n"},
        // The compression type is compared exactly.
        MalformedRow{"lower_case_none", form("AIFC", cat({comm_c(2, 16, "none", {0, 0}), SSND2})),
                     "aiff_open: bad format: compressed AIFF-C files not supported\n"},
        MalformedRow{"compressed_without_sound", form("AIFC", comm_c(2, 16, "ima4", {0, 0})),
                     "aiff_open: bad format: did not find sound data chunk\n"},
        MalformedRow{"infinite_rate", with_rate({0x7F, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}),
                     "aiff_open: bad format: sample rate out of range\n"},
        MalformedRow{"nan_rate", with_rate({0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}),
                     "aiff_open: bad format: sample rate out of range\n"},
        MalformedRow{"rate_of_2_to_32", with_rate({0x40, 0x1F, 0x80, 0, 0, 0, 0, 0, 0, 0}),
                     "aiff_open: bad format: sample rate out of range\n"},
        MalformedRow{"negative_rate", with_rate({0xC0, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0}),
                     "aiff_open: bad format: sample rate out of range\n"},
        MalformedRow{"data_offset_past_end",
                     form("AIFF", cat({COMM8, text("SSND"), be32(10), be32(1000), be32(0), {1, 2}})),
                     "aiff_open: bad format: sound data offset out of range\n"},
        // Sizes that would turn a 32-bit offset back, or run past the end of the
        // file while the FORM size promises more: the walk ends there.
        MalformedRow{"size_wraps_offset",
                     cat({text("FORM"), be32(0x7FFFFFF0), text("AIFF"), COMM8, text("junk"), be32(0xFFFFFFD0), SSND2}),
                     "aiff_open: bad format: did not find sound data chunk\n"},
        MalformedRow{"size_beyond_31_bits",
                     cat({text("FORM"), be32(0x7FFFFFF0), text("AIFF"), COMM8, text("junk"), be32(0x7FFFFFF8), SSND2}),
                     "aiff_open: bad format: did not find sound data chunk\n"},
        MalformedRow{"largest_size",
                     cat({text("FORM"), be32(0x7FFFFFF0), text("AIFF"), COMM8, text("junk"), be32(0xFFFFFFFF), SSND2}),
                     "aiff_open: bad format: did not find sound data chunk\n"},
        MalformedRow{
            "chunk_past_end_of_file",
            cat({text("FORM"), be32(0x10000), text("AIFF"), COMM8, text("APPL"), be32(1000), zeros(20), SSND2}),
            "aiff_open: bad format: did not find sound data chunk\n"}),
    RowName());

TEST(AiffOpen, DeclinesOtherFilesWithoutAReport) {
    container_expect_declined(
        AIFF_CONTAINER,
        {{}, text("FOR"), cat({text("FORM"), be32(4), text("8SVX")}), cat({text("FORX"), be32(4), text("AIFF")})});
}

TEST(AiffOpen, LooksAtFourBytesOfARiffWaveFile) {
    ByteStream stream(cat({text("RIFF"), le32(36), text("WAVE")}));
    WaveInfo info{};
    EXPECT_EQ(aiff_open(stream.get(), &info), nullptr);
    EXPECT_EQ(std::ftell(stream.get()), 4);
}

TEST(AiffOpen, ASoundChunkPastTheEndOfTheFileReadsAsFarAsItGoes) {
    // The SSND size promises 500 samples; the file ends after a sample and a half.
    Samples expected(500, 0);
    expected[0] = 0x0102;
    Bytes bytes = cat({text("FORM"),
                       be32(0x10000),
                       text("AIFF"),
                       comm(1, 500, 16),
                       text("SSND"),
                       be32(1008),
                       be32(0),
                       be32(0),
                       be16(0x0102),
                       {0x03}});
    container_expect_layout(AIFF_CONTAINER, {"cut", bytes, 8000, 16, 1, expected});
}

}  // namespace
