// SPDX-License-Identifier: MIT
// --convert: inputs that the sound-file layer refuses, written by sox, ffmpeg
// and sndfile-convert, vocode as the plain 16-bit (or 8-bit) mono file they
// were made from; a carrier at another rate is resampled to the modulator's;
// the command line's hint and note lines; no decoded copy is left behind.
#include <gtest/gtest.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run/run.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "wave/wave.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string q(const std::string& s) { return test_shell_quote(s); }

// The modulator's rate and the length of the plain files (half a second).
constexpr uint32_t RATE = 22050;
constexpr uint32_t LENGTH = RATE / 2;

// What a tool's file was made from, and what its vocoded output must equal.
enum Plain { PLAIN_WAVE16, PLAIN_AIFF16, PLAIN_WAVE8 };

// A file that a tool writes from a plain file of ours in a form the layer
// refuses (width, sample format, channels, container or codec).
struct ToolForm {
    const char* name;
    const char* tool;
    Plain plain;
    const char* extension;  // of the tool's file (sndfile-convert goes by it)
    std::string command;    // {in}: the plain file, {out}: the tool's file
};

void PrintTo(const ToolForm& row, std::ostream* os) { *os << row.name; }

std::string plain_extension(Plain plain) { return plain == PLAIN_AIFF16 ? ".aiff" : ".wav"; }

void write_plain(const std::string& path, Plain plain, const std::vector<int16_t>& samples) {
    fixture_write_sound(path, plain == PLAIN_AIFF16 ? FIXTURE_AIFF : FIXTURE_WAVE, plain == PLAIN_WAVE8 ? 8 : 16, RATE,
                        1, samples);
}

// Runs the tool's command on `in`, writing `out`.
void run_tool(std::string command, const std::string& in, const std::string& out) {
    command.replace(command.find("{in}"), 4, q(in));
    command.replace(command.find("{out}"), 5, q(out));
    ASSERT_EQ(test_run(command), 0) << command;
}

// The output's bytes of a run that must succeed and say nothing.
Bytes vocode_output(const std::string& options, const std::string& modulator, const std::string& carrier,
                    const std::string& output) {
    CliResult run = test_run_cli(options + " " + test_shell_words({modulator, carrier, output}));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test_without_clip_note(run.err), "");
    if (run.status != 0) return {};
    return test_read_file(output);
}

class ToolForms : public ::testing::TestWithParam<ToolForm> {
  protected:
    void SetUp() override {
        const ToolForm& row = GetParam();
        if (!test_tool_available(row.tool)) GTEST_SKIP() << row.tool << " not installed";
        const int bits = row.plain == PLAIN_WAVE8 ? 8 : 16;
        plain = test_scratch_path("plain" + plain_extension(row.plain));
        write_plain(plain, row.plain, fixture_voice(LENGTH, bits));
        other = test_scratch_path("other" + plain_extension(row.plain));
        write_plain(other, row.plain, fixture_saw(LENGTH / 3, bits, 97));
        form = test_scratch_path(std::string("form") + row.extension);
        run_tool(row.command, plain, form);
    }
    std::string plain, other, form;
};

TEST_P(ToolForms, VocodeAsThePlainFile) {
    const ToolForm& row = GetParam();
    const std::string output = test_scratch_path("out" + plain_extension(row.plain));
    for (bool as_modulator : {true, false}) {
        SCOPED_TRACE(as_modulator ? "as the modulator" : "as the carrier");
        auto run = [&](const std::string& options, const std::string& input) {
            return as_modulator ? vocode_output(options, input, other, output)
                                : vocode_output(options, other, input, output);
        };
        Bytes expected = run("", plain);
        ASSERT_FALSE(expected.empty());
        // The layer refuses the tool's file: the run below goes through the conversion.
        CliResult refused = test_run_cli(as_modulator ? test_shell_words({form, other, output})
                                                      : test_shell_words({other, form, output}));
        ASSERT_EQ(refused.status, 1) << "the layer takes the tool's file";
        EXPECT_EQ(run("--convert", form), expected);
        // A pair that the layer takes, at one rate, is not converted at all.
        EXPECT_EQ(run("--convert", plain), expected);
    }
}

std::string sox(const std::string& output) { return "sox -V1 {in} " + output; }
std::string ffmpeg(const std::string& output) { return "ffmpeg -nostdin -v error -y -i {in} " + output; }
// sndfile-convert scales what it writes as floats to a peak of 1: no float rows for it.
std::string sndfile(const std::string& option) { return "sndfile-convert " + option + " {in} {out}"; }

