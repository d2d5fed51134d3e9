// The vocoding run: open the files, run the window loop, release everything.
#pragma once
#include <cstdint>

#include "engine/shape.h"

// Called once after the first window has been written, with the window count
// W = (L - v) / (n - v) (0 when L < v).
using VocodeStartHook = void (*)(uint32_t window_count);
// Called before each further window (index 0, 1, ...) and once more after the
// loop with the index of the last window processed (-1 when none); a nonzero
// result before a window ends the loop.
using VocodeProgressHook = int (*)(int32_t window_index);
// Called once as the last act of the window loop.
using VocodeFinishHook = void (*)();

// The hooks of vocode_default_state (see engine/state.h), which the functions
// below run on.
extern VocodeStartHook& vocode_start_hook;
extern VocodeProgressHook& vocode_progress_hook;
extern VocodeFinishHook& vocode_finish_hook;

// vocode_open_inputs, then vocode_create_output.
void vocode_open_files();
// Opens the carrier, then the modulator (both must be mono and hold at least
// one frame: "carrier must hold at least one sample frame", "modulator must
// hold ..."), refuses an output that is the same file as either input, and
// sets vocode_params.modulator_rate. Touches no output.
void vocode_open_inputs();
// Creates the output with the modulator's description (after
// vocode_open_inputs), through engine/output_replace.h.
void vocode_create_output();
// vocode_alloc_buffers (which checks the band limits against the rate) and
// the transform tables for n: everything the window loop needs but the output.
void vocode_prepare();
// vocode_prepare, vocode_window_loop, vocode_release.
void vocode();
void vocode_alloc_buffers();
void vocode_window_loop();
// vocode_free_buffers then vocode_close_files; may be called any number of times.
void vocode_release();
void vocode_free_buffers();
void vocode_close_files();

// Whether the two paths name one file (the same device and inode, through any
// link); false when either does not exist.
bool vocode_same_file(const char* path, const char* other);

struct VocodeState;
// One window of the state's run before the cross-fade (the window step of
// engine/stream.h runs it): the window's n samples of each input in
// modulator_samples and carrier_samples, of which those from `from` on are new
// (0 for a first window, else window_overlap); out receives its n samples.
void vocode_state_make_window(VocodeState* state, uint32_t from, int16_t* out);
// The linear cross-fade of an overlap of v samples: cur (the window's first v
// samples) rises from weight 0, prev (the previous window's last v) falls from 1.
void vocode_cross_fade(int16_t* cur, const int16_t* prev, uint32_t v);
