// SPDX-License-Identifier: MIT
#include "cli/convert_advice.h"

#include <cstdio>
#include <string>
#include <vector>
#include <cstring>

#include "run/convert.h"
#include "run/input_advice.h"
#include "run/report.h"

void cli_convert_hint(const CliOptions& options, const char* message) {
    if (options.params.convert) return;
    const std::vector<VocodeRefusedInput> refused =
        vocode_refused_inputs(options.modulator_path, options.carrier_path, message);
    if (refused.empty()) return;
    std::string line = "korvel-vocode: ";
    for (size_t k = 0; k < refused.size(); k++) {
        if (k > 0) line += " and ";
        line += std::string(refused[k].role == VOCODE_INPUT_CARRIER ? "the carrier " : "the modulator ") +
                refused[k].name + " is " + refused[k].what;
    }
    line += refused.size() > 1 ? "; --convert reads them\n" : "; --convert reads it\n";
    std::fputs(line.c_str(), stderr);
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
    std::fprintf(stderr, "korvel-vocode: note: %s\n",
                 vocode_rate_note(carrier_rate, modulator_rate, "--convert").c_str());
}

void cli_clip_note(const VocodeRunReport& report) {
    const std::string note = vocode_clip_note(&report, "--volume");
    if (!note.empty()) std::fprintf(stderr, "korvel-vocode: note: %s\n", note.c_str());
}
