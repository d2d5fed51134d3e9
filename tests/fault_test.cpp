// SPDX-License-Identifier: MIT
// Bad files and failing devices: whatever the bytes or the device do, a run
// ends in one of the system's messages, holds nothing afterwards, and loses
// nothing — no input changed, no incomplete output left behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "run/vocode.h"
#include "support/byte_stream.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "base/error.h"
#include "wave/wave.h"

namespace {

using Samples = std::vector<int16_t>;

bool starts_with(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

// ---------------------------------------------------------------------------
// Small valid files of every variant, written out by hand.

struct SoundBytes {
    const char* name;
    Bytes bytes;
    size_t data_start;  // byte offset of the first sample
    int32_t format;
    int8_t bits;
    uint32_t rate;
    Samples samples;
};

// 8-bit WAVE samples are unsigned around 128; every other coding is two's complement.
Bytes riff8_data(const Samples& s) {
    Bytes out;
    for (int16_t v : s) out.push_back(static_cast<uint8_t>(v + 128));
    return out;
}
Bytes aiff8_data(const Samples& s) {
    Bytes out;
    for (int16_t v : s) out.push_back(static_cast<uint8_t>(v));
    return out;
}
Bytes le16_data(const Samples& s) {
    Bytes out;
    for (int16_t v : s) out = cat({out, le16(static_cast<uint16_t>(v))});
    return out;
}
Bytes be16_data(const Samples& s) {
    Bytes out;
    for (int16_t v : s) out = cat({out, be16(static_cast<uint16_t>(v))});
    return out;
}

const Bytes RATE_8000 = {0x40, 0x0B, 0xFA, 0, 0, 0, 0, 0, 0, 0};
const Bytes RATE_22050 = {0x40, 0x0D, 0xAC, 0x44, 0, 0, 0, 0, 0, 0};
const Bytes RATE_48000 = {0x40, 0x0E, 0xBB, 0x80, 0, 0, 0, 0, 0, 0};

std::vector<SoundBytes> valid_files() {
    const Samples s8 = {-128, -1, 0, 1, 127, 55, -77, 12, 100, -100, 3, -3};
    const Samples s16 = {-32768, -1, 0, 1, 32767, 4660, -257, 1000, -20000};
    const Samples odd7 = {5, -5, 300, -300, 32000, -32000, 7};
    std::vector<SoundBytes> files;

    files.push_back({"riff8",
                     cat({text("RIFF"), le32(4 + 24 + 8 + 12), text("WAVE"), text("fmt "), le32(16), le16(1), le16(1),
                          le32(8000), le32(8000), le16(1), le16(8), text("data"), le32(12), riff8_data(s8)}),
                     44, SOUND_FORMAT_RIFF_WAVE, 8, 8000, s8});

    // An 18-byte format chunk, a LIST chunk holding an odd-sized entry, an
    // odd-sized chunk with its pad byte, and a chunk after the samples.
    Bytes list = cat({text("LIST"), le32(4 + 8 + 5 + 1), text("INFO"), text("ISFT"), le32(5), text("korv"), {0, 0}});
    Bytes junk = cat({text("junk"), le32(3), text("abc"), {0}});
    Bytes riff16_head = cat({text("fmt "), le32(18), le16(1), le16(1), le32(22050), le32(44100), le16(2), le16(16),
                             le16(0), list, junk, text("data"), le32(18)});
    Bytes riff16_tail = cat({text("id3 "), le32(3), {1, 2, 3, 0}});
    files.push_back({"riff16_chunks",
                     cat({text("RIFF"), le32(static_cast<uint32_t>(4 + riff16_head.size() + 18 + riff16_tail.size())),
                          text("WAVE"), riff16_head, le16_data(s16), riff16_tail}),
                     12 + riff16_head.size(), SOUND_FORMAT_RIFF_WAVE, 16, 22050, s16});

    // An odd number of 8-bit samples: the data chunk is padded, another chunk follows.
    files.push_back({"riff8_odd",
                     cat({text("RIFF"),
                          le32(4 + 24 + 8 + 8 + 12),
                          text("WAVE"),
                          text("fmt "),
                          le32(16),
                          le16(1),
                          le16(1),
                          le32(8000),
                          le32(8000),
                          le16(1),
                          le16(8),
                          text("data"),
                          le32(7),
                          riff8_data({1, 2, 3, -4, -5, 127, -128}),
                          {0},
                          text("cue "),
                          le32(4),
                          le32(0)}),
                     44, SOUND_FORMAT_RIFF_WAVE, 8, 8000, Samples{1, 2, 3, -4, -5, 127, -128}});

    files.push_back({"aiff8",
                     cat({text("FORM"), be32(46 + 12), text("AIFF"), text("COMM"), be32(18), be16(1), be32(12), be16(8),
                          RATE_8000, text("SSND"), be32(8 + 12), be32(0), be32(0), aiff8_data(s8)}),
                     54, SOUND_FORMAT_AIFF, 8, 8000, s8});

    // An odd number of 16-bit samples ends in a pad byte.
    files.push_back({"aiff16_odd",
                     cat({text("FORM"),
                          be32(46 + 14),
                          text("AIFF"),
                          text("COMM"),
                          be32(18),
                          be16(1),
                          be32(7),
                          be16(16),
                          RATE_22050,
                          text("SSND"),
                          be32(8 + 14),
                          be32(0),
                          be32(0),
                          be16_data(odd7),
                          {0}}),
                     54, SOUND_FORMAT_AIFF, 16, 22050, odd7});

    // AIFF-C "NONE" with a version chunk and a compression name.
    Bytes aifc_comm = cat({text("COMM"),
                           be32(22 + 16),
                           be16(1),
                           be32(6),
                           be16(16),
                           RATE_48000,
                           text("NONE"),
                           {15},
                           text("not compressed"),
                           {0}});
    Bytes aifc_head =
        cat({text("FVER"), be32(4), be32(0xA2805140), aifc_comm, text("SSND"), be32(8 + 12), be32(0), be32(0)});
    Samples s6(s16.begin(), s16.begin() + 6);
    files.push_back({"aifc_none",
                     cat({text("FORM"), be32(static_cast<uint32_t>(4 + aifc_head.size() + 12)), text("AIFC"), aifc_head,
                          be16_data(s6)}),
                     12 + aifc_head.size(), SOUND_FORMAT_AIFF, 16, 48000, s6});

    // The sound data before the common chunk, with a data offset of 4, and an
    // odd-sized chunk between them.
    Samples s9(s8.begin(), s8.begin() + 9);
    Bytes ssnd = cat({text("SSND"), be32(8 + 4 + 9), be32(4), be32(0), text("skip"), aiff8_data(s9), {0}});
    Bytes rest =
        cat({text("ANNO"), be32(5), text("korvl"), {0}, text("COMM"), be32(18), be16(1), be32(9), be16(8), RATE_8000});
    files.push_back(
        {"aiff_sound_first",
         cat({text("FORM"), be32(static_cast<uint32_t>(4 + ssnd.size() + rest.size())), text("AIFF"), ssnd, rest}),
         12 + 20, SOUND_FORMAT_AIFF, 8, 8000, s9});
    return files;
}

// Cutting a valid file at every byte: each prefix either opens and reads
// (the samples it still holds, zeros after them, and soon nothing) or is
// refused with a message of the file layer. Nothing stays open.
TEST(Truncation, EveryPrefixOpensAndReadsOrIsRefused) {
    const std::string refusals[] = {
        "riff_open: bad format: ", "aiff_open: bad format: ", "wave_read: only 8-bit and 16-bit audio supported\n"};
    const size_t descriptors = test_open_descriptors();
    for (const SoundBytes& file : valid_files()) {
        const std::string path = test_scratch_path(file.name);
        const size_t bytes_per_sample = file.bits == 8 ? 1 : 2;
        size_t opened = 0;
        for (size_t cut = 0; cut <= file.bytes.size(); ++cut) {
            SCOPED_TRACE(std::string(file.name) + " cut at " + std::to_string(cut));
            test_write_file(path, Bytes(file.bytes.begin(), file.bytes.begin() + static_cast<long>(cut)));
            const size_t held =
                cut > file.data_start ? std::min(file.samples.size(), (cut - file.data_start) / bytes_per_sample) : 0;
            constexpr uint32_t block = 4;
            WaveInfo info{};
            Samples got;
            WaveFile* handle = nullptr;
            std::string message = test_reported_message([&] {
                handle = wave_open(path.c_str(), &info);
                Samples buffer(block);
                while (uint32_t n = wave_read(handle, buffer.data(), block)) {
                    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
                    ASSERT_LE(got.size(), held + block) << "the reads do not end";
                }
            });
            if (handle) wave_close(handle);

            if (cut == file.bytes.size()) {
                EXPECT_EQ(message, "");
                EXPECT_EQ(info.format, file.format);
                EXPECT_EQ(info.bits, file.bits);
                EXPECT_EQ(info.rate, file.rate);
                EXPECT_EQ(info.channels, 1);
                EXPECT_EQ(got, file.samples);
            } else if (!message.empty()) {
                bool known = message == "wave_open " + path + ": unknown format\n";
                for (const std::string& prefix : refusals) known = known || starts_with(message, prefix);
                EXPECT_TRUE(known) << message;
            }
            if (message.empty()) {
                ++opened;
                // Whatever the cut left of the header, the samples still there are read.
                if (static_cast<uint32_t>(info.frames) >= held) {
                    EXPECT_GE(got.size(), held);
                }
                for (size_t i = 0; i < got.size(); ++i) {
                    int16_t expected = i < held ? file.samples[i] : 0;
                    if (got[i] != expected) {
                        ADD_FAILURE() << "sample " << i << " is " << got[i] << ", expected " << expected;
                        break;
                    }
                }
            }
        }
        // Not only the whole file opens: some cut ones do too.
        EXPECT_GT(opened, 1u) << file.name;
    }
    EXPECT_EQ(test_open_descriptors(), descriptors);
}

// ---------------------------------------------------------------------------
// The engine on files that announce more samples than they hold.

TEST(AnnouncedLength, ARunEndsWhereTheSamplesEnd) {
    test_install_throwing_hook();
    fixture_quiet_hooks();
    const Samples voice = fixture_voice(100, 16);
    std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(50, 16, 7));

    auto run = [&](const std::string& modulator, const std::string& output) {
        fixture_vocode(modulator, carrier, output, {64, 32, 4, 1.0, 1});
    };

    struct Row {
        const char* name;
        int32_t format;
        size_t size_offset;  // the size field that announces the samples
        Bytes announced;
    };
    const Row rows[] = {
        {"riff 2^30 - 1 samples", SOUND_FORMAT_RIFF_WAVE, 40, le32(0x7FFFFFFE)},
        {"riff negative length", SOUND_FORMAT_RIFF_WAVE, 40, le32(0xFFFFFFFE)},
        {"aiff 2^31 - 1 frames", SOUND_FORMAT_AIFF, 22, be32(0x7FFFFFFF)},
        {"aiff negative length", SOUND_FORMAT_AIFF, 22, be32(0xFFFFFFFF)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string honest = test_scratch_path("honest");
        std::string boastful = test_scratch_path("boastful");
        fixture_write_sound(honest, row.format, 16, 8000, 1, voice);
        Bytes bytes = test_read_file(honest);
        std::copy(row.announced.begin(), row.announced.end(), bytes.begin() + static_cast<long>(row.size_offset));
        test_write_file(boastful, bytes);

        std::string expected_output = test_scratch_path("expected.out");
        std::string output = test_scratch_path("boastful.out");
        ASSERT_EQ(test_reported_message([&] { run(honest, expected_output); }), "");
        ASSERT_EQ(test_reported_message([&] { run(boastful, output); }), "");
        EXPECT_EQ(test_read_file(output), test_read_file(expected_output));
        EXPECT_EQ(fixture_read_sound(output).size(), 128u);  // 100 frames in windows of 64 advancing by 32
    }
}

// ---------------------------------------------------------------------------
// The command line against devices and limits.

// The write error surfaces while writing when the samples outgrow the
// stream's buffer, and only when the file is completed when they do not:
// either way exit status 1, and the device stays a device.
TEST(FullDevice, TheWriteErrorIsReportedWhereverItSurfaces) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    test_install_throwing_hook();
    std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(300, 16, 9));
    struct Row {
        const char* name;
        int32_t format;
        uint32_t frames;
        std::string message;
    };
    const Row rows[] = {
        {"wave, buffered", SOUND_FORMAT_RIFF_WAVE, 100, "wave_close: write error: No space left on device\n"},
        {"aiff, buffered", SOUND_FORMAT_AIFF, 100, "wave_close: write error: No space left on device\n"},
        {"wave, streamed", SOUND_FORMAT_RIFF_WAVE, 20000, "wave_write: write error: No space left on device\n"},
        {"aiff, streamed", SOUND_FORMAT_AIFF, 20000, "wave_write: write error: No space left on device\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string modulator = test_scratch_path("mod");
        fixture_write_sound(modulator, row.format, 16, 8000, 1, fixture_voice(row.frames, 16));
        CliResult r = test_run_cli(test_shell_words({modulator, carrier, "/dev/full"}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, row.message);
        struct stat st;
        ASSERT_EQ(stat("/dev/full", &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
}

// Closing a written file whose header cannot be completed reports once (the
// stream and the handle are gone by then, so nothing is left to close again).
std::vector<std::string> recorded_reports;

TEST(FullDevice, AnIncompleteHeaderIsReportedOnceByTheClose) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    const size_t descriptors = test_open_descriptors();
    error_display_hook = [](const char* message) {
        recorded_reports.push_back(message);
        throw ReportedError(message);
    };
    for (int32_t format : {SOUND_FORMAT_RIFF_WAVE, SOUND_FORMAT_AIFF}) {
        SCOPED_TRACE(format);
        recorded_reports.clear();
        WaveInfo info{};
        info.format = format;
        info.rate = 8000;
        info.bits = 16;
        info.channels = 1;
        WaveFile* file = wave_create("/dev/full", &info);
        ASSERT_NE(file, nullptr);
        std::vector<int16_t> samples(10, 1000);
        wave_write(file, samples.data(), static_cast<uint32_t>(samples.size()));
        EXPECT_THROW(wave_close(file), ReportedError);
        EXPECT_EQ(recorded_reports, std::vector<std::string>{"wave_close: write error: No space left on device\n"});
        EXPECT_EQ(test_open_descriptors(), descriptors);
    }
    test_install_throwing_hook();
}

// A write that fails after several windows went out (the file-size limit is
// reached): the message, exit status 1, no partial output, inputs unchanged.
// Through a symbolic link the file written is the link's target: that is the
// file removed, the link is the user's and stays.
TEST(MidRunError, LeavesNoPartialOutput) {
    test_install_throwing_hook();
    std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(300, 16, 9));
    std::filesystem::create_directories(test_scratch_path("elsewhere"));
    struct Row {
        const char* name;
        int32_t format;
        bool through_link;
    };
    for (const Row& row : {Row{"wave", SOUND_FORMAT_RIFF_WAVE, false}, Row{"aiff", SOUND_FORMAT_AIFF, false},
                           Row{"wave through a link", SOUND_FORMAT_RIFF_WAVE, true}}) {
        SCOPED_TRACE(row.name);
        std::string modulator = test_scratch_path("mod");
        std::string output = test_scratch_path("out");
        std::string written = row.through_link ? test_scratch_path("elsewhere/target") : output;
        std::filesystem::remove(output);
        if (row.through_link) {
            ASSERT_EQ(symlink("elsewhere/target", output.c_str()), 0);
        }
        fixture_write_sound(modulator, row.format, 16, 8000, 1, fixture_voice(40000, 16));
        const Bytes mod_bytes = test_read_file(modulator);
        const Bytes car_bytes = test_read_file(carrier);
        // 32 blocks of 512 bytes: the 80 KB output stops after a few dozen windows.
        CliResult r = test_run_cli(test_shell_words({modulator, carrier, output}), "trap '' XFSZ; ulimit -f 32; ");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "wave_write: write error: File too large\n");
        EXPECT_FALSE(std::filesystem::exists(written));
        EXPECT_EQ(std::filesystem::is_symlink(output), row.through_link);
        EXPECT_EQ(test_read_file(modulator), mod_bytes);
        EXPECT_EQ(test_read_file(carrier), car_bytes);
    }
}

// The same failure inside the library: the report comes out of vocode_run
// with every file and buffer already let go of (completing the output's
// header fails too, and is not reported a second time), and the next run
// works as if nothing had happened.
TEST(MidRunError, TheRunReleasesEverythingOnAReport) {
    test_install_throwing_hook();
    fixture_quiet_hooks();
    std::string modulator = test_scratch_path("mod.wav");
    std::string carrier = test_scratch_path("car.wav");
    std::string output = test_scratch_path("out.wav");
    fixture_write_sound(modulator, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_voice(40000, 16));
    fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(300, 16, 9));
    auto run = [&] { fixture_vocode(modulator, carrier, output, {256, 128, 8, 1.0, 1}); };

    const size_t descriptors = test_open_descriptors();
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = 16384;
    auto old_handler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::string message = test_reported_message(run);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old_handler);
    EXPECT_EQ(message, "wave_write: write error: File too large\n");
    EXPECT_EQ(test_open_descriptors(), descriptors);
    EXPECT_EQ(test_reported_message(vocode_release), "");

