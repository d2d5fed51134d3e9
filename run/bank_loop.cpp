// SPDX-License-Identifier: MIT
// The file loop of the filter-bank engine (dsp/bank_signal.h): the
// modulator and the looped carrier read in blocks, and as many output
// samples written as the modulator has, with no window and no tail.
#include "run/bank_loop.h"

#include <algorithm>

#include "dsp/bank_signal.h"
#include "dsp/spread.h"
#include "run/state.h"
#include "wave/wave.h"

namespace {

// One block of a stereo output (run/stereo.h's rules on the bank): `got`
// modulator samples in b.modulator_samples; reads the carrier's frames and
// writes as many interleaved frames.
void stereo_block(VocodeState* s, uint32_t got) {
    VocodeBankSignal& b = s->bank;
    VocodeStereo& st = s->stereo;
    const bool spread = s->params.spread_percent > 0;
    const double far_gain = vocode_pan_far_gain(s->params.spread_percent);
    const int16_t* carrier = s->carrier_file ? b.carrier_samples : nullptr;
    if (st.two_paths) {
        // A stereo carrier file: its channels taken apart, one to each path;
        // with a spread the left path's output is panned left, the right one's right.
        VocodeBankSignal& rb = st.right.bank;
        wave_read_looped(s->carrier_file, b.frames, 2 * got);
        for (uint32_t k = 0; k < got; k++) {
            b.carrier_samples[k] = b.frames[2 * k];
            rb.carrier_samples[k] = b.frames[2 * k + 1];
        }
        if (spread) {
            vocode_bank_run_pair(s, b.modulator_samples, b.carrier_samples, far_gain, b.output_samples, nullptr, got);
            vocode_bank_run_pair(&st.right, b.modulator_samples, rb.carrier_samples, far_gain, nullptr, b.right_samples,
                                 got);
        } else {
            vocode_bank_run(s, b.modulator_samples, b.carrier_samples, b.output_samples, got);
            vocode_bank_run(&st.right, b.modulator_samples, rb.carrier_samples, b.right_samples, got);
        }
    } else {
        if (s->carrier_file) wave_read_looped(s->carrier_file, b.carrier_samples, got);
        if (spread) {
            vocode_bank_run_pair(s, b.modulator_samples, carrier, far_gain, b.output_samples, b.right_samples, got);
        } else {
            vocode_bank_run(s, b.modulator_samples, carrier, b.output_samples, got);
            std::copy_n(b.output_samples, got, b.right_samples);
        }
    }
    for (uint32_t k = 0; k < got; k++) {
        b.frames[2 * k] = b.output_samples[k];
        b.frames[2 * k + 1] = b.right_samples[k];
    }
    wave_write(s->output_file, b.frames, 2 * got);
}

}  // namespace

void vocode_state_bank_prepare(VocodeState* s) {
    vocode_bank_alloc(s);
    // A stereo carrier file's right channel runs on a second bank, as the
    // first with the same parameters.
    if (s->stereo.output && s->stereo.two_paths) {
        s->stereo.right.params = s->params;
        vocode_bank_alloc(&s->stereo.right);
    }
}

void vocode_state_bank_loop(VocodeState* s) {
    VocodeBankSignal& b = s->bank;
    const uint32_t L = s->modulator_length;
    s->stopped = false;
    VocodeSignal& right = s->stereo.right;
    right.modulator_full_scale = s->modulator_full_scale;
    right.carrier_full_scale = s->carrier_full_scale;
    right.output_full_scale = s->output_full_scale;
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
        if (s->stereo.output) {
            stereo_block(s, got);
        } else {
            if (s->carrier_file) wave_read_looped(s->carrier_file, b.carrier_samples, got);
            vocode_bank_run(s, b.modulator_samples, s->carrier_file ? b.carrier_samples : nullptr, b.output_samples,
                            got);
            wave_write(s->output_file, b.output_samples, got);
        }
        if (i < 0) s->start_hook(block_count);
        i++;
    }
    if (i < 0) s->start_hook(block_count);
    s->progress_hook(i - 1);
    s->finish_hook();
}