INSTANTIATE_TEST_SUITE_P(
    Rows, ToolForms,
    ::testing::Values(
        ToolForm{"sox_int24", "sox", PLAIN_WAVE16, ".wav", sox("-b 24 {out}")},
        ToolForm{"sox_int32", "sox", PLAIN_WAVE16, ".wav", sox("-b 32 {out}")},
        ToolForm{"sox_float32", "sox", PLAIN_WAVE16, ".wav", sox("-e floating-point -b 32 {out}")},
        ToolForm{"sox_float64", "sox", PLAIN_WAVE16, ".wav", sox("-e floating-point -b 64 {out}")},
        ToolForm{"sox_flac", "sox", PLAIN_WAVE16, ".flac", sox("{out}")},
        ToolForm{"sox_flac24", "sox", PLAIN_WAVE16, ".flac", sox("-b 24 {out}")},
        ToolForm{"sox_stereo", "sox", PLAIN_WAVE16, ".wav", sox("-c 2 {out}")},
        ToolForm{"sox_six_channels_int24", "sox", PLAIN_WAVE16, ".wav", sox("-b 24 -c 6 {out}")},
        ToolForm{"sox_stereo8", "sox", PLAIN_WAVE8, ".wav", sox("-c 2 {out}")},
        ToolForm{"sox_aiff_int24", "sox", PLAIN_AIFF16, ".aiff", sox("-b 24 {out}")},
        ToolForm{"sox_aiff_stereo", "sox", PLAIN_AIFF16, ".aiff", sox("-c 2 {out}")},
        ToolForm{"ffmpeg_s24", "ffmpeg", PLAIN_WAVE16, ".wav", ffmpeg("-c:a pcm_s24le {out}")},
        ToolForm{"ffmpeg_s32", "ffmpeg", PLAIN_WAVE16, ".wav", ffmpeg("-c:a pcm_s32le {out}")},
        ToolForm{"ffmpeg_f32", "ffmpeg", PLAIN_WAVE16, ".wav", ffmpeg("-c:a pcm_f32le {out}")},
        ToolForm{"ffmpeg_f64", "ffmpeg", PLAIN_WAVE16, ".wav", ffmpeg("-c:a pcm_f64le {out}")},
        ToolForm{"ffmpeg_flac", "ffmpeg", PLAIN_WAVE16, ".flac", ffmpeg("{out}")},
        ToolForm{"ffmpeg_stereo", "ffmpeg", PLAIN_WAVE16, ".wav",
                 ffmpeg("-af 'pan=stereo|c0=c0|c1=c0' -c:a pcm_s16le {out}")},
        ToolForm{"ffmpeg_w64", "ffmpeg", PLAIN_WAVE16, ".w64", ffmpeg("-c:a pcm_s24le -f w64 {out}")},
        ToolForm{"ffmpeg_caf", "ffmpeg", PLAIN_WAVE16, ".caf", ffmpeg("-c:a pcm_s24le -f caf {out}")},
        ToolForm{"ffmpeg_aiff_s24", "ffmpeg", PLAIN_AIFF16, ".aiff", ffmpeg("-c:a pcm_s24be -f aiff {out}")},
        ToolForm{"ffmpeg_aiff_f32", "ffmpeg", PLAIN_AIFF16, ".aiff", ffmpeg("-c:a pcm_f32be -f aiff {out}")},
        ToolForm{"sndfile_pcm24", "sndfile-convert", PLAIN_WAVE16, ".wav", sndfile("-pcm24")},
        ToolForm{"sndfile_rf64", "sndfile-convert", PLAIN_WAVE16, ".rf64", sndfile("-pcm24")},
        ToolForm{"sndfile_w64", "sndfile-convert", PLAIN_WAVE16, ".w64", sndfile("-pcm32")},
        ToolForm{"sndfile_caf", "sndfile-convert", PLAIN_WAVE16, ".caf", sndfile("-pcm16")},
        ToolForm{"sndfile_flac", "sndfile-convert", PLAIN_WAVE16, ".flac", sndfile("-pcm16")},
        ToolForm{"sndfile_aiff_pcm24", "sndfile-convert", PLAIN_AIFF16, ".aiff", sndfile("-pcm24")}),
    RowName());