    EXPECT_EQ(test_reported_message(run), "");
    EXPECT_EQ(fixture_read_sound(output).size(), 40064u);
    EXPECT_EQ(test_open_descriptors(), descriptors);
}

// ---------------------------------------------------------------------------
// The longest paths the window accepts, in every message that carries one.

// A path of exactly 255 characters under the scratch folder; its folders exist.
std::string path_of_255(const std::string& tail) {
    std::string path = test_scratch_dir();
    std::string name = tail;
    size_t room = 255 - path.size() - 1 - name.size();
    if (room == 1) {
        name = "x" + name;
        room = 0;
    }
    while (room > 0) {
        size_t part = std::min<size_t>(room, 100);
        if (room - part == 1) --part;  // a folder of its own needs a name and a "/"
        path += "/" + std::string(part - 1, 'd');
        std::filesystem::create_directories(path);
        room -= part;
    }
    path += "/" + name;
    EXPECT_EQ(path.size(), 255u);
    return path;
}

TEST(LongPaths, EveryMessageWithAPathFitsItsBuffer) {
    test_install_throwing_hook();
    std::string modulator = path_of_255("mod.wav");
    std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(modulator, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_voice(100, 16));
    fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(100, 16, 9));
    std::string missing = path_of_255("missing.wav");
    std::string text_file = path_of_255("notes.txt");
    test_write_file(text_file, text("not a sound file\n"));
    std::string no_folder = path_of_255("none/out.wav");
    std::string link = path_of_255("link.wav");
    ASSERT_EQ(::link(carrier.c_str(), link.c_str()), 0);

    auto open_run = [](const std::string& mod, const std::string& car, const std::string& out) {
        std::string message = test_reported_message([&] {
            vocode_params.modulator_path = mod.c_str();
            vocode_params.carrier_path = car.c_str();
            vocode_params.output_path = out.c_str();
            vocode_open_files();
        });
        vocode_release();
        return message;
    };
    WaveInfo info{8000, 16, 1, 0, 2};
    struct Row {
        const char* name;
        std::string got;
        std::string message;
    };
    const Row rows[] = {
        {"missing input", open_run(modulator, missing, test_scratch_path("o.wav")),
         "fopen " + missing + ": No such file or directory"},
        {"unknown format", open_run(text_file, carrier, test_scratch_path("o.wav")),
         "wave_open " + text_file + ": unknown format"},
        {"output folder missing", open_run(modulator, carrier, no_folder),
         "fopen " + no_folder + ": No such file or directory"},
        {"output is the modulator", open_run(modulator, carrier, modulator),
         "wave_create " + modulator + ": output is the same file as the modulator"},
        {"output is the carrier", open_run(modulator, carrier, link),
         "wave_create " + link + ": output is the same file as the carrier"},
        {"unknown output format", test_reported_message([&] { wave_create(missing.c_str(), &info); }),
         "wave_create " + missing + ": unknown format"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.got, test_as_reported(row.message));
        EXPECT_LE(row.got.size(), 255u);
    }
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The command line shows the same text.
    CliResult r = test_run_cli(test_shell_words({modulator, missing, test_scratch_path("o.wav")}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, test_as_reported("fopen " + missing + ": No such file or directory"));
}

