// SPDX-License-Identifier: MIT
#include "run/report.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "dsp/signal.h"

void vocode_run_report_fill(VocodeRunReport* report, const VocodeSignal* signal) {
    report->modulator_rate = signal->params.modulator_rate;
    report->window_step = signal->params.window_length - signal->params.window_overlap;
    report->clipped_samples = signal->clipped_samples;
    report->clip_peak = signal->clip_peak;
}

std::string vocode_clip_note(const VocodeRunReport* report, const char* volume_name) {
    if (report->clipped_samples == 0) return "";
    // A clipped value lies beyond full scale, so the peak is above 0 dB.
    const double decibels = std::ceil(20.0 * std::log10(report->clip_peak) * 10.0) / 10.0;
    char text[160];
    std::snprintf(text, sizeof text, "%" PRIu64 " sample%s clipped (peak %+.1f dBFS); lower %s",
                  report->clipped_samples, report->clipped_samples == 1 ? "" : "s", decibels, volume_name);
    return text;
}

std::string vocode_rate_note(uint32_t carrier_rate, uint32_t modulator_rate, const char* convert_name) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "the carrier's rate is %u Hz, the modulator's %u Hz; the carrier is used as it is, sample for "
                  "sample (%s resamples it to the modulator's rate)",
                  carrier_rate, modulator_rate, convert_name);
    return text;
}
