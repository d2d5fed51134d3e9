// The sound options within a run: the band layout and range, the formant
// shift, built-in carriers, noise in the carrier and the dry signal. Each
// does nothing at its neutral value, and the run is then the plain one.
#pragma once
#include <cstdint>

#include "dsp/shape.h"

struct VocodeSignal;

// Whether the bands differ from the plain partition of 0 .. n/2 - 1: log
// spacing, a low limit above 0 or a high limit below half the rate.
bool vocode_sound_custom_bands(const VocodeParams* params);

// Builds what the run's options need for its window length and rate (band
// table, formant map, built-in carrier, carrier buffer), all in the record;
// nothing for options at their neutral values. A range that holds no bin (a
// low limit at or above the high one) gets the one bin nearest its middle
// (dsp/bands.h); a run refuses such a range before it gets here
// (vocode_state_vocode, run/state.h).
void vocode_sound_alloc(VocodeSignal* state);
// Releases all of it; may be called any number of times.
void vocode_sound_free(VocodeSignal* state);

// The carrier of a run with a built-in carrier or noise (state->carrier_real
// set): the window's samples from `from` on are the built-in carrier's next
// ones, or the carrier file's samples (already in carrier_samples) as
// doubles, with the noise's share mixed in; samples before `from` are the
// previous window's last ones. Fills carrier_spectrum with them.
void vocode_sound_carrier(VocodeSignal* state, uint32_t from);

// The dry share of the modulator in the window's output (output_spectrum's
// real parts), from modulator_samples; nothing at 0 %.
void vocode_sound_dry(VocodeSignal* state);