// ---------------------------------------------------------------------------
// The same-file guard on the command line: the input stays, byte for byte,
// whichever name reaches it (the error path removes only what the run made).

TEST(SameFile, TheCommandLineRefusesEveryNameOfAnInput) {
    test_install_throwing_hook();
    std::string modulator = test_scratch_path("mod.wav");
    std::string carrier = test_scratch_path("car.wav");
    fixture_write_sound(modulator, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_voice(500, 16));
    fixture_write_sound(carrier, SOUND_FORMAT_AIFF, 8, 8000, 1, fixture_saw(200, 8, 9));
    const Bytes mod_bytes = test_read_file(modulator);
    const Bytes car_bytes = test_read_file(carrier);
    std::string hard = test_scratch_path("hard.aiff");
    std::string soft = test_scratch_path("soft.wav");
    ASSERT_EQ(link(carrier.c_str(), hard.c_str()), 0);
    ASSERT_EQ(symlink("mod.wav", soft.c_str()), 0);
    struct Row {
        std::string output;
        const char* which;
    };
    for (const Row& row : {Row{modulator, "modulator"}, Row{hard, "carrier"}, Row{soft, "modulator"}}) {
        SCOPED_TRACE(row.output);
        CliResult r = test_run_cli(test_shell_words({modulator, carrier, row.output}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "wave_create " + row.output + ": output is the same file as the " + row.which + "\n");
        EXPECT_EQ(test_read_file(modulator), mod_bytes);
        EXPECT_EQ(test_read_file(carrier), car_bytes);
        EXPECT_TRUE(std::filesystem::exists(row.output));
    }
}

}  // namespace
