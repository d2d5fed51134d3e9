// SPDX-License-Identifier: MIT
#include "run/output_container.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/error.h"

namespace {

struct ContainerRow {
    VocodeOutputContainer container;
    const char* name;        // for messages and the requester
    const char* extensions;  // space-separated, lower case
    int major;               // libsndfile's container, 0 for the layer's own
    int subtype;             // libsndfile's coding; 0: PCM_16, or PCM_S8 after an 8-bit modulator
};

const ContainerRow container_rows[] = {
    {VocodeOutputContainer::wave, "WAVE", "wav", 0, 0},
    {VocodeOutputContainer::aiff, "AIFF", "aif aiff aifc", 0, 0},
    {VocodeOutputContainer::flac, "FLAC", "flac", SF_FORMAT_FLAC, 0},
    {VocodeOutputContainer::vorbis, "Ogg Vorbis", "ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {VocodeOutputContainer::opus, "Ogg Opus", "opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
    {VocodeOutputContainer::mp3, "MP3", "mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
};

const ContainerRow* row_of(VocodeOutputContainer container) {
    for (const ContainerRow& row : container_rows)
        if (row.container == container) return &row;
    return nullptr;
}

// libsndfile's format word for the row at the modulator's width.
int sndfile_format(const ContainerRow& row, int8_t bits) {
    if (row.subtype != 0) return row.major | row.subtype;
    return row.major | (bits == 8 ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_16);
}

SF_INFO sndfile_info(const ContainerRow& row, const WaveInfo* info) {
    SF_INFO sf{};
    sf.samplerate = static_cast<int>(info->rate);
    sf.channels = info->channels;
    sf.format = sndfile_format(row, info->bits);
    return sf;
}

// --- libsndfile's output on the layer's stream --------------------------------------

// The stream as libsndfile's virtual file. A stream that cannot be positioned
// (a pipe) keeps its own count of the bytes written, and refuses to move.
struct Sink {
    FILE* stream;  // null: a trial that keeps nothing
    sf_count_t position;
    sf_count_t length;
    bool seekable;
    int error;  // errno of the first write that failed, 0 while none has
};

bool stream_seekable(FILE* stream) {
    int fd = fileno(stream);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return false;
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) return false;
    int saved = errno;
    bool seekable = lseek(fd, 0, SEEK_CUR) >= 0;
    errno = saved;
    return seekable;
}

sf_count_t sink_length(void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (!sink->stream || !sink->seekable) return sink->length;
    long here = std::ftell(sink->stream);
    if (here < 0 || std::fseek(sink->stream, 0, SEEK_END) != 0) return -1;
    long end = std::ftell(sink->stream);
    std::fseek(sink->stream, here, SEEK_SET);
    return end;
}

sf_count_t sink_seek(sf_count_t offset, int whence, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sf_count_t target = whence == SEEK_SET   ? offset
                        : whence == SEEK_CUR ? sink->position + offset
                                             : sink->length + offset;
    if (target < 0) return -1;
    if (sink->stream && sink->seekable) {
        if (std::fseek(sink->stream, static_cast<long>(offset), whence) != 0) return -1;
        sink->position = std::ftell(sink->stream);
        return sink->position;
    }
    if (sink->stream && target != sink->position) return -1;  // a pipe stays where it is
    sink->position = target;
    return target;
}

sf_count_t sink_read(void* data, sf_count_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (!sink->stream || !sink->seekable) return 0;
    size_t got = std::fread(data, 1, static_cast<size_t>(count), sink->stream);
    sink->position += static_cast<sf_count_t>(got);
    return static_cast<sf_count_t>(got);
}

sf_count_t sink_write(const void* data, sf_count_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    sf_count_t put = count;
    if (sink->stream) {
        put = static_cast<sf_count_t>(std::fwrite(data, 1, static_cast<size_t>(count), sink->stream));
        if (put != count && sink->error == 0) sink->error = errno != 0 ? errno : EIO;
    }
    sink->position += put;
    if (sink->position > sink->length) sink->length = sink->position;
    return put;
}

sf_count_t sink_tell(void* user) { return static_cast<Sink*>(user)->position; }

SF_VIRTUAL_IO sink_io = {sink_length, sink_seek, sink_read, sink_write, sink_tell};

// libsndfile's text without the "Error : " it may begin with.
const char* sndfile_reason(const char* text) {
    static const char prefix[] = "Error : ";
    return std::strncmp(text, prefix, sizeof prefix - 1) == 0 ? text + sizeof prefix - 1 : text;
}

struct Encoded {
    Sink sink;
    SNDFILE* file;
    bool eight_bit;  // samples of -128 ... 127, given to libsndfile as the high byte of a 16-bit sample
};

// Each libsndfile container has an encoder of its own, so that the row is
// known at begin without a global.
template <VocodeOutputContainer C>
void* encoder_begin(FILE* stream, const WaveInfo* info, const char* name) {
    const ContainerRow& row = *row_of(C);
    SF_INFO sf = sndfile_info(row, info);
    auto* encoded = static_cast<Encoded*>(checked_malloc(sizeof(Encoded)));
    *encoded = Encoded{};
    encoded->sink = Sink{stream, 0, 0, stream_seekable(stream), 0};
    encoded->eight_bit = info->bits == 8;
    encoded->file = sf_open_virtual(&sink_io, SFM_WRITE, &sf, &encoded->sink);
    if (!encoded->file) {
        std::free(encoded);
        error_report("wave_create %s: libsndfile cannot write %s: %s", name, row.name,
                     sndfile_reason(sf_strerror(nullptr)));
    }
    return encoded;
}

// The stream's own error where writing to it failed, else libsndfile's.
[[noreturn]] void report_write_error(const char* format, const Encoded* encoded, const char* sndfile_text) {
    error_report(format, encoded->sink.error != 0 ? std::strerror(encoded->sink.error) : sndfile_text);
}

void encoder_write(void* state, const int16_t* samples, uint32_t count) {
    auto* encoded = static_cast<Encoded*>(state);
    if (!encoded->eight_bit) {
        if (count != 0 && sf_write_short(encoded->file, samples, count) != static_cast<sf_count_t>(count))
            report_write_error("wave_write: write error: %s", encoded, sf_strerror(encoded->file));
        return;
    }
    // As the layer writes an 8-bit sample: its low 8 bits.
    int16_t block[4096];
    for (uint32_t done = 0; done < count;) {
        uint32_t part = count - done < 4096u ? count - done : 4096u;
        for (uint32_t k = 0; k < part; k++)
            block[k] = static_cast<int16_t>(static_cast<int8_t>(samples[done + k] & 0xFF) * 256);
        if (sf_write_short(encoded->file, block, part) != static_cast<sf_count_t>(part))
            report_write_error("wave_write: write error: %s", encoded, sf_strerror(encoded->file));
        done += part;
    }
}

void encoder_end(void* state) {
    auto* encoded = static_cast<Encoded*>(state);
    const int error = sf_close(encoded->file);
    const int stream_error = encoded->sink.error;
    std::free(encoded);
    if (stream_error != 0) error_report("wave_close: write error: %s", std::strerror(stream_error));
    if (error != 0) error_report("wave_close: write error: %s", sf_error_number(error));
}

const WaveEncoder flac_encoder = {encoder_begin<VocodeOutputContainer::flac>, encoder_write, encoder_end};
const WaveEncoder vorbis_encoder = {encoder_begin<VocodeOutputContainer::vorbis>, encoder_write, encoder_end};
const WaveEncoder opus_encoder = {encoder_begin<VocodeOutputContainer::opus>, encoder_write, encoder_end};
const WaveEncoder mp3_encoder = {encoder_begin<VocodeOutputContainer::mp3>, encoder_write, encoder_end};

const WaveEncoder* encoder_of(VocodeOutputContainer container) {
    switch (container) {
        case VocodeOutputContainer::flac:
            return &flac_encoder;
        case VocodeOutputContainer::vorbis:
            return &vorbis_encoder;
        case VocodeOutputContainer::opus:
            return &opus_encoder;
        case VocodeOutputContainer::mp3:
            return &mp3_encoder;
        default:
            return nullptr;
    }
}

// Whether this libsndfile writes the row's container at all (any rate).
bool sndfile_writes(const ContainerRow& row) {
    SF_INFO sf{};
    sf.samplerate = 48000;
    sf.channels = 1;
    sf.format = sndfile_format(row, 16);
    return sf_format_check(&sf) != 0;
}

}  // namespace

VocodeOutputContainer vocode_output_container_of(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* base = slash ? slash + 1 : path;
    const char* dot = std::strrchr(base, '.');
    if (!dot || dot == base) return VocodeOutputContainer::modulator;
    const char* extension = dot + 1;
    for (const ContainerRow& row : container_rows) {
        const char* list = row.extensions;
        while (*list) {
            size_t length = std::strcspn(list, " ");
            if (std::strlen(extension) == length && strncasecmp(extension, list, length) == 0) return row.container;
            list += length;
            if (*list == ' ') list++;
        }
    }
    return VocodeOutputContainer::modulator;
}

void vocode_output_container_choose(const char* path, WaveInfo* info) {
    const VocodeOutputContainer container = vocode_output_container_of(path);
    info->encoder = nullptr;
    switch (container) {
        case VocodeOutputContainer::modulator:
            return;
        case VocodeOutputContainer::wave:
            info->format = SOUND_FORMAT_RIFF_WAVE;
            return;
        case VocodeOutputContainer::aiff:
            info->format = SOUND_FORMAT_AIFF;
            return;
        default:
            break;
    }
    const ContainerRow& row = *row_of(container);
    SF_INFO sf = sndfile_info(row, info);
    if (!sndfile_writes(row)) error_report("wave_create %s: libsndfile cannot write %s here", path, row.name);
    // A trial that keeps nothing: what libsndfile refuses only when it opens
    // (Opus at a rate of its own, say) is refused before the output is touched.
    if (!sf_format_check(&sf))
        error_report("wave_create %s: libsndfile cannot write %s at %u Hz", path, row.name, info->rate);
    Sink trial{nullptr, 0, 0, true, 0};
    SNDFILE* file = sf_open_virtual(&sink_io, SFM_WRITE, &sf, &trial);
    if (!file)
        error_report("wave_create %s: libsndfile cannot write %s at %u Hz: %s", path, row.name, info->rate,
                     sndfile_reason(sf_strerror(nullptr)));
    sf_close(file);
    info->encoder = encoder_of(container);
}

std::vector<VocodeOutputType> vocode_output_types() {
    std::vector<VocodeOutputType> types;
    for (const ContainerRow& row : container_rows) {
        if (row.major != 0 && !sndfile_writes(row)) continue;
        VocodeOutputType type{row.name, {}};
        const char* list = row.extensions;
        while (*list) {
            size_t length = std::strcspn(list, " ");
            type.extensions.emplace_back(list, length);
            list += length;
            if (*list == ' ') list++;
        }
        types.push_back(type);
    }
    return types;
}

bool vocode_output_summary(const char* path, VocodeOutputSummary* summary) {
    SF_INFO sf{};
    SNDFILE* file = sf_open(path, SFM_READ, &sf);
    if (!file) return false;
    sf_close(file);
    summary->frames = sf.frames < 0 ? 0u : static_cast<uint64_t>(sf.frames);
    summary->rate = static_cast<uint32_t>(sf.samplerate);
    switch (sf.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            summary->coding = "8-bit";
            break;
        case SF_FORMAT_PCM_16:
            summary->coding = "16-bit";
            break;
        case SF_FORMAT_PCM_24:
            summary->coding = "24-bit";
            break;
        case SF_FORMAT_VORBIS:
            summary->coding = "Vorbis";
            break;
        case SF_FORMAT_OPUS:
            summary->coding = "Opus";
            break;
        case SF_FORMAT_MPEG_LAYER_III:
            summary->coding = "MP3";
            break;
        default: {
            SF_FORMAT_INFO format{};
            format.format = sf.format & SF_FORMAT_SUBMASK;
            summary->coding = sf_command(nullptr, SFC_GET_FORMAT_INFO, &format, sizeof format) == 0 && format.name
                                  ? format.name
                                  : "encoded";
        }
    }
    return true;
}
