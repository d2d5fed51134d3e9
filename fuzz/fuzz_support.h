// SPDX-License-Identifier: MIT
// Shared by the fuzz targets: in-memory files that the sound layer opens by
// path, an error hook that turns a report into a clean end of the input, and
// a check that aborts (so that libFuzzer keeps the input) when a property
// fails.
#pragma once
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/error.h"

// Thrown by the error hook; the target catches it and ends the input.
struct FuzzReport {};

// A property of the code under test failed: say which and abort.
#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

// Every report is one line of at most 255 bytes that begins with one of the
// system's own message forms; anything else is a fault worth keeping.
inline void fuzz_check_message(const char* message) {
    static const char* const known[] = {
        "riff_open: bad format: ",
        "aiff_open: bad format: ",
        "wave_open ",
        "wave_read: only 8-bit and 16-bit",
        "wave_seek: attempting to position out of file",
        "carrier must",
        "modulator must",
        "--low-hz must be below half the modulator's rate",
        "convert ",
    };
    size_t length = std::strlen(message);
    FUZZ_CHECK(length >= 2 && length <= 255);
    FUZZ_CHECK(std::strchr(message, '\n') == message + length - 1);
    bool recognised = false;
    for (const char* prefix : known) recognised = recognised || std::strncmp(message, prefix, std::strlen(prefix)) == 0;
    if (!recognised) std::fprintf(stderr, "unexpected report: %s", message);
    FUZZ_CHECK(recognised);
}

[[noreturn]] inline void fuzz_throwing_hook(const char* message) {
    fuzz_check_message(message);
    throw FuzzReport{};
}

// A file that lives in memory only and has a path that fopen accepts.
struct FuzzMemoryFile {
    int fd = -1;
    char path[32] = {};
};

inline FuzzMemoryFile fuzz_memory_file(const char* name) {
    FuzzMemoryFile file;
    file.fd = memfd_create(name, 0);
    FUZZ_CHECK(file.fd >= 0);
    std::snprintf(file.path, sizeof file.path, "/proc/self/fd/%d", file.fd);
    return file;
}

// Replaces the whole contents of the file.
inline void fuzz_fill(const FuzzMemoryFile& file, const uint8_t* data, size_t size) {
    FUZZ_CHECK(ftruncate(file.fd, 0) == 0);
    size_t done = 0;
    while (done < size) {
        ssize_t n = pwrite(file.fd, data + done, size - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
}

// The whole contents of the file.
inline std::vector<uint8_t> fuzz_contents(const FuzzMemoryFile& file) {
    off_t size = lseek(file.fd, 0, SEEK_END);
    FUZZ_CHECK(size >= 0);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = pread(file.fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        FUZZ_CHECK(n > 0);
        done += static_cast<size_t>(n);
    }
    return bytes;
}

// Appends value as `bytes` little-endian bytes.
inline void fuzz_put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// 16-bit mono RIFF WAVE, 8000 samples per second: a 37-sample sawtooth, so that
// windows of every size make it loop as the carrier.
inline std::vector<uint8_t> fuzz_small_sound() {
    constexpr uint32_t count = 37;
    std::vector<uint8_t> out;
    auto id = [&](const char* s) { out.insert(out.end(), s, s + 4); };
    id("RIFF");
    fuzz_put_le(out, 36 + 2 * count, 4);
    id("WAVE");
    id("fmt ");
    fuzz_put_le(out, 16, 4);
    fuzz_put_le(out, 1, 2);
    fuzz_put_le(out, 1, 2);
    fuzz_put_le(out, 8000, 4);
    fuzz_put_le(out, 16000, 4);
    fuzz_put_le(out, 2, 2);
    fuzz_put_le(out, 16, 2);
    id("data");
    fuzz_put_le(out, 2 * count, 4);
    for (uint32_t k = 0; k < count; ++k)
        fuzz_put_le(out, static_cast<uint32_t>(-30000 + 1600 * static_cast<int32_t>(k)), 2);
    return out;
}
