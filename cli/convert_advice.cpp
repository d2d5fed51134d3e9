#include "cli/convert_advice.h"

#include <cstdio>

#include "run/convert.h"

void cli_convert_hint(const CliOptions& options, const char* message) {
    if (options.params.convert) return;
    if (!vocode_convert_would_read(options.modulator_path, options.carrier_path, message)) return;
    std::fputs(
        "korvel-vocode: --convert reads this file: it decodes other containers, sample widths and channel "
        "counts to 16-bit mono, and resamples the carrier to the modulator's rate\n",
        stderr);
}

void cli_rate_note(const CliOptions& options) {
    uint32_t modulator_rate = 0, carrier_rate = 0;
    if (options.params.convert ||
        !vocode_convert_rates_differ(options.modulator_path, options.carrier_path, &modulator_rate, &carrier_rate))
        return;
    std::fprintf(stderr,
                 "korvel-vocode: note: the carrier's rate is %u Hz, the modulator's %u Hz; the carrier is used as it "
                 "is, sample for sample (--convert resamples it to the modulator's rate)\n",
                 carrier_rate, modulator_rate);
}
