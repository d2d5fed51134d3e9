// SPDX-License-Identifier: MIT
// AIFF and AIFF-C container: big-endian two's-complement samples, the sample
// rate as an 80-bit extended real; read by walking the chunks (AIFF-C only
// with one of the compression types that hold plain integer samples), written
// as plain AIFF with a 54-byte header whose three sizes are patched when the
// file is closed (or, to an output that cannot be positioned, are written as
// unknown from the start).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "wave/extended.h"
#include "wave/wave.h"
#include "wave/wave_internal.h"

namespace {

// The size fields of a header that has not been completed yet (one byte off
// the RIFF WAVE writer's placeholder).
constexpr uint32_t AIFF_PLACEHOLDER = 0xDEADBEAF;
// The size fields of a header written to a stream, which no close can go back
// to: the FORM and sound data sizes a reader of a stream takes as "to the end
// of the file" (wave_size_unknown), and a frame count of 0, which such a
// reader then counts from the end of the file too. (0xFFFFFFFF frames would
// read the same here, but other readers refuse that count, and a FORM size of
// 0, which others write to a pipe, is refused by some of them.)
constexpr uint32_t AIFF_SIZE_UNKNOWN = 0xFFFFFFFF;
constexpr uint32_t AIFF_FRAMES_UNKNOWN = 0;
constexpr long AIFF_FORM_SIZE_OFFSET = 4;
constexpr long AIFF_FRAMES_OFFSET = 22;
constexpr long AIFF_SOUND_SIZE_OFFSET = 42;
// Sample rates are whole numbers of samples per second that fit 32 bits
// after truncation toward zero.
constexpr double AIFF_RATE_LIMIT = 4294967296.0;

// How the samples of an AIFF-C compression type that stores plain integers
// are coded, in the handle's terms.
struct AiffCoding {
    char compression[4];
    int32_t big_endian;
    int16_t bias;
    int16_t widest;  // the widest sample size it is read at
};

constexpr AiffCoding AIFF_CODINGS[] = {
    {{'N', 'O', 'N', 'E'}, 1, 0, INT16_MAX},  // AIFF's own: big-endian two's complement
    {{'t', 'w', 'o', 's'}, 1, 0, INT16_MAX},  // the same, by its other name
    {{'s', 'o', 'w', 't'}, 0, 0, INT16_MAX},  // two's complement, least significant byte first
    {{'r', 'a', 'w', ' '}, 1, 128, 8},        // 8-bit offset binary: unsigned around 128
};

// What the chunk walk gathers.
struct AiffHeader {
    bool aifc = false;
    bool have_common = false;
    bool have_sound = false;
    int16_t channels = 0;
    uint32_t frames = 0;
    int16_t sample_size = 0;
    double rate = 0.0;
    char compression[4] = {'N', 'O', 'N', 'E'};
    int64_t data_start = 0;
    bool size_unknown = false;  // the FORM size was left unknown
    bool sound_to_end = false;  // and so was the sound data chunk's
};

WaveChunkStep visit_chunk(FILE* stream, const char id[4], uint32_t size, void* context);
void read_common_chunk(FILE* stream, AiffHeader* header);
const AiffCoding* find_coding(const AiffHeader& header);
uint32_t frames_to_end_of_file(FILE* stream, const AiffHeader& header);

}  // namespace

WaveFile* aiff_open(FILE* stream, WaveInfo* info) {
    if (!wave_read_id_is(stream, "FORM")) return nullptr;
    uint32_t form_size = read_be32(stream);
    char form_type[4];
    if (std::fread(form_type, 1, 4, stream) != 4) return nullptr;
    AiffHeader header;
    if (std::memcmp(form_type, "AIFC", 4) == 0)
        header.aifc = true;
    else if (std::memcmp(form_type, "AIFF", 4) != 0)
        return nullptr;

    // The container ends FORM size + 8 bytes from the start; as a signed 32-bit
    // sum, so an uncompleted header (placeholder size) gives a negative end and
    // no chunk is looked at. A size that a streaming writer left unknown (0 or
    // 0xFFFFFFFF) lets the chunks run to the end of the file.
    header.size_unknown = wave_size_unknown(form_size);
    int32_t end = header.size_unknown ? wave_stream_end(stream) : static_cast<int32_t>(form_size + 8u);

    wave_walk_chunks(stream, end, "aiff_open", read_be32, visit_chunk, &header);

    if (!header.have_common) {
        error_report("aiff_open: bad format: did not find common chunk");
    }
    if (!header.have_sound) {
        error_report("aiff_open: bad format: did not find sound data chunk");
    }
    const AiffCoding* coding = find_coding(header);
    if (!coding) {
        error_report("aiff_open: bad format: compressed AIFF-C files not supported");
    }
    // Written so that a NaN fails too.
    if (!(header.rate > -1.0 && header.rate < AIFF_RATE_LIMIT)) {
        error_report("aiff_open: bad format: sample rate out of range");
    }
    // The data offset of the sound data chunk is taken from the file as it
    // stands; it must still lead to a byte of the file.
    if (header.data_start > wave_stream_size(stream) || header.data_start > INT32_MAX) {
        error_report("aiff_open: bad format: sound data offset out of range");
    }

    // A streaming writer that left the sound data's size unknown may have left
    // the frame count unknown as well: the file's end tells it then.
    if (header.sound_to_end && (header.frames == 0 || header.frames == 0xFFFFFFFF))
        header.frames = frames_to_end_of_file(stream, header);

    std::fseek(stream, static_cast<long>(header.data_start), SEEK_SET);

    auto* file = static_cast<WaveFile*>(checked_malloc(sizeof(WaveFile)));
    *file = WaveFile{};
    file->big_endian = coding->big_endian;
    file->bias = coding->bias;

    info->rate = static_cast<uint32_t>(static_cast<int64_t>(header.rate));
    info->bits = static_cast<int8_t>(header.sample_size);
    info->channels = static_cast<uint8_t>(header.channels);
    info->frames = static_cast<int32_t>(header.frames);
    return file;
}

