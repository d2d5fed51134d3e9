// SPDX-License-Identifier: MIT
// A sound file's overview for the window: for each column, the least and the
// greatest sample of a stretch of its frames. Free of the toolkit. The file is
// read a block at a time (any file that the sound-file layer or libsndfile
// reads, through run/convert.h's reader: channels mixed to their mean), so an
// overview of any length takes the memory of its columns and one block.
#pragma once
#include <cstdint>

// The most columns an overview holds.
inline constexpr uint32_t waveform_columns = 2048;

struct WaveOverview {
    // Column c holds frames c * frames_per_column ... (c + 1) * frames_per_column - 1,
    // as samples in -1 ... 1 (8-bit and 16-bit samples over 128 and 32768).
    float minimum[waveform_columns];
    float maximum[waveform_columns];
    uint32_t columns;            // columns that hold frames; the last may be part-filled
    uint64_t frames_per_column;  // at least 1
    uint64_t frames;             // frames read so far
    uint64_t expected_frames;    // the frames the header announces; 0 when it does not say
    uint32_t rate;
    bool complete;  // read to its end
    bool failed;    // a read failed: the overview holds what came before
};

struct WaveformReader;

// Opens `path` for an overview of `frames_per_column` frames a column, or, for
// 0, of as many as spread the announced frames over waveform_columns (1 when
// none are announced). When the frames outgrow the columns, neighbouring
// columns are merged in pairs and frames_per_column doubles. Null, reporting
// nothing, when the path does not name a regular file that the layer or
// libsndfile reads (pipes and devices are never read).
WaveformReader* waveform_open(const char* path, uint64_t frames_per_column);
// Reads up to `frames` more frames into the overview (whole blocks of up to
// 16384 frames); true while there is more to read. Reports nothing: a read
// that fails ends the overview there, marked failed.
bool waveform_read(WaveformReader* reader, uint64_t frames);
// The overview so far; valid until waveform_close.
const WaveOverview* waveform_overview(const WaveformReader* reader);
// Closes the file and frees the reader and its overview; null is ignored.
void waveform_close(WaveformReader* reader);

// The columns the whole file takes: those filled, or as many as the
// announced frames will fill while it is being read (at most waveform_columns).
uint32_t waveform_expected_columns(const WaveOverview* overview);
