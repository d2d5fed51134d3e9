// SPDX-License-Identifier: MIT
// Private to wave/: the handle's fields, shared by the handle layer and the
// container rows. Nothing outside wave/ (and its tests) includes this.
#pragma once
#include <cstdint>
#include <cstdio>

#include "wave/wave.h"

struct WaveFile {
    FILE* stream;         // owned
    char* stream_buffer;  // owned: the stream's buffer, released after the stream (null: the library's own)
    int8_t bits;          // bits per sample
    int32_t big_endian;   // nonzero: 16-bit samples most significant byte first
    int16_t bias;         // subtracted on read, added on write (128 for 8-bit WAVE and AIFF-C "raw ")
    int32_t length;       // samples, every channel's: read, those announced (frames x channels); write, those written
    int32_t position;     // index of the next sample
    int32_t mode;         // 0 = read, 1 = write
    int32_t format;       // row of sound_formats
    int32_t data_offset;  // byte offset of the first sample
    uint8_t channels;     // write: the channel count, for a container that counts frames (AIFF)
    int patch_errno;      // write: why a header patch could not be reached (0: it could)
    bool streaming;       // write: the output cannot be positioned, so its header was written in the
                          // form of a stream (sizes unknown, see the rows) and the close patches nothing
    const WaveEncoder* encoder;  // write: the container's encoder, or null for a row's own container
    void* encoder_state;         // its state until wave_close ends it
};

inline constexpr int32_t WAVE_MODE_READ = 0;
inline constexpr int32_t WAVE_MODE_WRITE = 1;

// (bits + 7) / 8: 1 for 8-bit, 2 for 16-bit samples.
inline int32_t wave_bytes_per_sample(int32_t bits) { return (bits + 7) / 8; }

// Helpers shared by the container rows (wave.cpp).
// Reads four bytes and tells whether they are the given chunk id.
bool wave_read_id_is(FILE* stream, const char* id);
// Writes a four-character chunk id.
void wave_write_id(FILE* stream, const char* id);
// Size of the file behind the stream in bytes, or the largest long if it
// cannot be told; leaves the stream positioned at its end.
long wave_stream_size(FILE* stream);
// Positions a written file at a header field to patch it. A stream that cannot
// be positioned (or whose pending samples fail to go out) gives false and keeps
// the reason in patch_errno, which wave_close reports as its write error once
// the stream and the handle are released, so an incomplete header never passes
// unnoticed.
bool wave_seek_for_patch(WaveFile* file, long offset);
// Whether a stream being created writes to something that cannot be
// positioned: a FIFO or a pipe, a socket, or any other file on which lseek
// fails with ESPIPE (a terminal). Asked before the header is written, so that
// the header's form is chosen up front rather than found wanting at the
// close. A regular file or a device that can be positioned (/dev/null,
// /dev/full) gives false, and so does a stream that has no descriptor.
// Leaves errno as it was.
bool wave_stream_cannot_seek(FILE* stream);

// What a chunk visitor tells the walk.
enum WaveChunkStep {
    WAVE_CHUNK_NEXT,  // go on to the next chunk
    WAVE_CHUNK_LAST,  // this chunk runs to the end of the file: nothing follows it
};

// Called by wave_walk_chunks for each chunk, with the stream at the chunk's
// first data byte.
using WaveChunkVisitor = WaveChunkStep (*)(FILE* stream, const char id[4], uint32_t size, void* context);

// Walks a container's chunks from byte 12 while the offset is below `end`
// (the container's size + 8 as a signed 32-bit sum, so an uncompleted
// placeholder size gives no chunk at all), reading each chunk's size with
// read_size and handing it to visit. `row` names the container in the walk's
// own reports ("riff_open", "aiff_open"), which never return.
//
// The walk always moves forward and ends: offsets are summed in 64 bits, and a
// chunk whose end (with the pad byte that follows an odd size) lies beyond the
// end of the file or beyond 2^31 - 1 is the last one examined, as if the
// container ended there. So a truncated sample chunk still opens (its missing
// samples read as 0), and a size that would wrap a 32-bit offset ends the walk
// instead of turning it back. A visitor that answers WAVE_CHUNK_LAST ends it
// too.
void wave_walk_chunks(FILE* stream, int32_t end, const char* row, uint32_t (*read_size)(FILE*), WaveChunkVisitor visit,
                      void* context);

// A size that a writer streaming to a pipe leaves behind, having no way back
// to fill it in. As a container's size it can mean nothing else (0 would
// leave out even the form type, 0xFFFFFFFF lies beyond every offset the walk
// reaches), so such a container runs to the end of the file; the size of its
// sample chunk counts as unknown only then, as elsewhere 0 is a true, empty
// chunk.
inline bool wave_size_unknown(uint32_t size) { return size == 0 || size == 0xFFFFFFFF; }
// The end of the file as a walk's end offset: its size, at most 2^31 - 1.
int32_t wave_stream_end(FILE* stream);

// Container rows.
WaveFile* riff_open(FILE* stream, WaveInfo* info);
WaveFile* riff_create(FILE* stream, const WaveInfo* info);
void riff_close(WaveFile* file);
WaveFile* aiff_open(FILE* stream, WaveInfo* info);
WaveFile* aiff_create(FILE* stream, const WaveInfo* info);
void aiff_close(WaveFile* file);
