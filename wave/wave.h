// SPDX-License-Identifier: MIT
// The sound-file layer: one handle for every container, samples as signed
// 16-bit values at the file's own width (-128..127 for 8-bit, -32768..32767
// for 16-bit files).
#pragma once
#include <cstdint>
#include <cstdio>

// Description of a sound file. wave_open fills it; wave_create reads rate,
// bits, channels and format (never frames).
//
// `frames` counts sample frames (one sample of every channel) in every
// container: RIFF WAVE, the data chunk's size over the bytes of one frame
// (a partial frame at the end does not count); AIFF, the common chunk's frame
// count. Where a streaming writer left the sizes unknown, it is taken from the
// end of the file instead (whole frames).
struct WaveEncoder;
struct WaveInfo {
    uint32_t rate;     // sample frames per second
    int8_t bits;       // bits per sample as stored
    uint8_t channels;  // channel count
    int32_t frames;    // sample frames, see above
    int32_t format;    // row of sound_formats: SOUND_FORMAT_AIFF or SOUND_FORMAT_RIFF_WAVE
    // For wave_create only: a container the layer does not write itself,
    // written through this encoder in place of the row `format` names; null
    // (as wave_open leaves it): the row's own. Not owned.
    const WaveEncoder* encoder = nullptr;
};

// A container written by code outside the layer (run/output_container.h:
// libsndfile's). The handle keeps its stream, its count of samples and its
// close as for the layer's own containers: wave_write hands the samples to
// `write`, and wave_close calls `end` before it flushes and closes the stream,
// reporting a failure of that as "wave_close: write error: %s".
struct WaveEncoder {
    // Begins the container on `stream` (open for writing, at its start) for
    // the description (rate, bits, channels); returns the encoder's own
    // state. May report, naming the output by `name`; the stream is the
    // handle's and is closed then.
    void* (*begin)(FILE* stream, const WaveInfo* info, const char* name);
    // count samples, as wave_write takes them (at the description's width).
    // May report.
    void (*write)(void* state, const int16_t* samples, uint32_t count);
    // Completes the container and frees the state, also when it reports.
    void (*end)(void* state);
};

// Opaque handle of an open sound file. It counts samples, every channel's in
// turn: when read, frames x channels of them (at most 2^31 - 1); when
// written, those written. Reads and writes move the samples interleaved, each
// frame's channels in turn (left, then right); a written file's count should
// be whole frames. For a mono file samples and frames are the same.
struct WaveFile;

// One container: open returns null (reporting nothing) when the stream does not
// start with the container's identification; create writes a header with
// placeholder sizes; close completes the header of a written file. Written to
// something that cannot be positioned (a pipe, a FIFO, a socket, a terminal),
// the header holds the sizes a reader of a stream takes as unknown instead,
// and close leaves it so.
struct SoundFormat {
    WaveFile* (*open)(FILE* stream, WaveInfo* info);
    WaveFile* (*create)(FILE* stream, const WaveInfo* info);
    void (*close)(WaveFile* file);
};

// Rows of sound_formats, the values of WaveInfo.format.
inline constexpr int SOUND_FORMAT_AIFF = 0;
inline constexpr int SOUND_FORMAT_RIFF_WAVE = 1;
inline constexpr int SOUND_FORMAT_COUNT = 2;

// Probed in this order: AIFF, then RIFF WAVE.
extern const SoundFormat sound_formats[SOUND_FORMAT_COUNT];

// Opens a file for reading ("rb"), probing the containers in order.
// Reports "fopen %s: %s" (a folder: "fopen %s: Is a directory") or
// "wave_open %s: unknown format".
WaveFile* wave_open(const char* path, WaveInfo* info);
// Creates (or empties) a file for writing ("wb") in the container info->format,
// or through info->encoder. Reports "wave_create %s: unknown format" (path
// untouched) when there is no encoder and info->format is not a row of
// sound_formats.
WaveFile* wave_create(const char* path, const WaveInfo* info);
// wave_create on a stream that is already open for writing, at its start;
// `name` stands for it in messages. The stream is the handle's from the call
// on: wave_close closes it, and a report from the creation (an unknown format,
// "wave_create %s: unknown format") closes it too.
WaveFile* wave_create_stream(FILE* stream, const WaveInfo* info, const char* name);
// Reads up to count samples; returns how many were stored, 0 at the end.
// Samples past a premature end of the stream are stored as 0.
uint32_t wave_read(WaveFile* file, int16_t* samples, uint32_t count);
// Writes count samples (wrapped to the file's width, not clipped; through
// the description's encoder, if it had one).
void wave_write(WaveFile* file, const int16_t* samples, uint32_t count);
// Positions a file opened for reading at sample index (0 .. its count); any other
// index reports "wave_seek: attempting to position out of file".
void wave_seek(WaveFile* file, int32_t index);
// Reads exactly count samples of a file taken as one endless loop: every short
// read rewinds it to its first sample, and the position carries over between
// calls. The file must hold at least one sample.
void wave_read_looped(WaveFile* file, int16_t* samples, uint32_t count);
// Completes the header of a written file, closes the stream, frees the handle.
// Reports "wave_close: write error: %s" if completing or flushing a written
// file fails; the stream and the handle are released all the same.
void wave_close(WaveFile* file);

// Byte-order primitives over the stream's single-byte get and put. They test
// neither end of file nor errors; bytes are taken as 0..255.
int16_t read_be16(FILE* stream);
int16_t read_le16(FILE* stream);
uint32_t read_be32(FILE* stream);
uint32_t read_le32(FILE* stream);
void write_be16(int32_t value, FILE* stream);
void write_le16(int32_t value, FILE* stream);
void write_be32(uint32_t value, FILE* stream);
void write_le32(uint32_t value, FILE* stream);
