// korvel-vocode as a user runs it: options, exit statuses, messages and what
// is left on disk.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "support/unreadable_sound.h"
#include "wave/wave.h"

namespace {

// The line after the refusal of a file that --convert reads.
const std::string CONVERT_HINT =
    "korvel-vocode: --convert reads this file: it decodes other containers, sample widths and channel counts to "
    "16-bit mono, and resamples the carrier to the modulator's rate\n";

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_install_throwing_hook();
        mod = test_scratch_path("mod.wav");
        car = test_scratch_path("car.wav");
        out = test_scratch_path("out.wav");
        fixture_write_sound(mod, 1, 16, 8000, 1, fixture_voice(4000, 16));
        fixture_write_sound(car, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
    }
    std::string files() const { return test_shell_quote(mod) + " " + test_shell_quote(car) + " " + test_shell_quote(out); }
    std::string mod, car, out;
};

TEST_F(CliTest, RefusesBadArgumentsWithoutTouchingFiles) {
    struct Row {
        std::string args;
        std::string expected;  // a part of the one line on standard error
    };
    const Row rows[] = {
        {"--window-ms 0", "--window-ms must be a whole number from 1 to 500"},
        {"--window-ms 501", "--window-ms must be a whole number from 1 to 500"},
        {"--window-ms=abc", "--window-ms must be a whole number from 1 to 500"},
        {"--overlap 51", "--overlap must be a whole number from 0 to 50"},
        {"--overlap -1", "--overlap must be a whole number from 0 to 50"},
        {"--bands 65", "--bands must be a whole number from 1 to 64"},
        {"--bands 1.5", "--bands must be a whole number from 1 to 64"},
        {"--volume 201", "--volume must be a whole number from 0 to 200"},
        {"--volume 99999999999999999999", "--volume must be a whole number from 0 to 200"},
        {"--band-spacing logarithmic", "--band-spacing must be one of linear, log, not 'logarithmic'"},
        {"--band-spacing=", "--band-spacing must be one of linear, log"},
        {"--low-hz -1", "--low-hz must be a number from 0 to 100000"},
        {"--low-hz 1e3", "--low-hz must be a number from 0 to 100000"},
        {"--low-hz 100000.5", "--low-hz must be a number from 0 to 100000"},
        {"--high-hz 0", "--high-hz must be a number from 1 to 100000"},
        {"--high-hz 8k", "--high-hz must be a number from 1 to 100000"},
        {"--low-hz 500 --high-hz 400", "--low-hz must be below --high-hz"},
        {"--low-hz 400 --high-hz 400", "--low-hz must be below --high-hz"},
        {"--band-spacing log --high-hz 90", "--low-hz must be below --high-hz"},  // low's default for log: 100
        {"--band-spacing log --low-hz 0", "--low-hz must be above 0 for logarithmic bands"},
        {"--noise 101", "--noise must be a whole number from 0 to 100"},
        {"--noise 2.5", "--noise must be a whole number from 0 to 100"},
        {"--dry 101", "--dry must be a whole number from 0 to 100"},
        {"--dry -5", "--dry must be a whole number from 0 to 100"},
        {"--formant-shift 24.5", "--formant-shift must be a number from -24 to 24"},
        {"--formant-shift -25", "--formant-shift must be a number from -24 to 24"},
        {"--formant-shift 2,5", "--formant-shift must be a number from -24 to 24"},
        {"--carrier-synth sine", "--carrier-synth must be one of file, saw, square, noise, not 'sine'"},
        {"--pitch 19.9", "--pitch must be 1 to 8 frequencies from 20 to 5000 Hz, separated by commas"},
        {"--pitch 110,5001", "--pitch must be 1 to 8 frequencies from 20 to 5000 Hz"},
        {"--pitch 110,,165", "--pitch must be 1 to 8 frequencies from 20 to 5000 Hz"},
        {"--pitch 100,200,300,400,500,600,700,800,900", "--pitch must be 1 to 8 frequencies from 20 to 5000 Hz"},
        {"--spread 101", "--spread must be a whole number from 0 to 100"},
        {"--spread 2.5", "--spread must be a whole number from 0 to 100"},
        {"--stereo=1", "unknown option --stereo=1"},
        // A built-in carrier and a CARRIER file at once.
        {"--carrier-synth saw", "--carrier-synth takes the place of CARRIER: give MODULATOR and OUTPUT only"},
        {"--loud", "unknown option --loud; usage: korvel-vocode"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        CliResult r = test_run_cli(row.args + " " + files());
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(row.expected), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    const std::string counts[] = {"", test_shell_quote(mod), files() + " extra", "--bands"};
    for (const std::string& args : counts) {
        SCOPED_TRACE(args);
        CliResult r = test_run_cli(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

TEST_F(CliTest, HelpAndVersion) {
    CliResult help = test_run_cli("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: korvel-vocode [--window-ms MS]", 0), 0u);
    CliResult version = test_run_cli("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvel-vocode (Korvel Vocoder) 1.3\n");
}

TEST_F(CliTest, SuccessIsQuiet) {
    CliResult r = test_run_cli(files());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");  // no progress line when standard error is not a terminal
    WaveInfo info{};
    std::vector<int16_t> samples = fixture_read_sound(out, &info);
    // 8000 Hz at 67 ms gives windows of 512 with an overlap of 256.
    EXPECT_EQ(samples.size(), 4096u);
    EXPECT_EQ(info.rate, 8000u);
}

TEST_F(CliTest, OptionsChangeTheOutput) {
    ASSERT_EQ(test_run_cli(files()).status, 0);
    std::vector<uint8_t> defaults = test_read_file(out);
    ASSERT_EQ(test_run_cli("--window-ms=67 --overlap 50 --bands 16 --volume 100 " + files()).status, 0);
    EXPECT_EQ(test_read_file(out), defaults);
    const std::string variants[] = {"--window-ms 20", "--overlap 10", "--bands 3", "--volume 37", "--no-normalize"};
    for (const std::string& v : variants) {
        SCOPED_TRACE(v);
        ASSERT_EQ(test_run_cli(v + " " + files()).status, 0);
        EXPECT_NE(test_read_file(out), defaults);
    }
}

TEST_F(CliTest, EngineErrorsExitOneWithTheMessage) {
    std::string missing = test_scratch_path("missing.wav");
    CliResult r = test_run_cli(test_shell_quote(mod) + " " + test_shell_quote(missing) + " " + test_shell_quote(out));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "fopen " + missing + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(out));

    fixture_write_sound(car, 1, 16, 8000, 2, std::vector<int16_t>(100, 1));
    test_write_file(out, {'k', 'e', 'e', 'p'});
    r = test_run_cli(files());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "carrier must be mono (1 channel)\n" + CONVERT_HINT +
                         "korvel-vocode: --stereo takes this carrier's two channels, each vocoded into its own "
                         "output channel\n");
    // A file that this run never opened is left alone.
    EXPECT_EQ(test_read_file(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

TEST_F(CliTest, ErrorDuringTheRunRemovesTheIncompleteOutput) {
    // A 24-bit modulator opens, the output is created, and the first read fails.
    fixture_write_unreadable_sound(mod);
    CliResult r = test_run_cli(files());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wave_read: only 8-bit and 16-bit audio supported\n" + CONVERT_HINT);
    EXPECT_FALSE(std::filesystem::exists(out));
}

// An input without frames is refused, modulator as carrier, before anything
// is written: an earlier output stays, and none is made.
TEST_F(CliTest, AnInputWithoutFramesIsRefused) {
    const std::string empty = test_scratch_path("empty.wav");
    fixture_write_sound(empty, 1, 16, 8000, 1, {});
    struct Row {
        const char* name;
        std::string modulator, carrier, message;
    };
    const Row rows[] = {
        {"carrier", mod, empty, "carrier must hold at least one sample frame\n"},
        {"modulator", empty, car, "modulator must hold at least one sample frame\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (bool existing : {false, true}) {
            std::filesystem::remove(out);
            if (existing) test_write_file(out, {'k', 'e', 'e', 'p'});
            CliResult r = test_run_cli(test_shell_words({row.modulator, row.carrier, out}));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, row.message);
            EXPECT_EQ(std::filesystem::exists(out), existing);
            if (existing) {
                EXPECT_EQ(test_read_file(out), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
            }
        }
    }
}

TEST_F(CliTest, FullDeviceIsAWriteErrorAndStaysADevice) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    CliResult r = test_run_cli(test_shell_quote(mod) + " " + test_shell_quote(car) + " /dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.rfind("wave_write: write error: No space left on device\n", 0) == 0 ||
                r.err.rfind("wave_close: write error: No space left on device\n", 0) == 0)
        << r.err;
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(CliTest, OutputThatIsAnInputIsRefused) {
    std::vector<uint8_t> before = test_read_file(car);
    CliResult r = test_run_cli(test_shell_quote(mod) + " " + test_shell_quote(car) + " " + test_shell_quote(car));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "wave_create " + car + ": output is the same file as the carrier\n");
    EXPECT_EQ(test_read_file(car), before);
}

}  // namespace
