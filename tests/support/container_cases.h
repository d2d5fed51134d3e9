// SPDX-License-Identifier: MIT
// The checks that the AIFF and the RIFF WAVE tests run alike, each over the
// container's own record: the header a written file starts with and completes
// at the close, what the sound layer reads of files laid out by other writers,
// and what the container's own open reports for bad bytes or declines.
#pragma once
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "support/byte_stream.h"
#include "support/test_support.h"
#include "wave/wave.h"
#include "wave/wave_internal.h"

// What the shared checks need to know of one container.
struct ContainerTraits {
    int32_t format;                                   // its row of sound_formats
    WaveFile* (*open)(FILE* stream, WaveInfo* info);  // its own open (aiff_open, riff_open)
    const char* extension;                            // of its scratch files
    size_t header_size;                               // bytes before the first sample of a written file
    std::vector<size_t> size_fields;                  // offsets of the written header's size fields
    Bytes placeholder;                                // what each of them holds until the close
    int16_t bias8;                                    // the handle's bias for 8-bit samples (16-bit: 0)
    int32_t big_endian;                               // the handle's byte order at every width
};

// A mono 8000 Hz file of `count` samples at `bits` written through
// wave_create: the header it starts with once closed, its size in bytes, and
// whether a pad byte (0) ends it.
struct HeaderRow {
    const char* name;
    int8_t bits;
    uint32_t count;
    Bytes header;
    size_t file_size;
    bool pad = false;
};

inline void PrintTo(const HeaderRow& row, std::ostream* os) { *os << row.name; }

// A file as another writer lays it out, and what the sound layer reads of it.
struct LayoutRow {
    const char* name;
    Bytes bytes;
    uint32_t rate;
    int8_t bits;
    uint8_t channels;
    std::vector<int16_t> samples;             // every sample of the file
    const ContainerTraits* coding = nullptr;  // its handle's bias and byte order, where not the container's own
};

inline void PrintTo(const LayoutRow& row, std::ostream* os) { *os << row.name; }

// Bytes the container's own open refuses, the message it reports, and the
// byte from which reading them fails (NEVER: they read to their end).
struct MalformedRow {
    const char* name;
    Bytes bytes;
    std::string message;
    size_t fail_at = ByteStream::NEVER;
};

inline void PrintTo(const MalformedRow& row, std::ostream* os) { *os << row.name; }

// Opens path with wave_open, which must report nothing, and checks that it is
// a file of the container at rate, bits and channels with the container's
// sample coding, holding exactly `samples`; closes it. The read goes into a
// buffer that starts as the complement of `samples`, so a sample the read does
// not store cannot pass.
inline void container_expect_sound(const ContainerTraits& container, const std::string& path, uint32_t rate,
                                   int8_t bits, uint8_t channels, const std::vector<int16_t>& samples) {
    WaveInfo info{};
    WaveFile* file = nullptr;
    ASSERT_EQ(test_reported_message([&] { file = wave_open(path.c_str(), &info); }), "");
    EXPECT_EQ(info.format, container.format);
    EXPECT_EQ(info.rate, rate);
    EXPECT_EQ(info.bits, bits);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(file->bias, bits == 8 ? container.bias8 : 0);
    EXPECT_EQ(file->big_endian, container.big_endian);
    // Frames in every container; the handle reads every channel's samples.
    ASSERT_EQ(info.frames, static_cast<int32_t>(samples.size()) / channels);
    std::vector<int16_t> got(samples.size());
    for (size_t i = 0; i < got.size(); ++i) got[i] = static_cast<int16_t>(~samples[i]);
    EXPECT_EQ(wave_read(file, got.data(), static_cast<uint32_t>(got.size())), got.size());
    EXPECT_EQ(got, samples);
    wave_close(file);
}

// The samples of a HeaderRow's file: 100, 99, 98, ... down to -99, and again.
inline std::vector<int16_t> container_row_samples(uint32_t count) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(100 - static_cast<int>(i % 200));
    return samples;
}

