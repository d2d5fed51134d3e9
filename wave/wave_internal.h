// Private to wave/: the handle's fields, shared by the handle layer and the
// container rows. Nothing outside wave/ (and its tests) includes this.
#pragma once
#include <cstdint>
#include <cstdio>

#include "wave/wave.h"

struct WaveFile {
    FILE* stream;        // owned
    char* stream_buffer; // owned: the stream's buffer, released after the stream (null: the library's own)
    int8_t bits;         // bits per sample
    int32_t big_endian;  // nonzero: 16-bit samples most significant byte first
    int16_t bias;        // subtracted on read, added on write (128 for 8-bit WAVE)
    int32_t length;      // read: samples announced; write: samples written
    int32_t position;    // index of the next sample
    int32_t mode;        // 0 = read, 1 = write
    int32_t format;      // row of sound_formats
    int32_t data_offset; // byte offset of the first sample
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
// Positions a written file at a header field to patch it; a stream that cannot
// be positioned (or whose pending samples fail to go out) reports
// "wave_close: write error: %s" and gives false, so an incomplete header never
// passes unnoticed.
bool wave_seek_for_patch(FILE* stream, long offset);

// Container rows.
WaveFile* riff_open(FILE* stream, WaveInfo* info);
WaveFile* riff_create(FILE* stream, const WaveInfo* info);
void riff_close(WaveFile* file);
WaveFile* aiff_open(FILE* stream, WaveInfo* info);
WaveFile* aiff_create(FILE* stream, const WaveInfo* info);
void aiff_close(WaveFile* file);
