// SPDX-License-Identifier: MIT
// What a run tells its front end besides how it ended (VocodeJob::report),
// and the notes that both front ends make of it.
#pragma once
#include <cstdint>
#include <string>

struct VocodeSignal;

struct VocodeRunReport {
    // Set before the first window (so known when the start hook runs): the
    // modulator's rate, which is the output's, and the output samples that
    // each window adds (window length less overlap).
    uint32_t modulator_rate;
    uint32_t window_step;
    // Set after the window loop: the values clipped in the conversion to
    // samples and the largest magnitude before clipping, full scale 1.0
    // (dsp/signal.h).
    uint64_t clipped_samples;
    double clip_peak;
};

// The report's figures from a signal path's record (its parameters and clip
// figures).
void vocode_run_report_fill(VocodeRunReport* report, const VocodeSignal* signal);

// "268 samples clipped (peak +5.3 dBFS); lower VOLUME", VOLUME the front end's
// name for the volume ("--volume"): the peak in decibels over full scale,
// rounded up to a tenth (so that lowering the volume by that much is enough).
// Empty when nothing clipped.
std::string vocode_clip_note(const VocodeRunReport* report, const char* volume_name);

// "the carrier's rate is 48000 Hz, the modulator's 44100 Hz; the carrier is
// used as it is, sample for sample (CONVERT resamples it to the modulator's
// rate)", CONVERT the front end's name for conversion ("--convert").
std::string vocode_rate_note(uint32_t carrier_rate, uint32_t modulator_rate, const char* convert_name);