WaveFile* aiff_create(FILE* stream, const WaveInfo* info) {
    // Always plain AIFF, whatever container the description came from.
    bool streaming = wave_stream_cannot_seek(stream);
    wave_write_id(stream, "FORM");
    write_be32(streaming ? AIFF_SIZE_UNKNOWN : AIFF_PLACEHOLDER, stream);
    wave_write_id(stream, "AIFF");
    wave_write_id(stream, "COMM");
    write_be32(18, stream);
    write_be16(info->channels, stream);
    write_be32(streaming ? AIFF_FRAMES_UNKNOWN : AIFF_PLACEHOLDER, stream);
    write_be16(info->bits, stream);
    write_extended(stream, static_cast<double>(info->rate));
    wave_write_id(stream, "SSND");
    write_be32(streaming ? AIFF_SIZE_UNKNOWN : AIFF_PLACEHOLDER, stream);
    write_be32(0, stream);  // data offset
    write_be32(0, stream);  // block size

    auto* file = static_cast<WaveFile*>(checked_malloc(sizeof(WaveFile)));
    *file = WaveFile{};
    file->big_endian = 1;
    file->bias = 0;
    file->channels = info->channels;
    file->streaming = streaming;
    return file;
}

void aiff_close(WaveFile* file) {
    // A streamed header is complete as written, and its sound data runs to the
    // end of the stream: a pad byte there would read as part of it (for 8-bit
    // samples, as one more sample), so none is written.
    if (file->mode != WAVE_MODE_WRITE || file->streaming) return;
    FILE* stream = file->stream;
    uint32_t length = static_cast<uint32_t>(file->length);
    uint32_t data_size = static_cast<uint32_t>(wave_bytes_per_sample(file->bits)) * length;
    // The sound data chunk is padded to an even size by sample count; the FORM
    // size does not count the pad byte.
    if (length & 1) std::putc(0, stream);
    if (!wave_seek_for_patch(file, AIFF_FORM_SIZE_OFFSET)) return;
    write_be32(data_size + 46, stream);
    if (!wave_seek_for_patch(file, AIFF_FRAMES_OFFSET)) return;
    // The common chunk counts frames: the samples over the channels.
    write_be32(file->channels > 1 ? length / file->channels : length, stream);
    if (!wave_seek_for_patch(file, AIFF_SOUND_SIZE_OFFSET)) return;
    write_be32(data_size + 8, stream);
}

namespace {

// Notes the common and sound data chunks; a later chunk of the same id
// replaces an earlier one.
WaveChunkStep visit_chunk(FILE* stream, const char id[4], uint32_t size, void* context) {
    AiffHeader* header = static_cast<AiffHeader*>(context);
    if (std::memcmp(id, "COMM", 4) == 0) {
        read_common_chunk(stream, header);
    } else if (std::memcmp(id, "SSND", 4) == 0) {
        uint32_t data_offset = read_be32(stream);
        read_be32(stream);  // block size, not used
        header->data_start = static_cast<int64_t>(std::ftell(stream)) + data_offset;
        header->have_sound = true;
        // A streaming writer that could not fill in the FORM size could not
        // fill in this one either: the samples run to the end of the file, and
        // no chunk follows them. Inside a FORM size that is known, the size is
        // taken as it stands.
        header->sound_to_end = header->size_unknown && wave_size_unknown(size);
        if (header->sound_to_end) return WAVE_CHUNK_LAST;
    }
    return WAVE_CHUNK_NEXT;
}

// Channels, sample frames, sample size, sample rate and, for AIFF-C only, the
// compression type (the compression name after it is not needed).
void read_common_chunk(FILE* stream, AiffHeader* header) {
    header->channels = read_be16(stream);
    header->frames = read_be32(stream);
    header->sample_size = read_be16(stream);
    header->rate = read_extended(stream);
    if (header->aifc) {
        std::fread(header->compression, 1, 4, stream);
        if (std::feof(stream)) error_report("aiff_open: bad format: EOF encountered in common chunk");
    } else {
        std::memcpy(header->compression, "NONE", 4);
    }
    header->have_common = true;
}

// The coding of the common chunk's compression type at its sample size, or
// null when the samples are compressed (or of a type not known here).
const AiffCoding* find_coding(const AiffHeader& header) {
    for (const AiffCoding& coding : AIFF_CODINGS)
        if (std::memcmp(header.compression, coding.compression, 4) == 0)
            return header.sample_size <= coding.widest ? &coding : nullptr;
    return nullptr;
}

// Whole frames between the first sample and the end of the file (0 when the
// common chunk gives no width or no channels to count them by).
uint32_t frames_to_end_of_file(FILE* stream, const AiffHeader& header) {
    int64_t frame_bytes = static_cast<int64_t>(wave_bytes_per_sample(header.sample_size)) * header.channels;
    int64_t rest = static_cast<int64_t>(wave_stream_size(stream)) - header.data_start;
    if (frame_bytes <= 0 || rest <= 0) return 0;
    int64_t frames = rest / frame_bytes;
    return static_cast<uint32_t>(frames > INT32_MAX ? INT32_MAX : frames);
}

}  // namespace
