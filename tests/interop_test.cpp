// Against tools written elsewhere: sox and ffmpeg read the files this layer
// writes and give back the same samples, and this layer reads the WAVE, AIFF
// and AIFF-C files that they write with the same samples.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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
        samples.resize(static_cast<size_t>(info->length));
        uint32_t n = wave_read(file, samples.data(), static_cast<uint32_t>(samples.size()));
        samples.resize(n);
        wave_close(file);
    });
    EXPECT_EQ(message, "");
    return samples;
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
    {"wave8", WAVE_FORMAT_RIFF, 8, ".wav"},
    {"wave16", WAVE_FORMAT_RIFF, 16, ".wav"},
    {"aiff8", WAVE_FORMAT_AIFF, 8, ".aiff"},
    {"aiff16", WAVE_FORMAT_AIFF, 16, ".aiff"},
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
        {"wave16", 16, 1, 8000, "-e signed-integer -b 16", ".wav", WAVE_FORMAT_RIFF},
        {"wave8", 8, 1, 8000, "-e unsigned-integer -b 8", ".wav", WAVE_FORMAT_RIFF},
        {"wave16_stereo", 16, 2, 44100, "-e signed-integer -b 16", ".wav", WAVE_FORMAT_RIFF},
        {"aiff16", 16, 1, 22050, "-e signed-integer -b 16", ".aiff", WAVE_FORMAT_AIFF},
        {"aiff8", 8, 1, 11025, "-e signed-integer -b 8", ".aiff", WAVE_FORMAT_AIFF},
        {"aifc16", 16, 1, 48000, "-t aifc -e signed-integer -b 16", ".aifc", WAVE_FORMAT_AIFF},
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

        WaveInfo info{};
        Samples got = read_with_layer(path, &info);
        EXPECT_EQ(info.format, row.format);
        EXPECT_EQ(info.rate, row.rate);
        EXPECT_EQ(info.bits, row.bits);
        EXPECT_EQ(info.channels, row.channels);
        EXPECT_EQ(got, samples);
    }
}

TEST(Interop, WeReadWhatFfmpegWrites) {
    if (!test_tool_available("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const ToolFile rows[] = {
        {"wave16", 16, 1, 8000, "-c:a pcm_s16le", ".wav", WAVE_FORMAT_RIFF},
        {"wave8", 8, 1, 16000, "-c:a pcm_u8", ".wav", WAVE_FORMAT_RIFF},
        {"aiff16", 16, 1, 44100, "-c:a pcm_s16be", ".aiff", WAVE_FORMAT_AIFF},
        {"aiff8", 8, 1, 8000, "-c:a pcm_s8", ".aiff", WAVE_FORMAT_AIFF},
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
        if (row.format == WAVE_FORMAT_RIFF) {
            // ffmpeg puts a LIST chunk between the format and data chunks.
            std::string content(bytes.begin(), bytes.end());
            EXPECT_NE(content.find("LIST"), std::string::npos);
        }

        WaveInfo info{};
        Samples got = read_with_layer(path, &info);
        EXPECT_EQ(info.format, row.format);
        EXPECT_EQ(info.rate, row.rate);
        EXPECT_EQ(info.bits, row.bits);
        EXPECT_EQ(info.channels, 1);
        EXPECT_EQ(got, samples);
    }
}

}  // namespace
