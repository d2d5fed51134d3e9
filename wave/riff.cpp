// SPDX-License-Identifier: MIT
// RIFF WAVE container: PCM samples, little-endian, 8-bit unsigned (offset 128)
// or wider signed; read by walking the chunks (a plain PCM format chunk or an
// extensible one whose sub-format is PCM), written as a 44-byte header whose
// two sizes are patched when the file is closed (or, to an output that cannot
// be positioned, are written as unknown from the start).
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "wave/wave.h"
#include "wave/wave_internal.h"

namespace {

// The size fields of a header that has not been completed yet.
constexpr uint32_t RIFF_PLACEHOLDER = 0xDEADBEEF;
// Both size fields of a header written to a stream, which no close can go
// back to: the RIFF size and the data size that a reader of a stream takes as
// "to the end of the file" (wave_size_unknown), and that other writers leave
// on a pipe too.
constexpr uint32_t RIFF_SIZE_UNKNOWN = 0xFFFFFFFF;
constexpr int16_t RIFF_FORMAT_PCM = 1;
// A format chunk that names its sample coding by a GUID after the PCM fields.
constexpr int16_t RIFF_FORMAT_EXTENSIBLE = static_cast<int16_t>(0xFFFE);
// Bytes of an extensible format chunk up to the end of its sub-format GUID.
constexpr uint32_t RIFF_EXTENSIBLE_SIZE = 40;
// The sub-format GUID 00000001-0000-0010-8000-00AA00389B71 (PCM) as stored,
// its first three groups little-endian.
constexpr uint8_t RIFF_PCM_SUB_FORMAT[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                             0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr long RIFF_SIZE_OFFSET = 4;
constexpr long RIFF_DATA_SIZE_OFFSET = 40;

// What the chunk walk gathers.
struct RiffHeader {
    bool have_format = false;
    bool have_data = false;
    int16_t format_tag = 0;
    int16_t channels = 0;
    uint32_t rate = 0;
    int16_t bits = 0;
    uint16_t valid_bits = 0;    // of an extensible format chunk; 0 for a plain one
    bool size_unknown = false;  // the RIFF size was left unknown
    uint32_t data_size = 0;
    long data_start = 0;
};

WaveChunkStep visit_chunk(FILE* stream, const char id[4], uint32_t size, void* context);
void read_format_chunk(FILE* stream, uint32_t size, RiffHeader* header);

}  // namespace

WaveFile* riff_open(FILE* stream, WaveInfo* info) {
    if (!wave_read_id_is(stream, "RIFF")) return nullptr;
    uint32_t riff_size = read_le32(stream);
    if (!wave_read_id_is(stream, "WAVE")) return nullptr;

    // The container ends RIFF size + 8 bytes from the start; as a signed 32-bit
    // sum, so an uncompleted header (placeholder size) gives a negative end and
    // no chunk is looked at. A size that a streaming writer left unknown (0 or
    // 0xFFFFFFFF) lets the chunks run to the end of the file.
    RiffHeader header;
    header.size_unknown = wave_size_unknown(riff_size);
    int32_t end = header.size_unknown ? wave_stream_end(stream) : static_cast<int32_t>(riff_size + 8u);
    wave_walk_chunks(stream, end, "riff_open", read_le32, visit_chunk, &header);

    if (!header.have_format) {
        error_report("riff_open: bad format: format chunk not found");
    }
    if (!header.have_data) {
        error_report("riff_open: bad format: data chunk not found");
    }
    if (header.format_tag != RIFF_FORMAT_PCM) {
        error_report("riff_open: bad format: only PCM data is supported");
    }
    // The sample count divides by the sample width in bytes, which must be positive.
    if (header.bits <= 0) {
        error_report("riff_open: bad format: bits per sample must be positive");
    }
    // The samples are read at the full width of their container, of which the
    // valid bits of an extensible format chunk can only be a part.
    if (header.valid_bits > header.bits) {
        error_report("riff_open: bad format: more valid bits than bits per sample");
    }

    int32_t length = static_cast<int32_t>(header.data_size) / wave_bytes_per_sample(header.bits);
    std::fseek(stream, header.data_start, SEEK_SET);

    auto* file = static_cast<WaveFile*>(checked_malloc(sizeof(WaveFile)));
    *file = WaveFile{};
    file->big_endian = 0;
    file->bias = header.bits <= 8 ? 128 : 0;

    info->rate = header.rate;
    info->bits = static_cast<int8_t>(header.bits);
    info->channels = static_cast<uint8_t>(header.channels);
    // The data chunk holds every channel's samples of each frame in turn.
    info->frames = header.channels > 1 ? length / header.channels : length;
    return file;
}

WaveFile* riff_create(FILE* stream, const WaveInfo* info) {
    uint32_t bytes_per_sample = static_cast<uint32_t>(wave_bytes_per_sample(info->bits));
    bool streaming = wave_stream_cannot_seek(stream);
    uint32_t size_field = streaming ? RIFF_SIZE_UNKNOWN : RIFF_PLACEHOLDER;
    wave_write_id(stream, "RIFF");
    write_le32(size_field, stream);
    wave_write_id(stream, "WAVE");
    wave_write_id(stream, "fmt ");
    write_le32(16, stream);
    write_le16(RIFF_FORMAT_PCM, stream);
    write_le16(info->channels, stream);
    write_le32(info->rate, stream);
    write_le32(info->channels * info->rate * bytes_per_sample, stream);
    write_le16(static_cast<int32_t>(bytes_per_sample * info->channels), stream);
    write_le16(info->bits, stream);
    wave_write_id(stream, "data");
    write_le32(size_field, stream);

    auto* file = static_cast<WaveFile*>(checked_malloc(sizeof(WaveFile)));
    *file = WaveFile{};
    file->big_endian = 0;
    file->bias = info->bits <= 8 ? 128 : 0;
    file->streaming = streaming;
    return file;
}

void riff_close(WaveFile* file) {
    // A streamed header is complete as written: its sizes are unknown.
    if (file->mode != WAVE_MODE_WRITE || file->streaming) return;
    uint32_t data_size = static_cast<uint32_t>(wave_bytes_per_sample(file->bits)) * static_cast<uint32_t>(file->length);
    if (!wave_seek_for_patch(file, RIFF_SIZE_OFFSET)) return;
    write_le32(data_size + 36, file->stream);
    if (!wave_seek_for_patch(file, RIFF_DATA_SIZE_OFFSET)) return;
    write_le32(data_size, file->stream);
}

namespace {

// Notes the format and data chunks; a later chunk of the same id replaces an
// earlier one.
WaveChunkStep visit_chunk(FILE* stream, const char id[4], uint32_t size, void* context) {
    RiffHeader* header = static_cast<RiffHeader*>(context);
    if (std::memcmp(id, "fmt ", 4) == 0) {
        read_format_chunk(stream, size, header);
        header->have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
        header->data_size = size;
        header->data_start = std::ftell(stream);
        header->have_data = true;
        // A streaming writer that could not fill in the RIFF size could not
        // fill in this one either: the samples run to the end of the file, and
        // no chunk follows them. Inside a RIFF size that is known, the data
        // size is taken as it stands.
        if (header->size_unknown && wave_size_unknown(size)) {
            long rest = wave_stream_size(stream) - header->data_start;
            header->data_size = static_cast<uint32_t>(rest < 0 ? 0 : rest > INT32_MAX ? INT32_MAX : rest);
            return WAVE_CHUNK_LAST;
        }
    }
    return WAVE_CHUNK_NEXT;
}

// Format tag, channels, sample rate, byte rate and block align (both ignored),
// and for PCM the bits per sample. An extensible chunk of PCM samples reads as
// a PCM one: its bits per sample are the width each sample takes in the file,
// and its valid bits are kept only to be checked against that width.
void read_format_chunk(FILE* stream, uint32_t size, RiffHeader* header) {
    header->format_tag = read_le16(stream);
    header->channels = read_le16(stream);
    header->rate = read_le32(stream);
    read_le32(stream);
    read_le16(stream);
    header->valid_bits = 0;
    if (header->format_tag == RIFF_FORMAT_PCM) {
        header->bits = read_le16(stream);
    } else if (header->format_tag == RIFF_FORMAT_EXTENSIBLE && size >= RIFF_EXTENSIBLE_SIZE) {
        int16_t bits = read_le16(stream);
        read_le16(stream);  // extension size
        uint16_t valid_bits = static_cast<uint16_t>(read_le16(stream));
        read_le32(stream);  // channel mask
        uint8_t sub_format[16];
        if (std::fread(sub_format, 1, 16, stream) == 16 && std::memcmp(sub_format, RIFF_PCM_SUB_FORMAT, 16) == 0) {
            header->format_tag = RIFF_FORMAT_PCM;
            header->bits = bits;
            header->valid_bits = valid_bits;
        }
    }
}

}  // namespace
