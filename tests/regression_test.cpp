// SPDX-License-Identifier: MIT
// Files from fuzzing, run through every use the program makes of a file:
// reading it whole with a rewind and a seek to the end, vocoding it as the
// modulator and as the carrier. Each ends as recorded here: cleanly or with
// one of the system's messages, never a crash or a hang.
//
// tests/regression/ holds hostile files the fuzzers produced (truncated
// headers whose sizes read past the end of the file); the seed corpora under
// fuzz/corpus/ must stay valid files, or the fuzzers would start from less.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "run/vocode.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "wave/wave.h"

namespace {

namespace fs = std::filesystem;

// Opens the file, reads every sample in blocks, rewinds, seeks to the end,
// closes; returns what was reported ("" for nothing).
std::string read_through(const std::string& path, int32_t* samples_read = nullptr) {
    WaveFile* file = nullptr;
    int32_t total = 0;
    std::string message = test_reported_message([&] {
        WaveInfo info{};
        file = wave_open(path.c_str(), &info);
        std::vector<int16_t> buffer(64);
        while (uint32_t n = wave_read(file, buffer.data(), 64)) {
            total += static_cast<int32_t>(n);
            ASSERT_LE(total, 1 << 20) << "the reads do not end";
        }
        wave_seek(file, 0);
        wave_seek(file, info.frames);
    });
    if (file) wave_close(file);
    if (samples_read) *samples_read = total;
    return message;
}

// A whole run with windows of 64 advancing by 32; returns what was reported.
std::string vocode_through(const std::string& modulator, const std::string& carrier, const std::string& output) {
    fixture_quiet_hooks();
    return test_reported_message([&] { fixture_vocode(modulator, carrier, output, {64, 32, 8, 1.0, 1}); });
}

std::set<std::string> files_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

class FileUses : public ::testing::Test {
  protected:
    void SetUp() override {
        test_install_throwing_hook();
        modulator = test_scratch_path("voice.wav");
        carrier = test_scratch_path("saw.wav");
        output = test_scratch_path("out");
        fixture_write_sound(modulator, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_voice(300, 16));
        fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(50, 16, 7));
    }
    std::string modulator, carrier, output;
};

TEST_F(FileUses, EveryRegressionFileEndsAsRecorded) {
    struct Row {
        const char* file;
        std::string reading;
        std::string as_modulator;  // "" : the run ends with one window of 64 samples
        std::string as_carrier;
    };
    const std::string no_frames = "carrier must hold at least one sample frame\n";
    const std::string no_modulator_frames = "modulator must hold at least one sample frame\n";
    const Row rows[] = {
        // A data chunk announcing some 1.3 GB that holds nothing: silence.
        {"riff_data_past_end.wav", "", "", ""},
        // The data size reads past the end as 0xFFFFFFFF, a length of -1.
        {"riff_negative_length.wav", "wave_seek: attempting to position out of file\n", "", no_frames},
        // 14352 bits per sample: a length of 0, and a width that wraps to 16.
        {"riff_wide_bits_wrap.wav", "", no_modulator_frames, no_frames},
        {"riff_zero_bits.wav", "riff_open: bad format: bits per sample must be positive\n",
         "riff_open: bad format: bits per sample must be positive\n",
         "riff_open: bad format: bits per sample must be positive\n"},
        // A common chunk of size 0 whose fields run past the end of the file.
        {"aiff_infinite_rate.aiff", "aiff_open: bad format: sample rate out of range\n",
         "aiff_open: bad format: sample rate out of range\n", "aiff_open: bad format: sample rate out of range\n"},
        {"aiff_data_offset_past_end.aiff", "aiff_open: bad format: sound data offset out of range\n",
         "aiff_open: bad format: sound data offset out of range\n",
         "aiff_open: bad format: sound data offset out of range\n"},
    };
    const fs::path folder = fs::path(KORVEL_SOURCE_DIR) / "tests" / "regression";
    std::set<std::string> listed;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        listed.insert(row.file);
        const std::string path = (folder / row.file).string();
        const std::vector<uint8_t> before = test_read_file(path);
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(read_through(path), row.reading);
        EXPECT_EQ(vocode_through(path, carrier, output), row.as_modulator);
        if (row.as_modulator.empty()) {
            EXPECT_EQ(fixture_read_sound(output).size(), 64u);
        }
        EXPECT_EQ(vocode_through(modulator, path, output), row.as_carrier);
        EXPECT_EQ(test_read_file(path), before);
    }
    // A file added to the folder needs its row.
    EXPECT_EQ(files_in(folder), listed);
}

TEST_F(FileUses, EverySeedIsAValidFileThatVocodes) {
    for (const char* target : {"wave_open", "vocode"}) {
        const fs::path folder = fs::path(KORVEL_SOURCE_DIR) / "fuzz" / "corpus" / target;
        for (const std::string& name : files_in(folder)) {
            SCOPED_TRACE(std::string(target) + "/" + name);
            const std::string path = (folder / name).string();
            WaveInfo info{};
            std::vector<int16_t> samples;
            ASSERT_EQ(test_reported_message([&] { samples = fixture_read_sound(path, &info); }), "");
            EXPECT_GT(info.frames, 0);
            EXPECT_EQ(samples.size(), static_cast<size_t>(info.frames) * info.channels);
            // Every announced sample is in the file: the seeds are whole.
            const uintmax_t sample_bytes =
                static_cast<uintmax_t>(info.frames) * info.channels * (info.bits == 8 ? 1 : 2);
            EXPECT_LE(sample_bytes, fs::file_size(path));
            EXPECT_EQ(read_through(path), "");
            std::string expected = info.channels == 1 ? "" : "modulator must be mono (1 channel)\n";
            EXPECT_EQ(vocode_through(path, carrier, output), expected);
        }
    }
}

}  // namespace
