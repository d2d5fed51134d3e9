#include "cli/convert_advice.h"

#include <cstdio>
#include <cstring>

#include "run/convert.h"

void cli_convert_hint(const CliOptions& options, const char* message) {
    if (options.params.convert) return;
    if (!vocode_convert_would_read(options.modulator_path, options.carrier_path, message)) return;
    std::fputs(
        "korvel-vocode: --convert reads this file: it decodes other containers, sample widths and channel "
        "counts to 16-bit mono, and resamples the carrier to the modulator's rate\n",
        stderr);
}

void cli_stereo_hint(const CliOptions& options, const char* message) {
    static const char refusal[] = "carrier must be mono (1 channel)";
    if (options.params.stereo || !options.carrier_path || std::strncmp(message, refusal, sizeof refusal - 1) != 0)
        return;
    VocodeInputProbe probe;
    vocode_input_probe(options.carrier_path, VOCODE_INPUT_CARRIER, &probe, true);
    if (probe.kind != VocodeInputKind::taken) return;
    std::fputs("korvel-vocode: --stereo takes this carrier's two channels, each vocoded into its own output channel\n",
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
