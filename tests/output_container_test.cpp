// SPDX-License-Identifier: MIT
// The output's container as its name says, through korvel-vocode, read back
// by sox and ffmpeg: the same samples as the WAVE output of the same run.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string q(const std::string& s) { return test_shell_quote(s); }

// What a tool says of a file, its last line break dropped.
std::string tool_says(const std::string& command) {
    std::string text = test_run_output(command + " 2>/dev/null");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// The samples as 16-bit native values (an 8-bit file's in the high byte).
std::vector<uint8_t> sox_samples(const std::string& path) {
    test_run("sox -V1 " + q(path) + " -t raw -e signed -b 16 -L " + q(path + ".sox.raw"));
    return test_read_file(path + ".sox.raw");
}
// Decoded at `rate` where given (Opus decodes at 48000 Hz whatever its rate).
std::vector<uint8_t> ffmpeg_samples(const std::string& path, const std::string& rate = "") {
    test_run("ffmpeg -v error -y -i " + q(path) + (rate.empty() ? "" : " -ar " + rate) +
             " -f s16le -acodec pcm_s16le " + q(path + ".ffmpeg.raw"));
    return test_read_file(path + ".ffmpeg.raw");
}

class OutputContainer : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"sox", "ffmpeg", "ffprobe"})
            if (!test_tool_available(tool)) GTEST_SKIP() << tool << " not installed";
        dir = test_scratch_dir();
        fixture_write_sound(dir + "/mod16.wav", FIXTURE_WAVE, 16, 8000, 1, fixture_voice(3000, 16));
        fixture_write_sound(dir + "/mod8.wav", FIXTURE_WAVE, 8, 8000, 1, fixture_voice(3000, 8));
        fixture_write_sound(dir + "/mod16.aiff", FIXTURE_AIFF, 16, 8000, 1, fixture_voice(3000, 16));
        fixture_write_sound(dir + "/mod48k.wav", FIXTURE_WAVE, 16, 48000, 1, fixture_voice(9000, 16));
        for (int rate : {8000, 44100, 48000})
            fixture_write_sound(dir + "/car" + std::to_string(rate) + ".wav", FIXTURE_WAVE, 16,
                                static_cast<uint32_t>(rate), 1, fixture_saw(1000, 16, 37));
    }
    // A run with quiet volume (no clip note) into `output`, the carrier at the modulator's rate.
    CliResult vocode(const std::string& modulator, const std::string& output, int rate = 8000) {
        const std::string carrier = dir + "/car" + std::to_string(rate) + ".wav";
        return test_run_cli("--volume 50 " + test_shell_words({dir + "/" + modulator, carrier, output}));
    }
    std::string dir;
};