// Lossy codecs cannot give the samples back; they are read, at their length.
TEST(ConvertLossy, ReadAtTheirLength) {
    struct Row {
        const char* name;
        const char* tool;
        const char* extension;
        std::string command;
    };
    const Row rows[] = {
        {"ffmpeg_vorbis", "ffmpeg", ".ogg", ffmpeg("-c:a libvorbis {out}")},
        {"ffmpeg_opus", "ffmpeg", ".opus", ffmpeg("-c:a libopus {out}")},
        {"ffmpeg_mp3", "ffmpeg", ".mp3", ffmpeg("-c:a libmp3lame {out}")},
        {"sox_vorbis", "sox", ".ogg", sox("{out}")},
    };
    const std::string plain = test_scratch_path("plain.wav");
    const std::string carrier = test_scratch_path("carrier.wav");
    const std::string output = test_scratch_path("out.wav");
    write_plain(plain, PLAIN_WAVE16, fixture_voice(LENGTH, 16));
    write_plain(carrier, PLAIN_WAVE16, fixture_saw(LENGTH / 3, 16, 97));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!test_tool_available(row.tool)) continue;
        const std::string form = test_scratch_path(std::string(row.name) + row.extension);
        run_tool(row.command, plain, form);
        ASSERT_FALSE(vocode_output("--convert", form, carrier, output).empty());
        WaveInfo info{};
        std::vector<int16_t> samples = fixture_read_sound(output, &info);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(info.bits, 16);
        // Half a second, give or take the codecs' padding and the last window.
        EXPECT_NEAR(static_cast<double>(samples.size()) / info.rate, 0.5, 0.06);
    }
}

// The strongest frequency, in whole hertz from `low` to `high`, of the
// middle half of a file's samples (a plain DFT at each frequency).
int strongest_frequency(const std::string& path, int low, int high) {
    WaveInfo info{};
    std::vector<int16_t> samples = fixture_read_sound(path, &info);
    const size_t from = samples.size() / 4, count = samples.size() / 2;
    const double two_pi = 6.283185307179586;
    int best = low;
    double best_power = -1.0;
    for (int f = low; f <= high; f++) {
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < count; i++)
            sum += static_cast<double>(samples[from + i]) *
                   std::polar(1.0, -two_pi * f * static_cast<double>(from + i) / info.rate);
        if (std::norm(sum) > best_power) {
            best_power = std::norm(sum);
            best = f;
        }
    }
    return best;
}

// A 441 Hz sawtooth at 44.1 kHz (a period of 100 samples) shapes noise at
// 22.05 kHz. The lowest band (0 to 689 Hz, 16 linear bands) holds the
// fundamental only once resampled; used sample for sample, its period of 100
// samples is 220.5 Hz.
TEST(ConvertRates, CarrierResampledToTheModulatorsRate) {
    const std::string modulator = test_scratch_path("noise.wav");
    const std::string carrier = test_scratch_path("saw441.wav");
    const std::string output = test_scratch_path("out.wav");
    std::vector<int16_t> noise(2 * RATE);
    uint32_t state = 12345;
    for (int16_t& v : noise) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768) / 4;
    }
    fixture_write_sound(modulator, FIXTURE_WAVE, 16, RATE, 1, noise);
    fixture_write_sound(carrier, FIXTURE_WAVE, 16, 44100, 1, fixture_saw(44100, 16, 100));

    CliResult converted = test_run_cli("--convert " + test_shell_words({modulator, carrier, output}));
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(test_without_clip_note(converted.err), "");
    WaveInfo info{};
    fixture_read_sound(output, &info);
    EXPECT_EQ(info.rate, RATE);
    EXPECT_NEAR(strongest_frequency(output, 100, 680), 441, 2);

    CliResult as_is = test_run_cli(test_shell_words({modulator, carrier, output}));
    ASSERT_EQ(as_is.status, 0) << as_is.err;
    EXPECT_NEAR(strongest_frequency(output, 100, 680), 220.5, 2);
}

// The line after the refusal of an input that --convert reads: what it is.
std::string hint(const std::string& input) { return "korvel-vocode: the " + input + "; --convert reads it\n"; }

std::string rate_note(uint32_t carrier_rate, uint32_t modulator_rate) {
    return "korvel-vocode: note: the carrier's rate is " + std::to_string(carrier_rate) + " Hz, the modulator's " +
           std::to_string(modulator_rate) +
           " Hz; the carrier is used as it is, sample for sample (--convert resamples it to the modulator's rate)\n";
}

