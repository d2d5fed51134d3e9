// SPDX-License-Identifier: MIT
// The handle layer: probing, sample coding at both widths and byte orders,
// reading and positioning rules, short streams, write failures, and the
// byte-order primitives.
#include "wave/wave.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/test_support.h"
#include "wave/wave_internal.h"

namespace {

using Samples = std::vector<int16_t>;

WaveInfo mono(int32_t format, int8_t bits, uint32_t rate = 8000) {
    WaveInfo info{};
    info.rate = rate;
    info.bits = bits;
    info.channels = 1;
    info.format = format;
    return info;
}

void write_file(const std::string& path, const WaveInfo& info, const Samples& samples) {
    WaveFile* file = wave_create(path.c_str(), &info);
    wave_write(file, samples.data(), static_cast<uint32_t>(samples.size()));
    wave_close(file);
}

Samples read_all(const std::string& path, WaveInfo* info) {
    WaveFile* file = wave_open(path.c_str(), info);
    Samples samples(static_cast<size_t>(info->frames));
    EXPECT_EQ(wave_read(file, samples.data(), static_cast<uint32_t>(samples.size())), samples.size());
    wave_close(file);
    return samples;
}

// ---------------------------------------------------------------------------
// Byte-order primitives

TEST(ByteOrder, ReadsCombineUnsignedBytesAndSignExtendSixteenBits) {
    ByteStream s({0x12, 0x34, 0x34, 0x12, 0xFF, 0xFE, 0x80, 0x00, 0x12, 0x34,
                  0x56, 0x78, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFE});
    EXPECT_EQ(read_be16(s.get()), 0x1234);
    EXPECT_EQ(read_le16(s.get()), 0x1234);
    EXPECT_EQ(read_le16(s.get()), -257);
    EXPECT_EQ(read_be16(s.get()), -32768);
    EXPECT_EQ(read_be32(s.get()), 0x12345678u);
    EXPECT_EQ(read_le32(s.get()), 0x12345678u);
    EXPECT_EQ(read_be32(s.get()), 0xFFFFFFFEu);
}

TEST(ByteOrder, WritesTakeTheLowBitsInFileOrder) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    write_be16(0x12345, stream);
    write_le16(-2, stream);
    write_be32(0xDEADBEAF, stream);
    write_le32(0xDEADBEEF, stream);
    Bytes got(12);
    std::rewind(stream);
    ASSERT_EQ(std::fread(got.data(), 1, got.size(), stream), got.size());
    std::fclose(stream);
    EXPECT_EQ(got, (Bytes{0x23, 0x45, 0xFE, 0xFF, 0xDE, 0xAD, 0xBE, 0xAF, 0xEF, 0xBE, 0xAD, 0xDE}));
}

// ---------------------------------------------------------------------------
// Sample coding: the bytes after the header, written and read back.

struct CodingRow {
    const char* name;
    int32_t format;
    int8_t bits;
    Samples samples;  // what is written
    Bytes data;       // the sample bytes in the file
    Samples read;     // what reads back (differs from samples where a value wrapped)
};

void PrintTo(const CodingRow& row, std::ostream* os) { *os << row.name; }

class SampleCoding : public ::testing::TestWithParam<CodingRow> {};

