// SPDX-License-Identifier: MIT
// The file loop of the filter-bank engine (dsp/bank_signal.h): the
// modulator and the looped carrier read in blocks, and as many output
// samples written as the modulator has, with no window and no tail.
#include "run/bank_loop.h"

#include "dsp/bank_signal.h"
#include "run/state.h"
#include "wave/wave.h"

namespace {

// The carrier is one endless loop through the run, as in the window loop
// (run/vocode.cpp): every short read rewinds it to its first frame.
void read_carrier_looped(WaveFile* file, int16_t* buffer, uint32_t count) {
    while (count != 0) {
        uint32_t got = wave_read(file, buffer, count);
        if (got < count) wave_seek(file, 0);
        buffer += got;
        count -= got;
    }
}

}  // namespace

void vocode_state_bank_prepare(VocodeState* s) { vocode_bank_alloc(s); }

void vocode_state_bank_loop(VocodeState* s) {
    VocodeBankSignal& b = s->bank;
    const uint32_t L = s->modulator_length;
    s->stopped = false;
    // The hooks count blocks as the window loop counts windows: the first,
    // then the further ones.
    const uint32_t block_count = L == 0 ? 0u : (L - 1) / VOCODE_BANK_BLOCK;

    int32_t i = -1;
    for (;;) {
        uint32_t got = wave_read(s->modulator_file, b.modulator_samples, VOCODE_BANK_BLOCK);
        if (got == 0) break;
        if (i >= 0 && s->progress_hook(i) != 0) {
            s->stopped = true;
            break;
        }
        if (s->carrier_file) read_carrier_looped(s->carrier_file, b.carrier_samples, got);
        vocode_bank_run(s, b.modulator_samples, s->carrier_file ? b.carrier_samples : nullptr, b.output_samples, got);
        wave_write(s->output_file, b.output_samples, got);
        if (i < 0) s->start_hook(block_count);
        i++;
    }
    if (i < 0) s->start_hook(block_count);
    s->progress_hook(i - 1);
    s->finish_hook();
}