// Files of every kind that the advice tells apart, in one folder.
class ConvertAdvice : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test_tool_available("sox")) GTEST_SKIP() << "sox not installed";
        const std::vector<int16_t> voice = fixture_voice(LENGTH, 16), saw = fixture_saw(LENGTH / 3, 16, 97);
        write_plain(path("mod16.wav"), PLAIN_WAVE16, voice);
        write_plain(path("car16.wav"), PLAIN_WAVE16, saw);
        // The carrier's samples under another rate: used as they are, they give the same output.
        fixture_write_sound(path("car44k.wav"), FIXTURE_WAVE, 16, 44100, 1, saw);
        fixture_write_sound(path("car_empty.wav"), FIXTURE_WAVE, 16, RATE, 1, {});
        run_tool(sox("-b 24 {out}"), path("mod16.wav"), path("mod24.wav"));
        run_tool(sox("-c 2 {out}"), path("car16.wav"), path("car_stereo.wav"));
        run_tool(sox("{out}"), path("mod16.wav"), path("mod.flac"));
        run_tool(sox("-b 24 {out}"), path("car16.wav"), path("chord24.wav"));
        run_tool(sox("-b 24 -c 6 -r 44100 {out}"), path("car16.wav"), path("chord6.flac"));
        run_tool(sox("-e floating-point -b 32 -c 2 {out}"), path("mod16.wav"), path("voice float.wav"));
        test_write_file(path("junk.wav"), Bytes(100, 'x'));
    }
    std::string path(const std::string& name) const { return test_scratch_path(name); }
};

TEST_F(ConvertAdvice, HintAndNoteLinesExactlyWhenTheyHelp) {
    struct Row {
        const char* name;
        const char* options;
        const char* modulator;
        const char* carrier;
        const char* output;
        int status;
        std::string err;  // {mod}, {car}, {out}: the paths of the row's modulator, carrier and output
    };
    const Row rows[] = {
        {"plain", "", "mod16.wav", "car16.wav", "out.wav", 0, ""},
        {"int24_modulator", "", "mod24.wav", "car16.wav", "out.wav", 1,
         "wave_read: only 8-bit and 16-bit audio supported\n" + hint("modulator mod24.wav is 24-bit")},
        {"int24_carrier", "", "mod16.wav", "chord24.wav", "out.wav", 1,
         "wave_read: only 8-bit and 16-bit audio supported\n" + hint("carrier chord24.wav is 24-bit")},
        // The same refusal for both: both are named.
        {"int24_both", "", "mod24.wav", "chord24.wav", "out.wav", 1,
         "wave_read: only 8-bit and 16-bit audio supported\nkorvel-vocode: the carrier chord24.wav is 24-bit and "
         "the modulator mod24.wav is 24-bit; --convert reads them\n"},
        {"stereo_carrier", "", "mod16.wav", "car_stereo.wav", "out.wav", 1,
         "carrier must be mono (1 channel)\n" + hint("carrier car_stereo.wav is stereo (2 channels)") +
             "korvel-vocode: --stereo takes this carrier's two channels, each vocoded into its own output channel\n"},
        {"stereo_carrier_taken", "--stereo", "mod16.wav", "car_stereo.wav", "out.wav", 0, ""},
        {"stereo_float_modulator", "", "voice float.wav", "car16.wav", "out.wav", 1,
         "riff_open: bad format: only PCM data is supported\n" +
             hint("modulator voice float.wav is 32-bit float, stereo (2 channels)")},
        {"flac_modulator", "", "mod.flac", "car16.wav", "out.wav", 1,
         "wave_open {mod}: unknown format\n" + hint("modulator mod.flac is FLAC")},
        // A carrier's rate is named when it is not the modulator's: --convert resamples it.
        {"flac_carrier_of_six_channels", "", "mod16.wav", "chord6.flac", "out.wav", 1,
         "wave_open {car}: unknown format\n" + hint("carrier chord6.flac is 24-bit FLAC, 6 channels, at 44100 Hz")},
        {"unreadable", "", "junk.wav", "car16.wav", "out.wav", 1, "wave_open {mod}: unknown format\n"},
        // libsndfile was asked too: its reason.
        {"unreadable_converted", "--convert", "junk.wav", "car16.wav", "out.wav", 1,
         "convert {mod}: Format not recognised.\n"},
        {"missing", "", "absent.wav", "car16.wav", "out.wav", 1, "fopen {mod}: No such file or directory\n"},
        {"missing_converted", "--convert", "absent.wav", "car16.wav", "out.wav", 1,
         "fopen {mod}: No such file or directory\n"},
        // The refusal that the run reports first is not about the refused input.
        {"other_error_first", "", "mod24.wav", "car16.wav", "no/such/folder/out.wav", 1,
         "fopen {out}: No such file or directory\n"},
        {"empty_carrier", "", "mod16.wav", "car_empty.wav", "out.wav", 1,
         "carrier must hold at least one sample frame\n"},
        {"empty_carrier_converted", "--convert", "mod24.wav", "car_empty.wav", "out.wav", 1,
         "carrier must hold at least one sample frame\n"},
        {"rates_differ", "", "mod16.wav", "car44k.wav", "out.wav", 0, rate_note(44100, RATE)},
        {"rates_differ_converted", "--convert", "mod16.wav", "car44k.wav", "out.wav", 0, ""},
        {"int24_converted", "--convert", "mod24.wav", "car_stereo.wav", "out.wav", 0, ""},
        {"output_is_converted_modulator", "--convert", "mod24.wav", "car16.wav", "mod24.wav", 1,
         "wave_create {out}: output is the same file as the modulator\n"},
    };
    const Bytes plain_output = vocode_output("", path("mod16.wav"), path("car16.wav"), path("plain_out.wav"));
    const std::string inputs[] = {"mod16.wav",   "car16.wav",      "car44k.wav",     "car_empty.wav",
                                  "mod24.wav",   "car_stereo.wav", "mod.flac",       "junk.wav",
                                  "chord24.wav", "chord6.flac",    "voice float.wav"};
    std::vector<Bytes> before;
    for (const std::string& input : inputs) before.push_back(test_read_file(path(input)));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(path("out.wav"));
        const std::string modulator = path(row.modulator), output = path(row.output);
        CliResult r =
            test_run_cli(row.options + std::string(" ") + test_shell_words({modulator, path(row.carrier), output}));
        std::string err = row.err;
        for (auto [key, value] :
             {std::pair<std::string, std::string>{"{mod}", modulator}, {"{car}", path(row.carrier)}, {"{out}", output}})
            if (size_t at = err.find(key); at != std::string::npos) err.replace(at, key.size(), value);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(test_without_clip_note(r.err), err);
        if (row.status == 0 && row.options[0] == '\0') {
            EXPECT_EQ(test_read_file(output), plain_output);
        }
        if (row.status != 0) {
            EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
        }
    }
    for (size_t i = 0; i < std::size(inputs); i++) EXPECT_EQ(test_read_file(path(inputs[i])), before[i]) << inputs[i];
}

