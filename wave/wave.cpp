// The handle layer: probing and creating containers, sample coding, positioning,
// closing, and the byte-order primitives that every container header uses.
#include "wave/wave.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "wave/error.h"
#include "wave/wave_internal.h"

const SoundFormat sound_formats[SOUND_FORMAT_COUNT] = {
    {aiff_open, aiff_create, aiff_close},
    {riff_open, riff_create, riff_close},
};

namespace {

// Closes a stream that is still owned by the function holding it, so that a
// report from further down (whose hook may throw) leaves no stream open.
struct StreamCloser {
    void operator()(FILE* stream) const { std::fclose(stream); }
};
using StreamGuard = std::unique_ptr<FILE, StreamCloser>;

// Releases a handle and whatever stream it still holds.
struct HandleRelease {
    void operator()(WaveFile* file) const {
        if (file->stream) std::fclose(file->stream);
        std::free(file);
    }
};
using HandleGuard = std::unique_ptr<WaveFile, HandleRelease>;

// errno after a stream failure; a failure that left no number still needs a text.
int failure_errno() { return errno != 0 ? errno : EIO; }

}  // namespace

WaveFile* wave_open(const char* path, WaveInfo* info) {
    StreamGuard stream(checked_fopen(path, "rb"));
    if (!stream) return nullptr;

    for (int32_t row = 0; row < SOUND_FORMAT_COUNT; ++row) {
        if (!sound_formats[row].open) continue;
        info->format = row;
        WaveFile* file = sound_formats[row].open(stream.get(), info);
        if (file) {
            file->bits = info->bits;
            file->format = info->format;
            file->length = info->length;
            file->position = 0;
            file->mode = WAVE_MODE_READ;
            file->data_offset = static_cast<int32_t>(std::ftell(stream.get()));
            file->stream = stream.release();
            return file;
        }
        // The row looked at the first bytes only; the next one starts afresh.
        std::fseek(stream.get(), 0, SEEK_SET);
    }

    stream.reset();
    error_report("wave_open %s: unknown format", path);
    return nullptr;
}

WaveFile* wave_create(const char* path, const WaveInfo* info) {
    // Checked before the open so that an unknown format leaves the path untouched.
    if (info->format < 0 || info->format >= SOUND_FORMAT_COUNT || !sound_formats[info->format].create) {
        error_report("wave_create %s: unknown format", path);
        return nullptr;
    }
    StreamGuard stream(checked_fopen(path, "wb"));
    if (!stream) return nullptr;

    WaveFile* file = sound_formats[info->format].create(stream.get(), info);
    if (!file) return nullptr;
    file->bits = info->bits;
    file->format = info->format;
    file->mode = WAVE_MODE_WRITE;
    file->length = 0;
    file->position = 0;
    file->data_offset = static_cast<int32_t>(std::ftell(stream.get()));
    file->stream = stream.release();
    return file;
}

uint32_t wave_read(WaveFile* file, int16_t* samples, uint32_t count) {
    FILE* stream = file->stream;
    if (std::feof(stream)) return 0;

    uint32_t remaining = static_cast<uint32_t>(file->length) - static_cast<uint32_t>(file->position);
    uint32_t n = count < remaining ? count : remaining;

    // Samples that the stream no longer holds (a file shorter than its header
    // says) read as silence, including a sample cut in the middle.
    switch (file->bits) {
        case 8:
            for (uint32_t i = 0; i < n; ++i) {
                int byte = std::getc(stream);
                samples[i] = byte == EOF ? 0 : static_cast<int8_t>(static_cast<uint8_t>(byte - file->bias));
            }
            break;
        case 16:
            for (uint32_t i = 0; i < n; ++i) {
                int16_t value = file->big_endian ? read_be16(stream) : read_le16(stream);
                samples[i] = std::feof(stream) ? 0 : static_cast<int16_t>(static_cast<uint16_t>(value - file->bias));
            }
            break;
        default:
            error_report("wave_read: only 8-bit and 16-bit audio supported");
            n = 0;
            break;
    }

    if (std::ferror(stream)) error_report("wave_read: read error: %s", std::strerror(errno));
    file->position = static_cast<int32_t>(static_cast<uint32_t>(file->position) + n);
    return n;
}

void wave_write(WaveFile* file, const int16_t* samples, uint32_t count) {
    FILE* stream = file->stream;
    uint32_t taken = count;

    // Values outside the file's width wrap to its low 8 or 16 bits.
    switch (file->bits) {
        case 8:
            for (uint32_t i = 0; i < count; ++i) std::putc((samples[i] + file->bias) & 0xFF, stream);
            break;
        case 16:
            for (uint32_t i = 0; i < count; ++i) {
                int32_t word = (samples[i] + file->bias) & 0xFFFF;
                if (file->big_endian)
                    write_be16(word, stream);
                else
                    write_le16(word, stream);
            }
            break;
        default:
            error_report("wave_write: only 8-bit and 16-bit audio supported");
            taken = 0;
            break;
    }

    if (std::ferror(stream)) error_report("wave_write: write error: %s", std::strerror(errno));
    file->length = static_cast<int32_t>(static_cast<uint32_t>(file->length) + taken);
    file->position = static_cast<int32_t>(static_cast<uint32_t>(file->position) + taken);
}

void wave_seek(WaveFile* file, int32_t index) {
    if (file->mode == WAVE_MODE_WRITE) {
        error_report("wave_seek: seek only supported for files opened in read mode");
        return;
    }
    if (index < 0 || index > file->length) {
        error_report("wave_seek: attempting to position out of file");
        return;
    }
    // Positioning also clears the end-of-file indicator, so reading resumes.
    long byte = static_cast<long>(file->data_offset) + static_cast<long>(index) * wave_bytes_per_sample(file->bits);
    std::fseek(file->stream, byte, SEEK_SET);
    file->position = index;
}

void wave_close(WaveFile* file) {
    // Held so that the stream and the handle go even if a report throws.
    HandleGuard handle(file);
    bool writing = file->mode == WAVE_MODE_WRITE;

    if (file->format >= 0 && file->format < SOUND_FORMAT_COUNT && sound_formats[file->format].close)
        sound_formats[file->format].close(file);

    // The header patches and the last buffered samples reach the file only
    // here; a written file that did not get them must not pass as complete.
    int error_number = 0;
    if (writing && std::ferror(file->stream)) error_number = failure_errno();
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