TEST_P(SampleCoding, WritesTheseBytesAndReadsThemBack) {
    const CodingRow& row = GetParam();
    std::string path = test_scratch_path("coded");
    WaveInfo info = mono(row.format, row.bits);
    ASSERT_EQ(test_reported_message([&] { write_file(path, info, row.samples); }), "");

    Bytes bytes = test_read_file(path);
    size_t header = row.format == SOUND_FORMAT_RIFF_WAVE ? 44 : 54;
    ASSERT_GE(bytes.size(), header + row.data.size());
    EXPECT_EQ(
        Bytes(bytes.begin() + static_cast<long>(header), bytes.begin() + static_cast<long>(header + row.data.size())),
        row.data);

    WaveInfo back{};
    EXPECT_EQ(read_all(path, &back), row.read);
    EXPECT_EQ(back.format, row.format);
    EXPECT_EQ(back.bits, row.bits);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SampleCoding,
    ::testing::Values(
        // 8-bit WAVE is unsigned around 128.
        CodingRow{"riff8",
                  SOUND_FORMAT_RIFF_WAVE,
                  8,
                  {-128, 0, 127, -1, 1},
                  {0x00, 0x80, 0xFF, 0x7F, 0x81},
                  {-128, 0, 127, -1, 1}},
        // 8-bit AIFF is two's complement.
        CodingRow{"aiff8", SOUND_FORMAT_AIFF, 8, {0, -128, -1, 127}, {0x00, 0x80, 0xFF, 0x7F}, {0, -128, -1, 127}},
        CodingRow{"riff16",
                  SOUND_FORMAT_RIFF_WAVE,
                  16,
                  {4660, -257, -32768, 32767, -1},
                  {0x34, 0x12, 0xFF, 0xFE, 0x00, 0x80, 0xFF, 0x7F, 0xFF, 0xFF},
                  {4660, -257, -32768, 32767, -1}},
        CodingRow{"aiff16",
                  SOUND_FORMAT_AIFF,
                  16,
                  {4660, -257, -32768, 32767},
                  {0x12, 0x34, 0xFE, 0xFF, 0x80, 0x00, 0x7F, 0xFF},
                  {4660, -257, -32768, 32767}},
        // Values beyond 8 bits wrap, they are not clipped.
        CodingRow{"riff8_wraps", SOUND_FORMAT_RIFF_WAVE, 8, {200, -129, 256}, {0x48, 0xFF, 0x80}, {-56, 127, 0}},
        CodingRow{"aiff8_wraps", SOUND_FORMAT_AIFF, 8, {128, -129, 300}, {0x80, 0x7F, 0x2C}, {-128, 127, 44}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Probing and creating

TEST(WaveOpen, ProbesAiffThenRiffWave) {
    for (int32_t format : {SOUND_FORMAT_AIFF, SOUND_FORMAT_RIFF_WAVE}) {
        SCOPED_TRACE(format);
        std::string path = test_scratch_path("probe" + std::to_string(format));
        write_file(path, mono(format, 16, 22050), {1, 2, 3});
        WaveInfo info{};
        info.format = 99;
        WaveFile* file = wave_open(path.c_str(), &info);
        EXPECT_EQ(info.format, format);
        EXPECT_EQ(info.rate, 22050u);
        EXPECT_EQ(info.bits, 16);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.frames, 3);
        EXPECT_EQ(file->mode, WAVE_MODE_READ);
        EXPECT_EQ(file->format, format);
        EXPECT_EQ(file->position, 0);
        EXPECT_EQ(file->big_endian, format == SOUND_FORMAT_AIFF ? 1 : 0);
        EXPECT_EQ(file->data_offset, format == SOUND_FORMAT_AIFF ? 54 : 44);
        wave_close(file);
    }
}

TEST(WaveOpen, ReportsFilesNoContainerTakes) {
    struct Row {
        const char* name;
        Bytes bytes;
    };
    const Row rows[] = {
        {"empty", {}},
        {"text", text("hello, world\n")},
        {"riff_not_wave", cat({text("RIFF"), le32(4), text("AVI ")})},
        {"form_not_aiff", cat({text("FORM"), be32(4), text("8SVX")})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = test_scratch_path(row.name);
        test_write_file(path, row.bytes);
        size_t before = test_open_descriptors();
        WaveInfo info{};
        EXPECT_EQ(test_reported_message([&] { wave_open(path.c_str(), &info); }),
                  "wave_open " + path + ": unknown format\n");
        EXPECT_EQ(test_open_descriptors(), before);
    }
    std::string missing = test_scratch_path("missing.wav");
    WaveInfo info{};
    EXPECT_EQ(test_reported_message([&] { wave_open(missing.c_str(), &info); }),
              "fopen " + missing + ": No such file or directory\n");
}

TEST(WaveOpen, AMalformedFileLeavesNoStreamOpen) {
    std::string path = test_scratch_path("bad.wav");
    test_write_file(path, cat({text("RIFF"), le32(100), text("WAVE")}));
    size_t before = test_open_descriptors();
    WaveInfo info{};
    EXPECT_EQ(test_reported_message([&] { wave_open(path.c_str(), &info); }),
              "riff_open: bad format: EOF encountered where chunk expected\n");
    EXPECT_EQ(test_open_descriptors(), before);
}

TEST(WaveCreate, RefusesAnUnknownFormatWithoutTouchingThePath) {
    for (int32_t format : {-1, 2}) {
        SCOPED_TRACE(format);
        std::string path = test_scratch_path("unknown" + std::to_string(format));
        WaveInfo info = mono(format, 16);
        EXPECT_EQ(test_reported_message([&] { wave_create(path.c_str(), &info); }),
                  "wave_create " + path + ": unknown format\n");
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    std::string path = test_scratch_path("no/such/dir.wav");
    WaveInfo info = mono(SOUND_FORMAT_RIFF_WAVE, 16);
    EXPECT_EQ(test_reported_message([&] { wave_create(path.c_str(), &info); }),
              "fopen " + path + ": No such file or directory\n");
}

TEST(WaveCreate, SetsUpAWriteHandleAtTheEndOfTheHeader) {
    for (int32_t format : {SOUND_FORMAT_AIFF, SOUND_FORMAT_RIFF_WAVE}) {
        SCOPED_TRACE(format);
        std::string path = test_scratch_path("created" + std::to_string(format));
        WaveInfo info = mono(format, 8);
        info.frames = 12345;  // never read by the writer
        WaveFile* file = wave_create(path.c_str(), &info);
        EXPECT_EQ(file->mode, WAVE_MODE_WRITE);
        EXPECT_EQ(file->length, 0);
        EXPECT_EQ(file->position, 0);
        EXPECT_EQ(file->data_offset, format == SOUND_FORMAT_AIFF ? 54 : 44);
        EXPECT_EQ(file->bias, format == SOUND_FORMAT_RIFF_WAVE ? 128 : 0);
        Samples samples{1, 2, 3, 4, 5};
        wave_write(file, samples.data(), 5);
        wave_write(file, samples.data(), 2);
        EXPECT_EQ(file->length, 7);
        EXPECT_EQ(file->position, 7);
        wave_close(file);

        WaveInfo back{};
        EXPECT_EQ(read_all(path, &back), (Samples{1, 2, 3, 4, 5, 1, 2}));
    }
}

// ---------------------------------------------------------------------------
// Reading and positioning

TEST(WaveRead, StopsAtTheAnnouncedLengthUntilASeek) {
    std::string path = test_scratch_path("hundred.wav");
    Samples written(100);
    for (int i = 0; i < 100; ++i) written[static_cast<size_t>(i)] = static_cast<int16_t>(i - 50);
    write_file(path, mono(SOUND_FORMAT_RIFF_WAVE, 8), written);

    WaveInfo info{};
    WaveFile* file = wave_open(path.c_str(), &info);
    Samples buffer(64);
    wave_seek(file, 90);
    EXPECT_EQ(wave_read(file, buffer.data(), 64), 10u);
    EXPECT_EQ(Samples(buffer.begin(), buffer.begin() + 10), Samples(written.begin() + 90, written.end()));
    EXPECT_EQ(wave_read(file, buffer.data(), 64), 0u);
    EXPECT_EQ(wave_read(file, buffer.data(), 64), 0u);

    wave_seek(file, 100);  // the end of the data is a valid position
    EXPECT_EQ(wave_read(file, buffer.data(), 64), 0u);

    wave_seek(file, 0);
    EXPECT_EQ(wave_read(file, buffer.data(), 64), 64u);
    EXPECT_EQ(Samples(buffer.begin(), buffer.end()), Samples(written.begin(), written.begin() + 64));
    wave_close(file);
}

TEST(WaveRead, BlockSizeDoesNotChangeTheSamples) {
    for (int32_t format : {SOUND_FORMAT_AIFF, SOUND_FORMAT_RIFF_WAVE}) {
        for (int8_t bits : {int8_t{8}, int8_t{16}}) {
            SCOPED_TRACE(std::to_string(format) + "/" + std::to_string(bits));
            std::string path = test_scratch_path("blocks");
            Samples written(997);
            int32_t full = bits == 8 ? 127 : 32767;
            for (size_t i = 0; i < written.size(); ++i)
                written[i] = static_cast<int16_t>(static_cast<int32_t>(i * 7919 % (2 * full + 2)) - full - 1);
            write_file(path, mono(format, bits), written);

            WaveInfo info{};
            WaveFile* file = wave_open(path.c_str(), &info);
            for (uint32_t block : {1u, 7u, 64u, 997u, 5000u}) {
                SCOPED_TRACE(block);
                wave_seek(file, 0);
                Samples got;
                Samples buffer(block);
                uint32_t n;
                while ((n = wave_read(file, buffer.data(), block)) > 0)
                    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
                EXPECT_EQ(got, written);
            }
            wave_close(file);
        }
    }
}

TEST(WaveSeek, RefusesPositionsOutsideTheDataAndWrittenFiles) {
    std::string path = test_scratch_path("seek.aiff");
    write_file(path, mono(SOUND_FORMAT_AIFF, 16), Samples(10, 7));
    WaveInfo info{};
    WaveFile* file = wave_open(path.c_str(), &info);
    for (int32_t index : {11, -1, INT32_MIN, INT32_MAX}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(test_reported_message([&] { wave_seek(file, index); }),
                  "wave_seek: attempting to position out of file\n");
    }
    EXPECT_EQ(test_reported_message([&] { wave_seek(file, 10); }), "");
    wave_close(file);

    WaveInfo out = mono(SOUND_FORMAT_RIFF_WAVE, 16);
    WaveFile* written = wave_create(test_scratch_path("out.wav").c_str(), &out);
    EXPECT_EQ(test_reported_message([&] { wave_seek(written, 0); }),
              "wave_seek: seek only supported for files opened in read mode\n");
    wave_close(written);
}

TEST(WaveRead, SamplesPastTheEndOfAShortStreamAreZero) {
    // Headers that announce more samples than the files hold.
    struct Row {
        const char* name;
        Bytes bytes;
        Samples expected;
    };
    const Row rows[] = {
        {"riff8",
         cat({text("RIFF"),
              le32(36 + 10),
              text("WAVE"),
              fmt_chunk(1, 8000, 8),
              text("data"),
              le32(10),
              {0x00, 0xFF, 0x80}}),
         {-128, 127, 0, 0, 0, 0, 0, 0, 0, 0}},
        // The last sample is cut after its first byte.
        {"riff16",
         cat({text("RIFF"),
              le32(36 + 8),
              text("WAVE"),
              fmt_chunk(1, 8000, 16),
              text("data"),
              le32(8),
              {0x34, 0x12, 0x01}}),
         {4660, 0, 0, 0}},
        {"aiff8",
         cat({text("FORM"),
              be32(46 + 6),
              text("AIFF"),
              comm(1, 6, 8),
              text("SSND"),
              be32(8 + 6),
              be32(0),
              be32(0),
              {0x80, 0x7F}}),
         {-128, 127, 0, 0, 0, 0}},
        {"aiff16",
         cat({text("FORM"),
              be32(46 + 8),
              text("AIFF"),
              comm(1, 4, 16),
              text("SSND"),
              be32(8 + 8),
              be32(0),
              be32(0),
              {0x12, 0x34, 0x56}}),
         {4660, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = test_scratch_path(row.name);
        test_write_file(path, row.bytes);
        WaveInfo info{};
        WaveFile* file = nullptr;
        ASSERT_EQ(test_reported_message([&] { file = wave_open(path.c_str(), &info); }), "");
        ASSERT_EQ(info.frames, static_cast<int32_t>(row.expected.size()));
        Samples got(row.expected.size() + 5, 99);
        EXPECT_EQ(wave_read(file, got.data(), static_cast<uint32_t>(got.size())), row.expected.size());
        got.resize(row.expected.size());
        EXPECT_EQ(got, row.expected);
        EXPECT_EQ(wave_read(file, got.data(), 1), 0u);
        // A seek brings the samples that are there back.
        wave_seek(file, 0);
        EXPECT_EQ(wave_read(file, got.data(), 1), 1u);
        EXPECT_EQ(got[0], row.expected[0]);
        wave_close(file);
    }
}

TEST(WaveRead, OnlyEightAndSixteenBitSamplesMove) {
    for (int32_t format : {SOUND_FORMAT_AIFF, SOUND_FORMAT_RIFF_WAVE}) {
        SCOPED_TRACE(format);
        std::string path = test_scratch_path("wide");
        WaveInfo info = mono(format, 24);
        WaveFile* file = wave_create(path.c_str(), &info);
        Samples samples{1, 2, 3};
        EXPECT_EQ(test_reported_message([&] { wave_write(file, samples.data(), 3); }),
                  "wave_write: only 8-bit and 16-bit audio supported\n");
        EXPECT_EQ(file->length, 0);
        wave_close(file);

        // The file opens; the first read refuses.
        WaveInfo back{};
        file = wave_open(path.c_str(), &back);
        EXPECT_EQ(back.bits, 24);
        EXPECT_EQ(back.frames, 0);
        EXPECT_EQ(test_reported_message([&] { wave_read(file, samples.data(), 3); }),
                  "wave_read: only 8-bit and 16-bit audio supported\n");
        wave_close(file);
    }
}

TEST(WaveRead, ReportsAStreamError) {
    // A read handle over a stream that fails in the middle of the samples.
    ByteStream bytes(Bytes(100, 0x80), 10);
    auto* file = static_cast<WaveFile*>(std::calloc(1, sizeof(WaveFile)));
    file->stream = bytes.get();
    file->bits = 8;
    file->bias = 128;
    file->length = 100;
    Samples buffer(100);
    EXPECT_EQ(test_reported_message([&] { wave_read(file, buffer.data(), 100); }),
              "wave_read: read error: Input/output error\n");
    std::free(file);
}

// ---------------------------------------------------------------------------
// Write failures

TEST(WaveClose, ReportsAFileThatCouldNotBeCompleted) {
    for (int32_t format : {SOUND_FORMAT_AIFF, SOUND_FORMAT_RIFF_WAVE}) {
        SCOPED_TRACE(format);
        size_t before = test_open_descriptors();
        WaveInfo info = mono(format, 16);
        WaveFile* file = wave_create("/dev/full", &info);
        Samples samples(10, 1000);
        wave_write(file, samples.data(), 10);  // still in the stream's buffer
        EXPECT_EQ(test_reported_message([&] { wave_close(file); }),
                  "wave_close: write error: No space left on device\n");
        EXPECT_EQ(test_open_descriptors(), before);

        // Enough samples to go out while writing: the write reports, and the
        // close still releases everything.
        file = wave_create("/dev/full", &info);
        Samples many(100000, -5);
        EXPECT_EQ(test_reported_message([&] { wave_write(file, many.data(), 100000); }),
                  "wave_write: write error: No space left on device\n");
        EXPECT_NE(test_reported_message([&] { wave_close(file); }), "");
        EXPECT_EQ(test_open_descriptors(), before);
    }
}

// A write-only stream without a descriptor, whose positioning fails as a
// pipe's does: nothing tells up front that it cannot be positioned.
FILE* unpositionable_stream() {
    cookie_io_functions_t io{};
    io.write = [](void*, const char*, size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    io.seek = [](void*, off64_t*, int) -> int {
        errno = ESPIPE;
        return -1;
    };
    return fopencookie(nullptr, "wb", io);
}

TEST(WaveClose, ReportsAHeaderThatCannotBePatched) {
    // Found only at the close: the stream cannot be positioned back to the header.
    for (int32_t format : {SOUND_FORMAT_AIFF, SOUND_FORMAT_RIFF_WAVE}) {
        SCOPED_TRACE(format);
        FILE* stream = unpositionable_stream();
        ASSERT_NE(stream, nullptr);
        WaveInfo info = mono(format, 8);
        WaveFile* file = sound_formats[format].create(stream, &info);
        file->stream = stream;
        file->bits = 8;
        file->format = format;
        file->mode = WAVE_MODE_WRITE;
        Samples samples{1, 2, 3};
        wave_write(file, samples.data(), 3);
        EXPECT_EQ(test_reported_message([&] { wave_close(file); }), "wave_close: write error: Illegal seek\n");
    }
}

// What an output is taken for when it is created: one that cannot be
// positioned gets the header of a stream (see riff_test, aiff_test), every
// other one the header that the close patches.
TEST(WaveStreamCannotSeek, TellsOutputsThatCannotBePositioned) {
    struct Row {
        std::string name;
        int fd;  // closed by the check
        bool cannot_seek;
        bool optional = false;  // may be missing where the tests run (-1 then skips the row)
    };
    std::vector<Row> rows;
    std::string regular = test_scratch_path("regular.wav");
    rows.push_back({"regular file", open(regular.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600), false});
    rows.push_back({"/dev/null", open("/dev/null", O_WRONLY | O_CLOEXEC), false});
    rows.push_back({"/dev/full", open("/dev/full", O_WRONLY | O_CLOEXEC), false, true});
    int pipe_fds[2];
    ASSERT_EQ(pipe2(pipe_fds, O_CLOEXEC), 0);
    rows.push_back({"pipe", pipe_fds[1], true});
    std::string fifo = test_scratch_path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    rows.push_back({"FIFO", open(fifo.c_str(), O_RDWR | O_CLOEXEC), true});  // read-write: opens at once
    int socket_fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, socket_fds), 0);
    rows.push_back({"socket", socket_fds[0], true});
    // A terminal is a character device that cannot be positioned.
    int terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    rows.push_back({"terminal", terminal, true, true});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.fd < 0 && row.optional) continue;
        ASSERT_GE(row.fd, 0);
        FILE* stream = fdopen(row.fd, "wb");
        ASSERT_NE(stream, nullptr);
        errno = EINTR;
        EXPECT_EQ(wave_stream_cannot_seek(stream), row.cannot_seek);
        EXPECT_EQ(errno, EINTR);
        std::fclose(stream);
    }
    close(pipe_fds[0]);
    close(socket_fds[1]);

    FILE* cookie = unpositionable_stream();
    ASSERT_NE(cookie, nullptr);
    EXPECT_FALSE(wave_stream_cannot_seek(cookie)) << "a stream without a descriptor";
    std::fclose(cookie);
}

TEST(WaveClose, AReadFileClosesQuietly) {
    std::string path = test_scratch_path("quiet.wav");
    write_file(path, mono(SOUND_FORMAT_RIFF_WAVE, 16), {1, 2});
    Bytes before = test_read_file(path);
    WaveInfo info{};
    WaveFile* file = wave_open(path.c_str(), &info);
    EXPECT_EQ(test_reported_message([&] { wave_close(file); }), "");
    EXPECT_EQ(test_read_file(path), before);
}

}  // namespace