// The folder that decoded copies go to, empty after every run.
class ConvertCopies : public ConvertAdvice {
  protected:
    std::string copies() const { return path("tmp"); }
    std::string prefix() const { return "export TMPDIR=" + q(copies()) + "; "; }
    bool no_copy_left() const { return std::filesystem::is_empty(copies()); }
};

TEST_F(ConvertCopies, NoneLeftAfterSuccessOrError) {
    std::filesystem::create_directories(copies());
    struct Row {
        const char* name;
        const char* modulator;
        const char* carrier;
        const char* output;
        int status;
        std::string message_start;  // of the one line on standard error; {mod}: the modulator's path
    };
    // A FLAC file whose second half is garbage: it opens, and its decoding fails half-way.
    Bytes flac = test_read_file(path("mod.flac"));
    std::fill(flac.begin() + static_cast<std::ptrdiff_t>(flac.size() / 2), flac.end(), 0x55);
    test_write_file(path("broken.flac"), flac);
    const Row rows[] = {
        {"finished", "mod24.wav", "car44k.wav", "out.wav", 0, ""},
        // The copies exist by the time these fail.
        {"output_not_created", "mod24.wav", "car44k.wav", "no/such/folder/out.wav", 1, "fopen "},
        {"empty_carrier", "mod.flac", "car_empty.wav", "out.wav", 1, "carrier must hold at least one sample frame"},
        // libsndfile's own text follows.
        {"decoding_fails", "broken.flac", "car16.wav", "out.wav", 1, "convert {mod}: "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(path("out.wav"));
        const std::string modulator = path(row.modulator);
        CliResult r =
            test_run_cli("--convert " + test_shell_words({modulator, path(row.carrier), path(row.output)}), prefix());
        EXPECT_EQ(r.status, row.status) << r.err;
        std::string start = row.message_start;
        if (size_t at = start.find("{mod}"); at != std::string::npos) start.replace(at, 5, modulator);
        const std::string err = test_without_clip_note(r.err);
        EXPECT_EQ(err.rfind(start, 0), 0u) << r.err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), row.status == 0 ? 0 : 1) << r.err;
        EXPECT_TRUE(no_copy_left());
        EXPECT_EQ(std::filesystem::exists(path("out.wav")), row.status == 0);
    }

    // In-process, with an error hook that throws, as the desktop program runs.
    setenv("TMPDIR", copies().c_str(), 1);
    VocodeJob job{};
    vocode_user_params_defaults(&job.params);
    job.params.convert = 1;
    const std::string modulator = path("mod24.wav"), carrier = path("car44k.wav"),
                      output = path("no/such/folder/out.wav");
    job.modulator_path = modulator.c_str();
    job.carrier_path = carrier.c_str();
    job.output_path = output.c_str();
    std::string message = test_reported_message([&] {
        job.error_hook = error_display_hook;
        vocode_run(&job);
    });
    unsetenv("TMPDIR");
    EXPECT_EQ(message, "fopen " + output + ": No such file or directory\n");
    EXPECT_TRUE(no_copy_left());
}

