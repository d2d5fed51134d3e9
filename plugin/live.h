// A live run of the engine: the window loop as a stream (engine/stream.h)
// over blocks of float audio, for a plugin host's audio thread. Everything is
// allocated by live_create, for the largest window at the rate; live_set and
// live_process allocate nothing, take no lock, do no I/O and never report.
//
// The engine works on 16-bit samples as the file path does, so that the live
// output is the offline one: an input x becomes the sample x * 32768 rounded
// to nearest and limited to -32768 ... 32767 (the inverse of how a 16-bit
// file is read as floats; silence stays exactly 0), and an output sample s
// becomes s / 32767 (the engine's full scale, which a 16-bit file written
// from floats takes back to s).
#pragma once
#include <cstdint>

#include "engine/parameters.h"

struct LiveRun;

// A run at `rate` with every parameter at its default; null when memory runs
// out (nothing is reported then).
LiveRun* live_create(uint32_t rate);
void live_destroy(LiveRun* run);

// Starts again from silence: the next input sample is the first of a stream.
void live_reset(LiveRun* run);

// Sets a parameter (a value in the row's units, limited to its range; whole
// numbers, choices and check marks rounded to the nearest). The volume and
// normalize, and the band count within the same window, take effect at the
// next window; a new window length or overlap ends the running stream after
// its next window (its last samples play out as the file loop's last window
// does) and starts a new one, whose latency is reported from then on.
void live_set(LiveRun* run, VocodeParamId id, double value);

// The samples by which the output lags the inputs: window_length - 1.
uint32_t live_latency(const LiveRun* run);

// `count` samples of each input in, `count` samples out.
void live_process(LiveRun* run, const float* modulator, const float* carrier, float* out, uint32_t count);