TEST_F(OutputContainer, TheExtensionChoosesItAndTheSamplesStay) {
    struct Row {
        const char* name;
        const char* modulator;
        const char* output;
        const char* sox_type;     // soxi -t
        const char* ffmpeg_name;  // ffprobe's format_name
        const char* bits;         // soxi -b
    };
    const Row rows[] = {
        {"flac", "mod16.wav", "out.flac", "flac", "flac", "16"},
        {"flac_after_8_bit", "mod8.wav", "out.flac", "flac", "flac", "8"},
        {"aiff", "mod16.wav", "out.aiff", "aiff", "aiff", "16"},
        {"aif_in_capitals", "mod16.wav", "OUT.AIF", "aiff", "aiff", "16"},
        {"aifc", "mod16.wav", "out.aifc", "aiff", "aiff", "16"},
        {"wav_after_aiff", "mod16.aiff", "out.wav", "wav", "wav", "16"},
        {"wav_after_8_bit", "mod8.wav", "out.Wav", "wav", "wav", "8"},
        // Another extension, or none: the modulator's container, as always.
        {"none_after_aiff", "mod16.aiff", "out", "aiff", "aiff", "16"},
        {"none_after_wav", "mod16.wav", "out", "wav", "wav", "16"},
        {"other_after_aiff", "mod16.aiff", "out.snd", "aiff", "aiff", "16"},
        {"dot_file_after_aiff", "mod16.aiff", ".flac", "aiff", "aiff", "16"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reference = dir + "/reference.wav", output = dir + "/" + row.output;
        fs::remove(output);
        ASSERT_EQ(vocode(row.modulator, reference).status, 0);
        CliResult r = vocode(row.modulator, output);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(tool_says("soxi -t " + q(output)), row.sox_type);
        EXPECT_EQ(tool_says("ffprobe -v error -show_entries format=format_name -of default=nw=1:nk=1 " + q(output)),
                  row.ffmpeg_name);
        EXPECT_EQ(tool_says("soxi -b " + q(output)), row.bits);
        EXPECT_EQ(tool_says("soxi -r " + q(output)), "8000");
        const std::vector<uint8_t> expected = sox_samples(reference);
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(sox_samples(output), expected);
        EXPECT_EQ(ffmpeg_samples(output), expected);
    }
}

// Ogg Vorbis, Opus and MP3 are written where libsndfile writes them, at their
// right length; what libsndfile cannot write at the modulator's rate (Opus at
// 8000 Hz is fine, at 44100 Hz not) is refused before the output is touched.
// ffmpeg's Vorbis decoder leaves out the first 256 samples of any stream (of
// its own encoder's too): there ffprobe's count of the stream and sox tell the
// length.
TEST_F(OutputContainer, LossyContainersAreWrittenOrRefusedBeforeWriting) {
    struct Row {
        const char* name;
        const char* modulator;
        int rate;
        const char* output;
        const char* codec;  // ffprobe's codec_name
    };
    const Row rows[] = {
        {"ogg", "mod16.wav", 8000, "out.ogg", "vorbis"},
        {"opus_at_48000", "mod48k.wav", 48000, "out.opus", "opus"},
        {"opus_at_8000", "mod16.wav", 8000, "out8k.opus", "opus"},
        {"mp3", "mod16.wav", 8000, "out.mp3", "mp3"},
        {"mp3_after_8_bit", "mod8.wav", 8000, "out.MP3", "mp3"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string reference = dir + "/reference.wav", output = dir + "/" + row.output;
        ASSERT_EQ(vocode(row.modulator, reference, row.rate).status, 0);
        CliResult r = vocode(row.modulator, output, row.rate);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const std::string stream = "ffprobe -v error -of default=nw=1:nk=1 -show_entries stream=";
        EXPECT_EQ(tool_says(stream + "codec_name " + q(output)), row.codec);
        const size_t length = sox_samples(reference).size();
        if (std::string(row.codec) == "vorbis") {
            EXPECT_EQ(tool_says(stream + "duration_ts " + q(output)), std::to_string(length / 2));
            EXPECT_EQ(sox_samples(output).size(), length);
        } else {
            EXPECT_EQ(ffmpeg_samples(output, std::to_string(row.rate)).size(), length);
        }
    }

    fixture_write_sound(dir + "/mod44k.wav", FIXTURE_WAVE, 16, 44100, 1, fixture_voice(9000, 16));
    const std::string refused = dir + "/refused.opus";
    test_write_file(refused, {'o', 'l', 'd'});
    CliResult r = vocode("mod44k.wav", refused, 44100);
    EXPECT_EQ(r.status, 1);
    // The message, whatever libsndfile's reason at its end, as its buffer holds it.
    const size_t reason = r.err.rfind(": ");
    ASSERT_NE(reason, std::string::npos) << r.err;
    EXPECT_EQ(r.err, test_as_reported("wave_create " + refused + ": libsndfile cannot write Ogg Opus at 44100 Hz" +
                                      r.err.substr(reason, r.err.size() - 1 - reason)));
    EXPECT_EQ(test_read_file(refused), (std::vector<uint8_t>{'o', 'l', 'd'}));
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename().string().find(".korvel-"), std::string::npos) << entry.path();
}

}  // namespace