TEST_F(ConvertCopies, NoneLeftAfterASignal) {
    std::filesystem::create_directories(copies());
    // Long enough that the signal comes while the copy is being written.
    const std::string modulator = path("long.flac");
    ASSERT_EQ(test_run("sox -V1 -n -r 48000 -b 24 -c 2 " + q(modulator) + " synth 300 sine 440"), 0);
    struct Signal {
        const char* name;
        int number;
    };
    // SIGKILL runs no handler: only a copy without a name goes with the process.
    for (Signal signal : {Signal{"INT", 2}, Signal{"TERM", 15}, Signal{"HUP", 1}, Signal{"KILL", 9}}) {
        SCOPED_TRACE(signal.name);
        std::string script = prefix() + "exec " + std::string(KORVEL_VOCODE_PATH) + " --convert " +
                             test_shell_words({modulator, path("car16.wav"), path("out.wav")});
        // Waits (at most ten seconds) until the program holds a file of the
        // folder open, then counts the folder's names and signals.
        std::string command = "sh -c " + q(script) + " & pid=$!; i=0; while ! ls -l /proc/$pid/fd 2>/dev/null | " +
                              "grep -q -F " + q(copies() + "/") + " && [ $i -lt 1000 ]; do sleep 0.01; i=$((i+1)); " +
                              "done; names=$(ls -A " + q(copies()) + " | wc -l); kill -" + signal.name +
                              " $pid; wait $pid; echo $? $names $i";
        std::istringstream result(test_run_output(command));
        int status = -1, names = -1, waited = -1;
        result >> status >> names >> waited;
        ASSERT_LT(waited, 1000) << "the copy was never open";
        EXPECT_EQ(status, 128 + signal.number);
        EXPECT_EQ(names, 0) << "the copy has a name while it is written";
        EXPECT_TRUE(no_copy_left());
        EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    }
}

// A canonical 44-byte header of 24-bit mono PCM and `frames` samples of a
// ramp, at whatever rate the header is given.
Bytes wave24(uint32_t rate, uint32_t frames) {
    Bytes out;
    auto id = [&](const char* s) {
        for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(s[i]));
    };
    auto le = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    id("RIFF");
    le(36 + 3 * frames, 4);
    id("WAVE");
    id("fmt ");
    le(16, 4);
    le(1, 2);
    le(1, 2);
    le(rate, 4);
    le(3 * rate, 4);
    le(3, 2);
    le(24, 2);
    id("data");
    le(3 * frames, 4);
    for (uint32_t k = 0; k < frames; k++) le((k * 5000u) & 0xFFFFFFu, 3);
    return out;
}

