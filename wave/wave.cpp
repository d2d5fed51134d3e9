// SPDX-License-Identifier: MIT
// The handle layer: probing and creating containers, sample coding, positioning,
// closing, and the byte-order primitives that every container header uses.
#include "wave/wave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/error.h"
#include "wave/wave_internal.h"

const SoundFormat sound_formats[SOUND_FORMAT_COUNT] = {
    {aiff_open, aiff_create, aiff_close},
    {riff_open, riff_create, riff_close},
};

namespace {

// The handle's count of samples: every channel's sample of each frame, at most
// 2^31 - 1; a count the header gives beyond that (negative as a frame count)
// is kept as it is, and wave_seek then refuses every index but 0.
int32_t sample_count(const WaveInfo* info) {
    if (info->frames < 0 || info->channels <= 1) return info->frames;
    int64_t samples = static_cast<int64_t>(info->frames) * info->channels;
    return samples > INT32_MAX ? INT32_MAX : static_cast<int32_t>(samples);
}

// Each stream gets a buffer of this size, so that the samples reach the
// system in few large transfers rather than many small ones.
constexpr size_t WAVE_STREAM_BUFFER_BYTES = 32768;

// A stream and its buffer while the function that opened them still owns
// them: a report from further down (whose hook may throw) leaves neither
// behind. The stream is closed before its buffer is released.
struct StreamGuard {
    FILE* stream = nullptr;
    char* buffer = nullptr;

    StreamGuard() = default;
    StreamGuard(const StreamGuard&) = delete;
    StreamGuard& operator=(const StreamGuard&) = delete;
    ~StreamGuard() { reset(); }

