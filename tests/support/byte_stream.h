// SPDX-License-Identifier: MIT
// Tiny hand-made sound files for the sound-file tests: byte strings put
// together from ids, integers and a few common chunks, read through a stream
// that behaves like a regular file (positions past the end are allowed and
// read as end of file) and that can be made to fail from a chosen byte on.
#pragma once
#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The characters of a chunk id or any other text, without a terminator.
inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline Bytes le16(uint16_t v) { return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}; }
inline Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
inline Bytes be32(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}
inline Bytes zeros(size_t n) { return Bytes(n, 0); }

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// A RIFF WAVE format chunk for PCM samples; the byte rate and block align
// follow from the channels and the width.
inline Bytes fmt_chunk(uint16_t channels, uint32_t rate, uint16_t bits) {
    uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    return cat(
        {text("fmt "), le32(16), le16(1), le16(channels), le32(rate), le32(rate * align), le16(align), le16(bits)});
}

// 8000 as the 80-bit extended real of an AIFF common chunk.
inline const Bytes RATE8000{0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};

// An AIFF common chunk (18 bytes of fields, no compression).
inline Bytes comm(uint16_t channels, uint32_t frames, uint16_t bits, const Bytes& rate = RATE8000) {
    return cat({text("COMM"), be32(18), be16(channels), be32(frames), be16(bits), rate});
}

// A read-only stream over a copy of some bytes. Reads of bytes at or after
// fail_at fail with EIO (the stream's error indicator is then set).
class ByteStream {
  public:
    static constexpr size_t NEVER = std::numeric_limits<size_t>::max();

    explicit ByteStream(Bytes bytes, size_t fail_at = NEVER) : state_{std::move(bytes), 0, fail_at} {
        cookie_io_functions_t io{};
        io.read = &ByteStream::read;
        io.seek = &ByteStream::seek;
        stream_ = fopencookie(&state_, "rb", io);
    }
    ~ByteStream() {
        if (stream_) std::fclose(stream_);
    }
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    FILE* get() const { return stream_; }

  private:
    struct State {
        Bytes bytes;
        size_t position;
        size_t fail_at;
    };

    static ssize_t read(void* cookie, char* buffer, size_t size) {
        auto* s = static_cast<State*>(cookie);
        if (s->position >= s->fail_at) {
            errno = EIO;
            return -1;
        }
        size_t stop = s->bytes.size() < s->fail_at ? s->bytes.size() : s->fail_at;
        size_t n = s->position < stop ? stop - s->position : 0;
        if (n > size) n = size;
        if (n) std::memcpy(buffer, s->bytes.data() + s->position, n);
        s->position += n;
        return static_cast<ssize_t>(n);
    }

    static int seek(void* cookie, off64_t* offset, int whence) {
        auto* s = static_cast<State*>(cookie);
        off64_t base = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? static_cast<off64_t>(s->position)
                                            : static_cast<off64_t>(s->bytes.size());
        off64_t target = base + *offset;
        if (target < 0) {
            errno = EINVAL;
            return -1;
        }
        s->position = static_cast<size_t>(target);
        *offset = target;
        return 0;
    }

    State state_;
    FILE* stream_ = nullptr;
};