// Rates that no copy is made from or at are refused at once, naming the file
// that has them; a carrier that would be resampled to billions of samples is
// converted only as far as the run reads it. Either way the run ends in
// moments (the 20-second limit is there to catch a hang, or a disk filling
// up), and the folder of copies stays empty.
TEST_F(ConvertCopies, AbsurdRatesEndAtOnce) {
    std::filesystem::create_directories(copies());
    test_write_file(path("huge24.wav"), wave24(1073785924, 11025));
    test_write_file(path("above24.wav"), wave24(8589935, 11025));
    test_write_file(path("top24.wav"), wave24(8589934, 11025));
    test_write_file(path("one_hz24.wav"), wave24(1, 11025));
    fixture_write_sound(path("huge16.wav"), FIXTURE_WAVE, 16, 1073785924, 1, fixture_voice(LENGTH, 16));
    fixture_write_sound(path("mod192k.wav"), FIXTURE_WAVE, 16, 192000, 1, fixture_voice(192000, 16));
    const std::string range = " Hz out of range (1 to 8589934 Hz)\n";
    struct Row {
        const char* name;
        const char* modulator;
        const char* carrier;
        int status;
        std::string err;  // {mod}, {car}: the row's paths
    };
    const Row rows[] = {
        {"modulator_of_a_billion_hertz", "huge24.wav", "car16.wav", 1, "convert {mod}: sample rate 1073785924" + range},
        {"carrier_of_a_billion_hertz", "mod16.wav", "huge24.wav", 1, "convert {car}: sample rate 1073785924" + range},
        // The layer reads this modulator, but the carrier would be resampled to its rate.
        {"resampled_to_a_billion_hertz", "huge16.wav", "car44k.wav", 1,
         "convert {mod}: sample rate 1073785924" + range},
        {"just_above_the_highest", "above24.wav", "car16.wav", 1, "convert {mod}: sample rate 8589935" + range},
        {"the_highest", "mod16.wav", "top24.wav", 0, ""},
        // 2.1 billion samples resampled; the run reads a second of them.
        {"carrier_of_one_hertz_at_192_khz", "mod192k.wav", "one_hz24.wav", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(path("out.wav"));
        const std::string modulator = path(row.modulator), carrier = path(row.carrier);
        CliResult r = test_run_cli("--convert " + test_shell_words({modulator, carrier, path("out.wav")}),
                                   prefix() + "ulimit -t 20; ");
        std::string err = row.err;
        for (auto [key, value] : {std::pair<std::string, std::string>{"{mod}", modulator}, {"{car}", carrier}})
            if (size_t at = err.find(key); at != std::string::npos) err.replace(at, key.size(), value);
        EXPECT_EQ(r.status, row.status);
        EXPECT_EQ(test_without_clip_note(r.err), err);  // the loud test sounds clip
        EXPECT_EQ(std::filesystem::exists(path("out.wav")), row.status == 0);
        EXPECT_TRUE(no_copy_left());
    }
}

// The carrier is looped only when it is shorter than what the run reads, so
// a longer one is converted only that far: under a file size limit that a
// whole copy passes, a minute of carrier serves half a second of modulator.
// The output is the one that the whole carrier gives: here, the 16-bit file
// that the 24-bit one was made from, and for a resampled carrier, the whole
// carrier resampled in one go by libsoxr itself.
TEST_F(ConvertCopies, ACarrierIsConvertedAsFarAsTheRunReadsIt) {
    std::filesystem::create_directories(copies());
    const std::vector<int16_t> saw = fixture_saw(60 * RATE, 16, 97);
    write_plain(path("minute16.wav"), PLAIN_WAVE16, saw);
    run_tool(sox("-b 24 {out}"), path("minute16.wav"), path("minute24.wav"));
    fixture_write_sound(path("minute44k.wav"), FIXTURE_WAVE, 16, 44100, 1, fixture_saw(60 * 44100, 16, 97));

    // The 44.1 kHz minute at the modulator's rate, as a whole copy holds it.
    std::vector<int16_t> at_44k = fixture_read_sound(path("minute44k.wav"));
    std::vector<double> in(at_44k.begin(), at_44k.end()), out(in.size() / 2 + 1000);
    for (double& v : in) v /= 32768.0;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    size_t made = 0;
    ASSERT_EQ(soxr_oneshot(44100, RATE, 1, in.data(), in.size(), nullptr, out.data(), out.size(), &made, &io, &quality,
                           &runtime),
              nullptr);
    std::vector<int16_t> resampled(made);
    for (size_t i = 0; i < made; i++)
        resampled[i] = static_cast<int16_t>(std::nearbyint(std::clamp(out[i] * 32768.0, -32768.0, 32767.0)));
    fixture_write_sound(path("resampled.wav"), FIXTURE_WAVE, 16, RATE, 1, resampled);

    struct Row {
        const char* name;
        const char* options;
        const char* carrier;
        const char* same_as;  // the carrier that gives the same output without --convert
    };
    const Row rows[] = {
        {"at_the_modulators_rate", "", "minute24.wav", "minute16.wav"},
        {"resampled", "", "minute44k.wav", "resampled.wav"},
        {"resampled_longest_window", "--window-ms 500 --overlap 50", "minute44k.wav", "resampled.wav"},
        {"resampled_shortest_window", "--window-ms 1 --overlap 0", "minute44k.wav", "resampled.wav"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string options = std::string(row.options) + " ";
        const Bytes expected = vocode_output(options, path("mod16.wav"), path(row.same_as), path("expected.wav"));
        CliResult r = test_run_cli(
            "--convert " + options + test_shell_words({path("mod16.wav"), path(row.carrier), path("out.wav")}),
            prefix() + "ulimit -f 1000; ");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(test_read_file(path("out.wav")), expected);
        EXPECT_TRUE(no_copy_left());
    }
}

// Messages that tell what failed and where: the input and the folder for a
// copy that cannot be made or written (not the input, not the output's
// disk), libsndfile's reason for a file that neither reads, a folder as
// what it is, and the reason whole after a path too long for the message.
TEST_F(ConvertCopies, MessagesNameWhatFailedAndWhy) {
    std::filesystem::create_directories(copies());
    test_write_file(path("a_file"), Bytes{'x'});
    std::filesystem::create_directories(path("folder"));
    // An Ogg Vorbis stream cut inside its headers: libsndfile knows the
    // format, not the file.
    run_tool(sox("{out}"), path("mod16.wav"), path("whole.ogg"));
    Bytes ogg = test_read_file(path("whole.ogg"));
    ASSERT_GT(ogg.size(), 1000u);
    ogg.resize(1000);
    test_write_file(path("cut.ogg"), ogg);
    // An output in a missing folder at the end of a path of 1000 characters.
    std::string deep = test_scratch_dir();
    while (deep.size() < 960) {
        deep += "/" + std::string(std::min<size_t>(200, 960 - deep.size()), 'r');
        std::filesystem::create_directories(deep);
    }
    const std::string deep_output = deep + "/none/out.wav";
    const std::string deep_message = "fopen " + deep_output + ": No such file or directory";
    // A 16 KiB filesystem, where a mount namespace of one's own can be had.
    const std::string small = path("small");
    std::filesystem::create_directories(small);
    const std::string in_small_filesystem = "exec unshare -rm sh -c 'mount -t tmpfs -o size=16k tmpfs " + small +
                                            " && export TMPDIR=" + small + " && \"$@\"' sh ";
    const bool mounts =
        test_run("unshare -rm sh -c " + q("mount -t tmpfs -o size=16k tmpfs " + q(small)) + " 2>/dev/null") == 0;

    struct Row {
        const char* name;
        std::string prefix;
        const char* options;
        std::string modulator, carrier, output;
        std::string err;  // {tmp}: the folder of copies
    };
    const std::string mod = path("mod16.wav"), car = path("car16.wav"), out = path("out.wav");
    const std::string wide = path("mod24.wav");
    const std::string no_folder = path("none");
    std::vector<Row> rows = {
        {"copy_folder_missing", "export TMPDIR=" + q(no_folder) + "; ", "--convert", wide, car, out,
         "convert " + wide + ": cannot create a copy in " + no_folder + ": No such file or directory"},
        {"copy_folder_a_file", "export TMPDIR=" + q(path("a_file")) + "; ", "--convert", wide, car, out,
         "convert " + wide + ": cannot create a copy in " + path("a_file") + ": Not a directory"},
        // The process may not write a file past 4 KiB (and is not stopped for it).
        {"copy_past_the_size_limit", prefix() + "ulimit -f 8; trap '' XFSZ; ", "--convert", wide, car, out,
         "convert " + wide + ": cannot write the copy in {tmp}: File too large"},
        {"unknown_to_both", prefix(), "--convert", path("junk.wav"), car, out,
         "convert " + path("junk.wav") + ": Format not recognised."},
        {"malformed_for_libsndfile", prefix(), "--convert", mod, path("cut.ogg"), out,
         "convert " + path("cut.ogg") + ": Supported file format but file is malformed."},
        {"folder_as_modulator", "", "", path("folder"), car, out, "fopen " + path("folder") + ": Is a directory"},
        {"folder_as_carrier_converted", prefix(), "--convert", mod, path("folder"), out,
         "fopen " + path("folder") + ": Is a directory"},
        {"long_path_keeps_its_reason", "", "", mod, car, deep_output,
         deep_message.substr(0, 126) + "..." + deep_message.substr(deep_message.size() - 125)},
    };
    if (mounts)
        rows.push_back({"copy_folder_full", in_small_filesystem, "--convert", wide, car, out,
                        "convert " + wide + ": cannot write the copy in " + small + ": No space left on device"});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove(out);
        CliResult r = test_run_cli(
            row.options + std::string(" ") + test_shell_words({row.modulator, row.carrier, row.output}), row.prefix);
        std::string err = row.err;
        if (size_t at = err.find("{tmp}"); at != std::string::npos) err.replace(at, 5, copies());
        err = test_as_reported(err);  // a deep build folder makes the message long
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(test_without_clip_note(r.err), err);  // the loud test sounds clip
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_TRUE(no_copy_left());
    }
    if (!mounts) GTEST_SKIP() << "no mount namespace of our own: the full-filesystem row did not run";
}

}  // namespace