    // Opens path like checked_fopen; a stream that opens gets its buffer.
    void open(const char* path, const char* mode) { adopt(checked_fopen(path, mode)); }
    // Takes a stream that is already open, and gives it its buffer.
    void adopt(FILE* opened) {
        stream = opened;
        buffer = static_cast<char*>(checked_malloc(WAVE_STREAM_BUFFER_BYTES));
        std::setvbuf(stream, buffer, _IOFBF, WAVE_STREAM_BUFFER_BYTES);
    }
    // Hands both over to the handle.
    void give_to(WaveFile* file) {
        file->stream = stream;
        file->stream_buffer = buffer;
        stream = nullptr;
        buffer = nullptr;
    }
    void reset() {
        if (stream) std::fclose(stream);
        std::free(buffer);
        stream = nullptr;
        buffer = nullptr;
    }
};

// Releases a handle, whatever stream it still holds, and the stream's buffer.
struct HandleRelease {
    void operator()(WaveFile* file) const {
        if (file->stream) std::fclose(file->stream);
        std::free(file->stream_buffer);
        std::free(file);
    }
};
using HandleGuard = std::unique_ptr<WaveFile, HandleRelease>;

// errno after a stream failure; a failure that left no number still needs a text.
int failure_errno() { return errno != 0 ? errno : EIO; }

// Samples move through a buffer of this size between the stream and memory.
constexpr size_t WAVE_BLOCK_BYTES = 8192;

// Whether the file's bytes of a sample are its bytes in memory (16 bits, no
// bias, the machine's byte order): such samples move without coding.
bool coded_as_in_memory(const WaveFile* file) {
    const bool machine_big_endian = std::endian::native == std::endian::big;
    return file->bits == 16 && file->bias == 0 && (file->big_endian != 0) == machine_big_endian;
}

// count samples from their bytes in the file: 8-bit samples are the byte
// minus bias as a signed byte (bias 128 turns unsigned bytes 0..255 into
// -128..127); 16-bit samples are the word in the file's byte order minus bias,
// reduced to 16 bits. Values outside the width wrap, as they do on writing.
void decode_samples(const WaveFile* file, const uint8_t* bytes, int16_t* samples, size_t count) {
    const int32_t bias = file->bias;
    if (file->bits == 8) {
        for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int8_t>(static_cast<uint8_t>(bytes[i] - bias));
    } else if (file->big_endian) {
        for (size_t i = 0; i < count; ++i) {
            int32_t word = static_cast<int16_t>(static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
            samples[i] = static_cast<int16_t>(static_cast<uint16_t>(word - bias));
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            int32_t word = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
            samples[i] = static_cast<int16_t>(static_cast<uint16_t>(word - bias));
        }
    }
}

// The reverse: each sample plus bias, its low 8 bits or its low 16 bits in
// the file's byte order.
void encode_samples(const WaveFile* file, const int16_t* samples, uint8_t* bytes, size_t count) {
    const int32_t bias = file->bias;
    if (file->bits == 8) {
        for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>((samples[i] + bias) & 0xFF);
    } else if (file->big_endian) {
        for (size_t i = 0; i < count; ++i) {
            uint32_t word = static_cast<uint32_t>(samples[i] + bias) & 0xFFFF;
            bytes[2 * i] = static_cast<uint8_t>(word >> 8);
            bytes[2 * i + 1] = static_cast<uint8_t>(word & 0xFF);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            uint32_t word = static_cast<uint32_t>(samples[i] + bias) & 0xFFFF;
            bytes[2 * i] = static_cast<uint8_t>(word & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(word >> 8);
        }
    }
}

}  // namespace

WaveFile* wave_open(const char* path, WaveInfo* info) {
    StreamGuard held;
    held.open(path, "rb");
    // A folder opens for reading, and reads as nothing: say what it is.
    struct stat st;
    if (fstat(fileno(held.stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        held.reset();
        error_report("fopen %s: %s", path, std::strerror(EISDIR));
    }

    for (int32_t row = 0; row < SOUND_FORMAT_COUNT; ++row) {
        if (!sound_formats[row].open) continue;
        info->format = row;
        WaveFile* file = sound_formats[row].open(held.stream, info);
        if (file) {
            file->bits = info->bits;
            file->format = info->format;
            file->length = sample_count(info);
            file->position = 0;
            file->mode = WAVE_MODE_READ;
            file->data_offset = static_cast<int32_t>(std::ftell(held.stream));
            held.give_to(file);
            return file;
        }
        // The row looked at the first bytes only; the next one starts afresh.
        std::fseek(held.stream, 0, SEEK_SET);
    }

    held.reset();
    error_report("wave_open %s: unknown format", path);
}

namespace {

bool creatable(const WaveInfo* info) {
    return info->encoder ||
           (info->format >= 0 && info->format < SOUND_FORMAT_COUNT && sound_formats[info->format].create);
}

// A handle whose container an encoder writes: the encoder begins on the held
// stream, which stays the handle's.
WaveFile* create_encoded(StreamGuard& held, const WaveInfo* info, const char* name) {
    std::unique_ptr<WaveFile, decltype(&std::free)> file(static_cast<WaveFile*>(checked_malloc(sizeof(WaveFile))),
                                                         &std::free);
    *file = WaveFile{};
    file->encoder = info->encoder;
    file->encoder_state = info->encoder->begin(held.stream, info, name);
    return file.release();
}

// The header on the held stream, which the handle takes over.
WaveFile* create_on(StreamGuard& held, const WaveInfo* info, const char* name) {
    WaveFile* file =
        info->encoder ? create_encoded(held, info, name) : sound_formats[info->format].create(held.stream, info);
    file->bits = info->bits;
    file->format = info->encoder ? -1 : info->format;
    file->mode = WAVE_MODE_WRITE;
    file->length = 0;
    file->position = 0;
    file->data_offset = static_cast<int32_t>(std::ftell(held.stream));
    held.give_to(file);
    return file;
}

}  // namespace

WaveFile* wave_create(const char* path, const WaveInfo* info) {
    // Checked before the open so that an unknown format leaves the path untouched.
    if (!creatable(info)) error_report("wave_create %s: unknown format", path);
    StreamGuard held;
    held.open(path, "wb");
    return create_on(held, info, path);
}

WaveFile* wave_create_stream(FILE* stream, const WaveInfo* info, const char* name) {
    StreamGuard held;
    held.adopt(stream);
    if (!creatable(info)) error_report("wave_create %s: unknown format", name);
    return create_on(held, info, name);
}

uint32_t wave_read(WaveFile* file, int16_t* samples, uint32_t count) {
    FILE* stream = file->stream;
    if (std::feof(stream)) return 0;

    uint32_t remaining = static_cast<uint32_t>(file->length) - static_cast<uint32_t>(file->position);
    uint32_t n = count < remaining ? count : remaining;

    if (file->bits == 8 || file->bits == 16) {
        // The bytes come in blocks and are decoded in memory (or, coded as in
        // memory, go straight into place). fread counts whole samples only, so
        // a sample cut in the middle by a file shorter than its header says
        // reads as silence, like every sample after it.
        const size_t width = file->bits == 8 ? 1 : 2;
        const bool direct = coded_as_in_memory(file);
        uint8_t bytes[WAVE_BLOCK_BYTES];
        uint32_t done = 0;
        while (done < n) {
            size_t want = std::min<size_t>(n - done, sizeof bytes / width);
            size_t got;
            if (direct) {
                got = std::fread(samples + done, width, want, stream);
            } else {
                got = std::fread(bytes, width, want, stream);
                decode_samples(file, bytes, samples + done, got);
            }
            done += static_cast<uint32_t>(got);
            if (got < want) break;
        }
        for (; done < n; ++done) samples[done] = 0;
    } else {
        error_report("wave_read: only 8-bit and 16-bit audio supported");
    }

    if (std::ferror(stream)) error_report("wave_read: read error: %s", std::strerror(errno));
    file->position = static_cast<int32_t>(static_cast<uint32_t>(file->position) + n);
    return n;
}

void wave_write(WaveFile* file, const int16_t* samples, uint32_t count) {
    FILE* stream = file->stream;

    if (file->encoder) {
        file->encoder->write(file->encoder_state, samples, count);
    } else if (file->bits == 8 || file->bits == 16) {
        // Encoded in memory, then written in blocks; the error indicator
        // below covers every block.
        const size_t width = file->bits == 8 ? 1 : 2;
        if (coded_as_in_memory(file)) {
            if (count != 0) std::fwrite(samples, width, count, stream);  // an empty write may pass no array
        } else {
            uint8_t bytes[WAVE_BLOCK_BYTES];
            for (uint32_t done = 0; done < count;) {
                size_t block = std::min<size_t>(count - done, sizeof bytes / width);
                encode_samples(file, samples + done, bytes, block);
                std::fwrite(bytes, width, block, stream);
                done += static_cast<uint32_t>(block);
            }
        }
    } else {
        error_report("wave_write: only 8-bit and 16-bit audio supported");
    }

    if (std::ferror(stream)) error_report("wave_write: write error: %s", std::strerror(errno));
    file->length = static_cast<int32_t>(static_cast<uint32_t>(file->length) + count);
    file->position = static_cast<int32_t>(static_cast<uint32_t>(file->position) + count);
}

void wave_seek(WaveFile* file, int32_t index) {
    if (file->mode == WAVE_MODE_WRITE) {
        error_report("wave_seek: seek only supported for files opened in read mode");
    }
    if (index < 0 || index > file->length) {
        error_report("wave_seek: attempting to position out of file");
    }
    // Positioning also clears the end-of-file indicator, so reading resumes.
    long byte = static_cast<long>(file->data_offset) + static_cast<long>(index) * wave_bytes_per_sample(file->bits);
    std::fseek(file->stream, byte, SEEK_SET);
    file->position = index;
}

void wave_read_looped(WaveFile* file, int16_t* samples, uint32_t count) {
    while (count != 0) {
        uint32_t got = wave_read(file, samples, count);
        if (got < count) wave_seek(file, 0);
        samples += got;
        count -= got;
    }
}

void wave_close(WaveFile* file) {
    // Held so that the stream and the handle go even if a report throws.
    HandleGuard handle(file);
    bool writing = file->mode == WAVE_MODE_WRITE;

    if (file->encoder) {
        void* encoder_state = file->encoder_state;
        file->encoder_state = nullptr;
        if (encoder_state) file->encoder->end(encoder_state);
    } else if (file->format >= 0 && file->format < SOUND_FORMAT_COUNT && sound_formats[file->format].close) {
        sound_formats[file->format].close(file);
    }

    // The header patches and the last buffered samples reach the file only
    // here; a written file that did not get them must not pass as complete.
    int error_number = 0;
    if (writing && file->patch_errno != 0)
        error_number = file->patch_errno;
    else if (writing && std::ferror(file->stream))
        error_number = failure_errno();
    FILE* stream = file->stream;
    file->stream = nullptr;
    errno = 0;
    if (std::fclose(stream) != 0 && writing && error_number == 0) error_number = failure_errno();
    handle.reset();

    if (error_number != 0) error_report("wave_close: write error: %s", std::strerror(error_number));
}

int16_t read_be16(FILE* stream) {
    uint32_t high = static_cast<uint8_t>(std::getc(stream));
    uint32_t low = static_cast<uint8_t>(std::getc(stream));
    return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
}

int16_t read_le16(FILE* stream) {
    uint32_t low = static_cast<uint8_t>(std::getc(stream));
    uint32_t high = static_cast<uint8_t>(std::getc(stream));
    return static_cast<int16_t>(static_cast<uint16_t>((high << 8) | low));
}

uint32_t read_be32(FILE* stream) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<uint8_t>(std::getc(stream));
    return value;
}

uint32_t read_le32(FILE* stream) {
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
        value |= static_cast<uint32_t>(static_cast<uint8_t>(std::getc(stream))) << shift;
    return value;
}

void write_be16(int32_t value, FILE* stream) {
    uint32_t bits = static_cast<uint32_t>(value);
    std::putc(static_cast<int>((bits >> 8) & 0xFF), stream);
    std::putc(static_cast<int>(bits & 0xFF), stream);
}

void write_le16(int32_t value, FILE* stream) {
    uint32_t bits = static_cast<uint32_t>(value);
    std::putc(static_cast<int>(bits & 0xFF), stream);
    std::putc(static_cast<int>((bits >> 8) & 0xFF), stream);
}

void write_be32(uint32_t value, FILE* stream) {
    for (int shift = 24; shift >= 0; shift -= 8) std::putc(static_cast<int>((value >> shift) & 0xFF), stream);
}

void write_le32(uint32_t value, FILE* stream) {
    for (int shift = 0; shift < 32; shift += 8) std::putc(static_cast<int>((value >> shift) & 0xFF), stream);
}

bool wave_read_id_is(FILE* stream, const char* id) {
    char got[4];
    return std::fread(got, 1, 4, stream) == 4 && std::memcmp(got, id, 4) == 0;
}

void wave_write_id(FILE* stream, const char* id) { std::fwrite(id, 1, 4, stream); }

long wave_stream_size(FILE* stream) {
    if (std::fseek(stream, 0, SEEK_END) != 0) return LONG_MAX;
    long size = std::ftell(stream);
    return size < 0 ? LONG_MAX : size;
}

int32_t wave_stream_end(FILE* stream) {
    long size = wave_stream_size(stream);
    return size > INT32_MAX ? INT32_MAX : static_cast<int32_t>(size);
}

bool wave_seek_for_patch(WaveFile* file, long offset) {
    if (std::fseek(file->stream, offset, SEEK_SET) == 0) return true;
    file->patch_errno = failure_errno();
    return false;
}

bool wave_stream_cannot_seek(FILE* stream) {
    int saved_errno = errno;
    int fd = fileno(stream);
    struct stat st;
    bool cannot = false;
    if (fd >= 0 && fstat(fd, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
        cannot = true;
    else if (fd >= 0 && lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE)
        cannot = true;
    errno = saved_errno;
    return cannot;
}

void wave_walk_chunks(FILE* stream, int32_t end, const char* row, uint32_t (*read_size)(FILE*), WaveChunkVisitor visit,
                      void* context) {
    long file_size = wave_stream_size(stream);
    int64_t offset = 12;
    std::fseek(stream, static_cast<long>(offset), SEEK_SET);
    while (offset < end) {
        char id[4] = {};
        if (std::fread(id, 1, 4, stream) != 4) {
            if (std::feof(stream)) error_report("%s: bad format: EOF encountered where chunk expected", row);
            if (std::ferror(stream))
                error_report("%s: bad format: error encountered where chunk expected: %s", row, std::strerror(errno));
        }
        uint32_t size = read_size(stream);
        if (visit(stream, id, size, context) == WAVE_CHUNK_LAST) break;

        // A chunk of odd size is followed by a pad byte.
        int64_t next = offset + 8 + size + (size & 1);
        if (next > INT32_MAX || next > file_size) break;
        offset = next;
        std::fseek(stream, static_cast<long>(offset), SEEK_SET);
    }
}
