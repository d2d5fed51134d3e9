// SPDX-License-Identifier: MIT
// Renders the filter-bank kernel (dsp/bank.h) on two 16-bit mono files, for
// the quality study and the speed measurement; a benchmark program, not part
// of the product. The carrier repeats when it is shorter than the modulator;
// the output, 16-bit mono at the modulator's rate, is rounded and clipped.
//
// Usage: bank-render [options] MODULATOR CARRIER OUTPUT
//   (the defaults are BankSettings' own, those bench/run-bank-study chose)
//   --bands N            bands (default 16)
//   --spacing log|linear band spacing (default log)
//   --low-hz HZ          lowest edge (default 100)
//   --high-hz HZ         highest edge (default 8000)
//   --order N            poles per band: 2, 4, 6, 8 (default 6)
//   --attack-ms MS       (default 1)
//   --release-ms MS      (default 10)
//   --envelope rms|rectified (default rectified)
//   --normalize on|off   (default on)
//   --formant-shift S    semitones (default 0)
//   --volume V           output gain (default 1)
//   --repeat N           run the kernel N times over the input (for timing;
//                        the output is the last run's)
//   --time               print the kernel's time and speed on stderr
#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/bank.h"

namespace {

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "bank-render: %s\n", message.c_str());
    std::exit(1);
}

std::vector<int16_t> read_mono(const char* path, int* rate) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) fail(std::string("cannot open ") + path + ": " + sf_strerror(nullptr));
    if (info.channels != 1) fail(std::string(path) + " is not mono");
    std::vector<int16_t> samples(static_cast<size_t>(info.frames));
    sf_count_t got = sf_read_short(file, samples.data(), info.frames);
    samples.resize(static_cast<size_t>(got));
    sf_close(file);
    *rate = info.samplerate;
    return samples;
}

double number(const char* text, const char* option) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (!end || *end || end == text) fail(std::string("bad value for ") + option + ": " + text);
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    BankSettings settings;
    uint32_t bands = 16;
    int log_spacing = 1;
    double low_hz = 100.0, high_hz = 8000.0, volume = 1.0;
    long repeat = 1;
    bool timing = false;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) fail("missing value for " + arg);
            return argv[++i];
        };
        if (arg == "--bands")
            bands = static_cast<uint32_t>(number(value(), "--bands"));
        else if (arg == "--spacing")
            log_spacing = std::strcmp(value(), "linear") != 0;
        else if (arg == "--low-hz")
            low_hz = number(value(), "--low-hz");
        else if (arg == "--high-hz")
            high_hz = number(value(), "--high-hz");
        else if (arg == "--order")
            settings.order = static_cast<uint32_t>(number(value(), "--order"));
        else if (arg == "--attack-ms")
            settings.attack_ms = number(value(), "--attack-ms");
        else if (arg == "--release-ms")
            settings.release_ms = number(value(), "--release-ms");
        else if (arg == "--envelope")
            settings.envelope = std::strcmp(value(), "rectified") == 0 ? BANK_RECTIFIED : BANK_RMS;
        else if (arg == "--normalize")
            settings.normalize = std::strcmp(value(), "off") != 0;
        else if (arg == "--formant-shift")
            settings.formant_shift = number(value(), "--formant-shift");
        else if (arg == "--volume")
            volume = number(value(), "--volume");
        else if (arg == "--repeat")
            repeat = static_cast<long>(number(value(), "--repeat"));
        else if (arg == "--time")
            timing = true;
        else if (arg.size() > 1 && arg[0] == '-')
            fail("unknown option " + arg);
        else
            paths.push_back(argv[i]);
    }
    if (paths.size() != 3) fail("usage: bank-render [options] MODULATOR CARRIER OUTPUT");
    if (bands < 1 || repeat < 1) fail("--bands and --repeat must be at least 1");

    int rate = 0, carrier_rate = 0;
    std::vector<int16_t> modulator = read_mono(paths[0], &rate);
    std::vector<int16_t> carrier = read_mono(paths[1], &carrier_rate);
    if (carrier.empty()) fail("the carrier is empty");
    if (carrier_rate != rate) fail("the inputs' rates differ");
    // The carrier, repeated to the modulator's length.
    std::vector<int16_t> looped(modulator.size());
    for (size_t t = 0; t < looped.size(); t++) looped[t] = carrier[t % carrier.size()];

    settings.rate = static_cast<uint32_t>(rate);
    std::vector<BankEdges> edges(bands);
    bank_edges(bands, log_spacing, low_hz, high_hz, edges.data());
    std::vector<double> memory(bank_memory_doubles(bands, settings.order));
    BankEngine engine;
    if (bank_init(&engine, settings, edges.data(), bands, memory.data()) != 0) fail("settings out of range");

    std::vector<double> out(modulator.size());
    auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < repeat; r++) {
        bank_reset(&engine);
        bank_process_int16(&engine, modulator.data(), looped.data(), out.data(), out.size());
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (timing) {
        double audio = static_cast<double>(out.size()) * static_cast<double>(repeat) / rate;
        std::fprintf(stderr, "kernel: %.4f s for %.2f s of audio: %.1f times real time, %.3f ms per second\n", seconds,
                     audio, audio / seconds, 1000.0 * seconds / audio);
    }

    std::vector<int16_t> samples(out.size());
    for (size_t t = 0; t < out.size(); t++) {
        double v = std::round(out[t] * volume * 32768.0);
        samples[t] = static_cast<int16_t>(v > 32767.0 ? 32767.0 : v < -32768.0 ? -32768.0 : v);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(paths[2], SFM_WRITE, &info);
    if (!file) fail(std::string("cannot create ") + paths[2] + ": " + sf_strerror(nullptr));
    if (sf_write_short(file, samples.data(), static_cast<sf_count_t>(samples.size())) !=
        static_cast<sf_count_t>(samples.size()))
        fail(std::string("cannot write ") + paths[2]);
    sf_close(file);
    return 0;
}