// Writes the row's file and checks its bytes: until the close, the header with
// the placeholder in every size field and nothing else; after it, the row's
// size, header and pad byte. Then checks what it reads back as.
inline void container_expect_header(const ContainerTraits& container, const HeaderRow& row) {
    std::string path = test_scratch_path(std::string("out") + container.extension);
    WaveInfo info{8000, row.bits, 1, 0, container.format};
    std::vector<int16_t> samples = container_row_samples(row.count);

    WaveFile* file = wave_create(path.c_str(), &info);
    std::fflush(file->stream);
    Bytes unfinished = row.header;
    for (size_t at : container.size_fields)
        for (size_t k = 0; k < container.placeholder.size(); ++k) unfinished.at(at + k) = container.placeholder[k];
    EXPECT_EQ(test_read_file(path), unfinished);
    wave_write(file, samples.data(), row.count);
    wave_close(file);

    Bytes bytes = test_read_file(path);
    ASSERT_EQ(bytes.size(), row.file_size);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(container.header_size)), row.header);
    if (row.pad) {
        EXPECT_EQ(bytes.back(), 0);
    }
    container_expect_sound(container, path, 8000, row.bits, 1, samples);
}

// Writes the row's file through wave_create into a pipe (by its /dev/fd name,
// as a user's "/dev/stdout | ..." reaches one), which cannot be positioned,
// and checks what comes out of the pipe: no report, bytes that start with the
// row's header (which may be the whole file) and number the row's size, no
// pad byte. Then checks that those bytes, as a file, read back as the samples.
// The pipe holds the whole file, so the row must stay well below 64 KiB.
inline void container_expect_stream(const ContainerTraits& container, const HeaderRow& row) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::string path = "/dev/fd/" + std::to_string(fds[1]);
    WaveInfo info{8000, row.bits, 1, 0, container.format};
    std::vector<int16_t> samples = container_row_samples(row.count);
    EXPECT_EQ(test_reported_message([&] {
                  WaveFile* file = wave_create(path.c_str(), &info);
                  wave_write(file, samples.data(), row.count);
                  wave_close(file);
              }),
              "");
    close(fds[1]);
    Bytes bytes;
    uint8_t buffer[4096];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
    close(fds[0]);

    ASSERT_EQ(bytes.size(), row.file_size);
    ASSERT_GE(bytes.size(), row.header.size());
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(row.header.size())), row.header);
    std::string copy = test_scratch_path(std::string("streamed") + container.extension);
    test_write_file(copy, bytes);
    container_expect_sound(container, copy, 8000, row.bits, 1, samples);
}

// Writes the row's bytes to a scratch file and checks what the sound layer
// reads of them (container_expect_sound).
inline void container_expect_layout(const ContainerTraits& container, const LayoutRow& row) {
    std::string path = test_scratch_path(std::string("in") + container.extension);
    test_write_file(path, row.bytes);
    container_expect_sound(row.coding ? *row.coding : container, path, row.rate, row.bits, row.channels, row.samples);
}

// What the container's own open reports ("" for nothing) for bytes read
// through a ByteStream that fails from fail_at on. A file it gives back is
// freed (its stream is gone with the ByteStream).
inline std::string container_open_report(const ContainerTraits& container, const Bytes& bytes,
                                         size_t fail_at = ByteStream::NEVER) {
    ByteStream stream(bytes, fail_at);
    WaveInfo info{};
    WaveFile* file = nullptr;
    std::string message = test_reported_message([&] { file = container.open(stream.get(), &info); });
    std::free(file);
    return message;
}

// Checks that the container's own open returns null and reports nothing for
// each of the byte strings (files of other kinds, or too short to tell).
inline void container_expect_declined(const ContainerTraits& container, std::initializer_list<Bytes> rows) {
    for (const Bytes& bytes : rows) {
        SCOPED_TRACE(std::string(bytes.begin(), bytes.end()));
        ByteStream stream(bytes);
        WaveInfo info{};
        WaveFile sentinel{};
        WaveFile* file = &sentinel;
        EXPECT_EQ(test_reported_message([&] { file = container.open(stream.get(), &info); }), "");
        EXPECT_EQ(file, nullptr);
    }
}
