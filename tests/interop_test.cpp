// SPDX-License-Identifier: MIT
// Against tools written elsewhere: sox and ffmpeg read the files this layer
// writes and give back the same samples, and this layer reads the WAVE, AIFF
// and AIFF-C files that they write with the same samples, also in the forms
// that ffmpeg and sndfile-convert use besides the plain one (extensible WAVE,
// AIFF-C "sowt", "twos" and "raw ", headers written to a pipe), down to the
// bytes of a whole vocoding run; and a run streamed into a pipe or a FIFO is
// read by them as the same run written to a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "support/byte_stream.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "wave/wave.h"

namespace {

using Samples = std::vector<int16_t>;
using Bytes = std::vector<uint8_t>;

// A signal that visits both ends of the width and many values between.
Samples test_signal(size_t count, int bits) {
    int32_t full = bits == 8 ? 127 : 32767;
    Samples s(count);
    for (size_t i = 0; i < count; ++i)
        s[i] = static_cast<int16_t>(static_cast<int32_t>((i * 40503u + i * i * 7u) % (2u * full + 2u)) - full - 1);
    s[0] = static_cast<int16_t>(-full - 1);
    s[1] = static_cast<int16_t>(full);
    s[2] = 0;
    return s;
}

// Signed raw samples, little-endian at 16 bits.
Bytes raw_bytes(const Samples& samples, int bits) {
    Bytes out;
    for (int16_t v : samples) {
        auto u = static_cast<uint16_t>(v);
        out.push_back(static_cast<uint8_t>(u));
        if (bits == 16) out.push_back(static_cast<uint8_t>(u >> 8));
    }
    return out;
}

Samples from_raw(const Bytes& bytes, int bits) {
    Samples out;
    if (bits == 8) {
        for (uint8_t b : bytes) out.push_back(static_cast<int8_t>(b));
    } else {
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<int16_t>(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    }
    return out;
}

void write_with_layer(const std::string& path, int32_t format, int8_t bits, uint32_t rate, const Samples& samples) {
    WaveInfo info{rate, bits, 1, 0, format};
    WaveFile* file = wave_create(path.c_str(), &info);
    wave_write(file, samples.data(), static_cast<uint32_t>(samples.size()));
    wave_close(file);
}

Samples read_with_layer(const std::string& path, WaveInfo* info) {
    Samples samples;
    std::string message = test_reported_message([&] {
        WaveFile* file = wave_open(path.c_str(), info);
        samples.resize(static_cast<size_t>(info->frames) * info->channels);
        uint32_t n = wave_read(file, samples.data(), static_cast<uint32_t>(samples.size()));
        samples.resize(n);
        wave_close(file);
    });
    EXPECT_EQ(message, "");
    return samples;
}

// Reads path through the layer, which must report nothing, and checks that
// it is a file of that container, rate, width and channel count that holds
// exactly `samples`.
void expect_read_as(const std::string& path, int32_t format, uint32_t rate, int bits, int channels,
                    const Samples& samples) {
    WaveInfo info{};
    Samples got = read_with_layer(path, &info);
    EXPECT_EQ(info.format, format);
    EXPECT_EQ(info.rate, rate);
    EXPECT_EQ(info.bits, bits);
    EXPECT_EQ(info.channels, channels);
    EXPECT_EQ(info.frames, static_cast<int32_t>(samples.size()) / channels);
    EXPECT_EQ(got, samples);
}

std::string q(const std::string& s) { return test_shell_quote(s); }

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

struct OurFile {
    const char* name;
    int32_t format;
    int8_t bits;
    const char* extension;
};

const OurFile OUR_FILES[] = {
    {"wave8", SOUND_FORMAT_RIFF_WAVE, 8, ".wav"},
    {"wave16", SOUND_FORMAT_RIFF_WAVE, 16, ".wav"},
    {"aiff8", SOUND_FORMAT_AIFF, 8, ".aiff"},
    {"aiff16", SOUND_FORMAT_AIFF, 16, ".aiff"},
};

TEST(Interop, SoxReadsOurFiles) {
    if (!test_tool_available("sox")) GTEST_SKIP() << "sox not installed";
    for (const OurFile& row : OUR_FILES) {
        SCOPED_TRACE(row.name);
        // An odd count, so that the AIFF files carry their pad byte.
        Samples samples = test_signal(1001, row.bits);
        std::string path = test_scratch_path(std::string(row.name) + row.extension);
        write_with_layer(path, row.format, row.bits, 11025, samples);

        int status = 0;
        EXPECT_EQ(trimmed(test_run_output("sox --i -r " + q(path), &status)), "11025");
        EXPECT_EQ(status, 0);
        EXPECT_EQ(trimmed(test_run_output("sox --i -c " + q(path))), "1");
        EXPECT_EQ(trimmed(test_run_output("sox --i -s " + q(path))), "1001");
        EXPECT_EQ(trimmed(test_run_output("sox --i -b " + q(path))), std::to_string(row.bits));

        std::string raw = test_scratch_path(std::string(row.name) + ".raw");
        ASSERT_EQ(test_run("sox -V1 -D " + q(path) + " -t raw -e signed-integer -b " + std::to_string(row.bits) +
                           " -L " + q(raw)),
                  0);
        EXPECT_EQ(from_raw(test_read_file(raw), row.bits), samples);
    }
}

TEST(Interop, FfmpegReadsOurFiles) {
    if (!test_tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    for (const OurFile& row : OUR_FILES) {
        SCOPED_TRACE(row.name);
        Samples samples = test_signal(1001, row.bits);
        std::string path = test_scratch_path(std::string(row.name) + row.extension);
        write_with_layer(path, row.format, row.bits, 22050, samples);
        std::string raw = test_scratch_path(std::string(row.name) + ".raw");
        std::string codec = row.bits == 8 ? " -f s8 -c:a pcm_s8 " : " -f s16le -c:a pcm_s16le ";
        ASSERT_EQ(test_run("ffmpeg -nostdin -v error -y -i " + q(path) + codec + q(raw)), 0);
        EXPECT_EQ(from_raw(test_read_file(raw), row.bits), samples);
    }
}

// Two-channel files as every reader takes them: the header's channel count,
// block align and byte rate (read by hand), and the interleaved samples back
// from sox, ffmpeg and Python's wave and aifc modules. An odd frame count, so
// that an 8-bit stereo AIFF file's even sample count needs no pad byte.
TEST(Interop, ToolsReadOurStereoFiles) {
    const bool sox = test_tool_available("sox"), ffmpeg = test_tool_available("ffmpeg"),
               python = test_tool_available("python3");
    if (!sox && !ffmpeg && !python) GTEST_SKIP() << "neither sox, ffmpeg nor python3 installed";
    const uint32_t frames = 1001, rate = 22050;
    for (const OurFile& row : OUR_FILES) {
        SCOPED_TRACE(row.name);
        const Samples samples = test_signal(2 * frames, row.bits);
        const std::string path = test_scratch_path(std::string(row.name) + "_stereo" + row.extension);
        WaveInfo info{rate, row.bits, 2, 0, row.format};
        WaveFile* file = wave_create(path.c_str(), &info);
        wave_write(file, samples.data(), static_cast<uint32_t>(samples.size()));
        wave_close(file);

        const Bytes bytes = test_read_file(path);
        const uint32_t width = row.bits / 8;
        if (row.format == SOUND_FORMAT_RIFF_WAVE) {
            ASSERT_GE(bytes.size(), 44u);
            EXPECT_EQ(bytes[22] | bytes[23] << 8, 2);  // channels
            EXPECT_EQ(static_cast<uint32_t>(bytes[28] | bytes[29] << 8 | bytes[30] << 16), rate * 2 * width);
            EXPECT_EQ(bytes[32] | bytes[33] << 8, static_cast<int>(2 * width));  // block align
            EXPECT_EQ(bytes.size(), 44u + 2 * frames * width);
        } else {
            ASSERT_GE(bytes.size(), 54u);
            EXPECT_EQ(bytes[20] << 8 | bytes[21], 2);  // numChannels
            EXPECT_EQ(static_cast<uint32_t>(bytes[22] << 24 | bytes[23] << 16 | bytes[24] << 8 | bytes[25]), frames);
            EXPECT_EQ(bytes.size(), 54u + 2 * frames * width);
        }
        expect_read_as(path, row.format, rate, row.bits, 2, samples);

        const std::string raw = test_scratch_path(std::string(row.name) + "_stereo.raw");
        if (sox) {
            EXPECT_EQ(trimmed(test_run_output("sox --i -c " + q(path))), "2");
            EXPECT_EQ(trimmed(test_run_output("sox --i -s " + q(path))), std::to_string(frames));
            ASSERT_EQ(test_run("sox -V1 -D " + q(path) + " -t raw -e signed-integer -b " + std::to_string(row.bits) +
                               " -L " + q(raw)),
                      0);
            EXPECT_EQ(from_raw(test_read_file(raw), row.bits), samples);
        }
        if (ffmpeg) {
            std::string codec = row.bits == 8 ? " -f s8 -c:a pcm_s8 " : " -f s16le -c:a pcm_s16le ";
            ASSERT_EQ(test_run("ffmpeg -nostdin -v error -y -i " + q(path) + codec + q(raw)), 0);
            EXPECT_EQ(from_raw(test_read_file(raw), row.bits), samples);
        }
        if (python) {
            // wave gives the file's bytes (8-bit unsigned); aifc gives big-endian signed ones.
            const std::string module = row.format == SOUND_FORMAT_RIFF_WAVE ? "wave" : "aifc";
            const std::string script =
                "import sys, warnings\n"
                "warnings.simplefilter('ignore')\n"
                "import " +
                module +
                " as m\n"
                "f = m.open(sys.argv[1], 'rb')\n"
                "print(f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes())\n"
                "open(sys.argv[2], 'wb').write(f.readframes(f.getnframes()))\n";
            const std::string script_path = test_scratch_path("read_stereo.py");
            test_write_file(script_path, Bytes(script.begin(), script.end()));
            EXPECT_EQ(trimmed(test_run_output("python3 " + q(script_path) + " " + q(path) + " " + q(raw))),
                      "2 " + std::to_string(width) + " " + std::to_string(rate) + " " + std::to_string(frames));
            Bytes got = test_read_file(raw);
            Samples read;
            for (size_t i = 0; i + width <= got.size(); i += width) {
                if (width == 1)
                    read.push_back(static_cast<int16_t>(
                        row.format == SOUND_FORMAT_RIFF_WAVE ? got[i] - 128 : static_cast<int8_t>(got[i])));
                else if (row.format == SOUND_FORMAT_RIFF_WAVE)
                    read.push_back(static_cast<int16_t>(got[i] | got[i + 1] << 8));
                else
                    read.push_back(static_cast<int16_t>(got[i] << 8 | got[i + 1]));
            }
            EXPECT_EQ(read, samples);
        }
    }
}

struct ToolFile {
    const char* name;
    int bits;  // of the raw input and of the file
    int channels;
    uint32_t rate;
    std::string output;  // the tool's arguments for the output, before the path
    const char* extension;
    int32_t format;
};

TEST(Interop, WeReadWhatSoxWrites) {
    if (!test_tool_available("sox")) GTEST_SKIP() << "sox not installed";
    const ToolFile rows[] = {
        {"wave16", 16, 1, 8000, "-e signed-integer -b 16", ".wav", SOUND_FORMAT_RIFF_WAVE},
        {"wave8", 8, 1, 8000, "-e unsigned-integer -b 8", ".wav", SOUND_FORMAT_RIFF_WAVE},
        {"wave16_stereo", 16, 2, 44100, "-e signed-integer -b 16", ".wav", SOUND_FORMAT_RIFF_WAVE},
        {"aiff16", 16, 1, 22050, "-e signed-integer -b 16", ".aiff", SOUND_FORMAT_AIFF},
        {"aiff8", 8, 1, 11025, "-e signed-integer -b 8", ".aiff", SOUND_FORMAT_AIFF},
        {"aifc16", 16, 1, 48000, "-t aifc -e signed-integer -b 16", ".aifc", SOUND_FORMAT_AIFF},
    };
    for (const ToolFile& row : rows) {
        SCOPED_TRACE(row.name);
        Samples samples = test_signal(2 * 1001, row.bits);
        std::string raw = test_scratch_path(std::string(row.name) + ".raw");
        test_write_file(raw, raw_bytes(samples, row.bits));
        std::string path = test_scratch_path(std::string(row.name) + row.extension);
        ASSERT_EQ(test_run("sox -V1 -D -t raw -r " + std::to_string(row.rate) + " -e signed-integer -b " +
                           std::to_string(row.bits) + " -c " + std::to_string(row.channels) + " -L " + q(raw) + " " +
                           row.output + " " + q(path)),
                  0);

        expect_read_as(path, row.format, row.rate, row.bits, row.channels, samples);
    }
}

TEST(Interop, WeReadWhatFfmpegWrites) {
    if (!test_tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const ToolFile rows[] = {
        {"wave16", 16, 1, 8000, "-c:a pcm_s16le", ".wav", SOUND_FORMAT_RIFF_WAVE},
        {"wave8", 8, 1, 16000, "-c:a pcm_u8", ".wav", SOUND_FORMAT_RIFF_WAVE},
        {"aiff16", 16, 1, 44100, "-c:a pcm_s16be", ".aiff", SOUND_FORMAT_AIFF},
        {"aiff8", 8, 1, 8000, "-c:a pcm_s8", ".aiff", SOUND_FORMAT_AIFF},
    };
    for (const ToolFile& row : rows) {
        SCOPED_TRACE(row.name);
        Samples samples = test_signal(1001, row.bits);
        std::string raw = test_scratch_path(std::string(row.name) + ".raw");
        test_write_file(raw, raw_bytes(samples, row.bits));
        std::string path = test_scratch_path(std::string(row.name) + row.extension);
        std::string input = row.bits == 8 ? "-f s8" : "-f s16le";
        ASSERT_EQ(test_run("ffmpeg -nostdin -v error -y " + input + " -ar " + std::to_string(row.rate) + " -ac 1 -i " +
                           q(raw) + " " + row.output + " " + q(path)),
                  0);
        Bytes bytes = test_read_file(path);
        if (row.format == SOUND_FORMAT_RIFF_WAVE) {
            // ffmpeg puts a LIST chunk between the format and data chunks.
            std::string content(bytes.begin(), bytes.end());
            EXPECT_NE(content.find("LIST"), std::string::npos);
        }

        expect_read_as(path, row.format, row.rate, row.bits, 1, samples);
    }
}

// A file that a tool writes from a plain file of ours, in a form other than
// the plain one; it must read as that plain file in every respect.
struct MendedForm {
    const char* name;
    const char* tool;
    int32_t format;  // of the plain file, and what the tool's file reads as
    int8_t bits;
    uint32_t rate;
    const char* extension;       // of the tool's file (sndfile-convert goes by it)
    std::string command;         // {in}: the plain file, {out}: the tool's file
    std::vector<Bytes> markers;  // bytes the tool's file holds in this form (and a plain one does not)
};

void PrintTo(const MendedForm& row, std::ostream* os) { *os << row.name; }

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The RIFF or FORM size a streaming writer leaves, after the container's id.
const Bytes RIFF_UNKNOWN{'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0xFF};
const Bytes FORM_UNKNOWN{'F', 'O', 'R', 'M', 0, 0, 0, 0};
// The PCM sub-format GUID of an extensible format chunk.
const Bytes EXTENSIBLE{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

class MendedForms : public ::testing::TestWithParam<MendedForm> {
  protected:
    // Writes the plain file (half a second of test_signal) and has the tool
    // make its file from it. The count is even: an odd one gives 8-bit AIFF
    // data a pad byte, which a file streamed to its end cannot tell from a
    // sample (and which sndfile-convert counts as a frame).
    void SetUp() override {
        const MendedForm& row = GetParam();
        if (!test_tool_available(row.tool)) GTEST_SKIP() << row.tool << " not installed";
        samples = test_signal(row.rate / 4 * 2, row.bits);
        plain = test_scratch_path(std::string("plain") + (row.format == SOUND_FORMAT_AIFF ? ".aiff" : ".wav"));
        write_with_layer(plain, row.format, row.bits, row.rate, samples);
        mended = test_scratch_path(std::string("mended") + row.extension);
        std::string command = row.command;
        command.replace(command.find("{in}"), 4, q(plain));
        command.replace(command.find("{out}"), 5, q(mended));
        ASSERT_EQ(test_run(command), 0) << command;
        Bytes bytes = test_read_file(mended);
        for (const Bytes& marker : row.markers)
            ASSERT_NE(std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end()), bytes.end())
                << "the tool did not write the form under test";
    }
    Samples samples;
    std::string plain, mended;
};

TEST_P(MendedForms, ReadAsThePlainFile) {
    const MendedForm& row = GetParam();
    expect_read_as(mended, row.format, row.rate, row.bits, 1, samples);
}

// The bytes of korvel-vocode's output; none when the run fails. A run on
// files it takes as they are says nothing.
Bytes vocode_output(const std::string& modulator, const std::string& carrier, const std::string& output) {
    CliResult run = test_run_cli(test_shell_words({modulator, carrier, output}));
    EXPECT_EQ(test_without_clip_note(run.err), "");
    if (run.status != 0) return {};
    return test_read_file(output);
}

TEST_P(MendedForms, VocodeAsThePlainFile) {
    const MendedForm& row = GetParam();
    std::string other = test_scratch_path("other.wav");
    write_with_layer(other, SOUND_FORMAT_RIFF_WAVE, 16, row.rate, test_signal(row.rate / 3, 16));
    std::string output = test_scratch_path(std::string("out") + (row.format == SOUND_FORMAT_AIFF ? ".aiff" : ".wav"));

    Bytes expected = vocode_output(plain, other, output);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(vocode_output(mended, other, output), expected) << "as the modulator";
    // The carrier is read again and again from its start: its length counts.
    output = test_scratch_path("out_carrier.wav");
    expected = vocode_output(other, plain, output);
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(vocode_output(other, mended, output), expected) << "as the carrier";
}

std::string ffmpeg(const std::string& output) { return "ffmpeg -nostdin -v error -y -i {in} " + output; }

INSTANTIATE_TEST_SUITE_P(Rows, MendedForms,
                         ::testing::Values(
                             // ffmpeg writes an extensible format chunk above 48 kHz.
                             MendedForm{"ffmpeg_extensible16",
                                        "ffmpeg",
                                        SOUND_FORMAT_RIFF_WAVE,
                                        16,
                                        96000,
                                        ".wav",
                                        ffmpeg("-c:a pcm_s16le {out}"),
                                        {EXTENSIBLE}},
                             MendedForm{"ffmpeg_extensible8",
                                        "ffmpeg",
                                        SOUND_FORMAT_RIFF_WAVE,
                                        8,
                                        96000,
                                        ".wav",
                                        ffmpeg("-c:a pcm_u8 {out}"),
                                        {EXTENSIBLE}},
                             MendedForm{"ffmpeg_sowt16",
                                        "ffmpeg",
                                        SOUND_FORMAT_AIFF,
                                        16,
                                        8000,
                                        ".aiff",
                                        ffmpeg("-c:a pcm_s16le {out}"),
                                        {bytes_of("sowt")}},
                             MendedForm{"ffmpeg_raw8",
                                        "ffmpeg",
                                        SOUND_FORMAT_AIFF,
                                        8,
                                        8000,
                                        ".aiff",
                                        ffmpeg("-c:a pcm_u8 {out}"),
                                        {bytes_of("raw ")}},
                             // Written to a pipe, the sizes stay unknown: 0xFFFFFFFF in WAVE, 0 in AIFF.
                             MendedForm{"ffmpeg_pipe_wave16",
                                        "ffmpeg",
                                        SOUND_FORMAT_RIFF_WAVE,
                                        16,
                                        8000,
                                        ".wav",
                                        ffmpeg("-c:a pcm_s16le -f wav - > {out}"),
                                        {RIFF_UNKNOWN}},
                             MendedForm{"ffmpeg_pipe_wave8",
                                        "ffmpeg",
                                        SOUND_FORMAT_RIFF_WAVE,
                                        8,
                                        11025,
                                        ".wav",
                                        ffmpeg("-c:a pcm_u8 -f wav - > {out}"),
                                        {RIFF_UNKNOWN}},
                             MendedForm{"ffmpeg_pipe_aiff16",
                                        "ffmpeg",
                                        SOUND_FORMAT_AIFF,
                                        16,
                                        22050,
                                        ".aiff",
                                        ffmpeg("-c:a pcm_s16be -f aiff - > {out}"),
                                        {FORM_UNKNOWN}},
                             MendedForm{"ffmpeg_pipe_aiff8",
                                        "ffmpeg",
                                        SOUND_FORMAT_AIFF,
                                        8,
                                        8000,
                                        ".aiff",
                                        ffmpeg("-c:a pcm_s8 -f aiff - > {out}"),
                                        {FORM_UNKNOWN}},
                             MendedForm{"ffmpeg_pipe_sowt16",
                                        "ffmpeg",
                                        SOUND_FORMAT_AIFF,
                                        16,
                                        8000,
                                        ".aiff",
                                        ffmpeg("-c:a pcm_s16le -f aiff - > {out}"),
                                        {FORM_UNKNOWN, bytes_of("sowt")}},
                             MendedForm{"ffmpeg_pipe_raw8",
                                        "ffmpeg",
                                        SOUND_FORMAT_AIFF,
                                        8,
                                        8000,
                                        ".aiff",
                                        ffmpeg("-c:a pcm_u8 -f aiff - > {out}"),
                                        {FORM_UNKNOWN, bytes_of("raw ")}},
                             MendedForm{"sndfile_wavex16",
                                        "sndfile-convert",
                                        SOUND_FORMAT_RIFF_WAVE,
                                        16,
                                        8000,
                                        ".wavex",
                                        "sndfile-convert {in} {out}",
                                        {EXTENSIBLE}},
                             MendedForm{"sndfile_wavex8",
                                        "sndfile-convert",
                                        SOUND_FORMAT_RIFF_WAVE,
                                        8,
                                        8000,
                                        ".wavex",
                                        "sndfile-convert -pcmu8 {in} {out}",
                                        {EXTENSIBLE}},
                             MendedForm{"sndfile_sowt16",
                                        "sndfile-convert",
                                        SOUND_FORMAT_AIFF,
                                        16,
                                        8000,
                                        ".aif",
                                        "sndfile-convert -endian=little {in} {out}",
                                        {bytes_of("sowt")}},
                             MendedForm{"sndfile_twos16",
                                        "sndfile-convert",
                                        SOUND_FORMAT_AIFF,
                                        16,
                                        8000,
                                        ".aif",
                                        "sndfile-convert -endian=big {in} {out}",
                                        {bytes_of("twos")}},
                             MendedForm{"sndfile_raw8",
                                        "sndfile-convert",
                                        SOUND_FORMAT_AIFF,
                                        8,
                                        8000,
                                        ".aif",
                                        "sndfile-convert -pcmu8 {in} {out}",
                                        {bytes_of("raw ")}}),
                         RowName());

// ---------------------------------------------------------------------------
// A run whose output cannot be positioned

// A run of korvel-vocode on a modulator of one container and width, and the
// header its output starts with when streamed (mono 8000 Hz, every size
// unknown), spelled out byte by byte.
struct StreamedRun {
    const char* name;
    int32_t format;
    int8_t bits;
    const char* extension;
    Bytes header;
};

// Where the output goes: a pipe that the test reads (OUTPUT /dev/stdout, as
// in "korvel-vocode ... /dev/stdout | cat > x"), or a FIFO made with mkfifo.
enum StreamSink { SINK_PIPE, SINK_FIFO };

struct StreamCase {
    StreamedRun run;
    StreamSink sink;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.run.name << (c.sink == SINK_PIPE ? "_pipe" : "_fifo"); }

// The bytes that came through the FIFO while korvel-vocode wrote into it. A
// reader waits in its open until a writer comes; should the run end without
// ever opening the FIFO, the test opens it for writing itself to let the
// reader go.
Bytes run_into_fifo(const std::string& args, const std::string& fifo, CliResult* result) {
    EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes got;
    std::atomic<bool> done{false};
    std::thread reader([&] {
        int fd = open(fifo.c_str(), O_RDONLY | O_CLOEXEC);
        uint8_t buffer[4096];
        for (ssize_t n; fd >= 0 && (n = read(fd, buffer, sizeof buffer)) > 0;)
            got.insert(got.end(), buffer, buffer + n);
        if (fd >= 0) close(fd);
        done = true;
    });
    *result = test_run_cli(args);
    while (!done) {
        int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    reader.join();
    return got;
}

// The samples of a file as a tool decodes them, as 16-bit little-endian raw
// bytes; none if the tool fails.
Bytes decoded_by(const std::string& tool, const std::string& path) {
    std::string raw = test_scratch_path("decoded.raw");
    std::string command = tool == "sox"
                              ? "sox -V1 " + q(path) + " -t raw -e signed-integer -b 16 -L " + q(raw)
                              : "ffmpeg -nostdin -v error -y -i " + q(path) + " -f s16le -c:a pcm_s16le " + q(raw);
    if (test_run(command) != 0) return {};
    return test_read_file(raw);
}

class StreamedOutput : public ::testing::TestWithParam<StreamCase> {};

// The streamed run exits 0 without a word; its bytes are the header of a
// stream and then exactly the sample bytes of the same run written to a file
// (no pad byte); sox, ffmpeg and this layer read the same samples from both.
TEST_P(StreamedOutput, ReadsAsTheRunWrittenToAFile) {
    if (!test_tool_available("sox")) GTEST_SKIP() << "sox not installed";
    const StreamedRun& row = GetParam().run;
    std::string modulator = test_scratch_path(std::string("mod") + row.extension);
    std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(modulator, row.format, row.bits, 8000, 1, fixture_voice(4000, row.bits));
    fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(1000, 16, 37));

    std::string reference = test_scratch_path(std::string("reference") + row.extension);
    CliResult to_file = test_run_cli(test_shell_words({modulator, carrier, reference}));
    ASSERT_EQ(to_file.status, 0) << to_file.err;

    CliResult streamed;
    Bytes bytes;
    if (GetParam().sink == SINK_PIPE) {
        streamed = test_run_cli(test_shell_words({modulator, carrier, "/dev/stdout"}));
        bytes.assign(streamed.out.begin(), streamed.out.end());
    } else {
        bytes = run_into_fifo(test_shell_words({modulator, carrier, test_scratch_path("fifo")}),
                              test_scratch_path("fifo"), &streamed);
    }
    EXPECT_EQ(streamed.status, 0);
    EXPECT_EQ(streamed.err, "");

    // The sample count as sox reads it from the completed file.
    int status = 0;
    size_t count = std::stoul(test_run_output("sox --i -s " + q(reference), &status));
    ASSERT_EQ(status, 0);
    ASSERT_GT(count, 0u);
    Bytes completed = test_read_file(reference);
    size_t sample_bytes = count * static_cast<size_t>(row.bits / 8);
    ASSERT_GE(completed.size(), row.header.size() + sample_bytes);
    auto samples_begin = completed.begin() + static_cast<ptrdiff_t>(row.header.size());
    Bytes expected = row.header;
    expected.insert(expected.end(), samples_begin, samples_begin + static_cast<ptrdiff_t>(sample_bytes));
    EXPECT_EQ(bytes, expected);

    std::string copy = test_scratch_path(std::string("streamed") + row.extension);
    test_write_file(copy, bytes);
    for (const char* tool : {"sox", "ffmpeg"}) {
        SCOPED_TRACE(tool);
        if (!test_tool_available(tool)) continue;
        Bytes want = decoded_by(tool, reference);
        ASSERT_EQ(want.size(), 2 * count);
        EXPECT_EQ(decoded_by(tool, copy), want);
    }
    WaveInfo info{};
    EXPECT_EQ(fixture_read_sound(copy, &info), fixture_read_sound(reference));
    EXPECT_EQ(info.format, row.format);
}

const Bytes RIFF_STREAM_HEAD{'R', 'I', 'F',  'F',  0xFF, 0xFF, 0xFF, 0xFF, 'W',  'A',  'V',  'E',  'f',  'm',
                             't', ' ', 0x10, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x40, 0x1F, 0x00, 0x00};
const Bytes AIFF_STREAM_HEAD{'F', 'O', 'R',  'M',  0xFF, 0xFF, 0xFF, 0xFF, 'A',  'I',  'F',  'F',  'C', 'O',
                             'M', 'M', 0x00, 0x00, 0x00, 0x12, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
const Bytes AIFF_STREAM_TAIL{0x40, 0x0B, 0xFA, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'S',  'S',  'N',
                             'D',  0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

const Bytes RIFF_STREAM_DATA{'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0xFF};

const StreamedRun STREAMED_RUNS[] = {
    {"wave16", SOUND_FORMAT_RIFF_WAVE, 16, ".wav",
     cat({RIFF_STREAM_HEAD, {0x80, 0x3E, 0x00, 0x00, 0x02, 0x00, 0x10, 0x00}, RIFF_STREAM_DATA})},
    {"wave8", SOUND_FORMAT_RIFF_WAVE, 8, ".wav",
     cat({RIFF_STREAM_HEAD, {0x40, 0x1F, 0x00, 0x00, 0x01, 0x00, 0x08, 0x00}, RIFF_STREAM_DATA})},
    {"aiff16", SOUND_FORMAT_AIFF, 16, ".aiff", cat({AIFF_STREAM_HEAD, {0x10}, AIFF_STREAM_TAIL})},
    {"aiff8", SOUND_FORMAT_AIFF, 8, ".aiff", cat({AIFF_STREAM_HEAD, {0x08}, AIFF_STREAM_TAIL})},
};

std::vector<StreamCase> streamed_cases() {
    std::vector<StreamCase> cases;
    for (const StreamedRun& run : STREAMED_RUNS)
        for (StreamSink sink : {SINK_PIPE, SINK_FIFO}) cases.push_back({run, sink});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Rows, StreamedOutput, ::testing::ValuesIn(streamed_cases()),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                             std::string sink = info.param.sink == SINK_PIPE ? "_pipe" : "_fifo";
                             return std::string(info.param.run.name) + sink;
                         });

}  // namespace
