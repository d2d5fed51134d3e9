// A run replaces its output only once it has finished: what an error, a cancel
// or (on the command line) a signal leaves on disk, through every kind of
// output name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "run/run.h"
#include "run/temporary.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "support/unreadable_sound.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

const Bytes old_bytes = {'o', 'l', 'd', '\n'};

// The scratch folder's names that a run must never leave: its temporary files.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find(".korvel-") != std::string::npos) found.push_back(name);
    }
    return found;
}


mode_t mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// --- The engine ------------------------------------------------------------------

enum class Outcome { finished, error, cancel };
enum class Output { new_file, existing, link_to_existing, dangling_link, hard_linked };

struct EngineRow {
    const char* name;
    Output output;
    Outcome outcome;
};

int stop_at_once(int32_t) { return 1; }

class ReplaceTest : public ::testing::TestWithParam<EngineRow> {
protected:
    void SetUp() override {
        test_install_throwing_hook();
        fixture_quiet_hooks();
        dir = test_scratch_dir();
        modulator = dir + "/mod.wav";
        carrier = dir + "/car.wav";
        fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(4000, 16));
        fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
    }
    // One run into `output`, stopped at once when `cancel` (a cancel when
    // `abandons`); the message it reported, if any.
    std::string run(const std::string& output, bool cancel, bool abandons = true) {
        VocodeJob job{};
        job.modulator_path = modulator.c_str();
        job.carrier_path = carrier.c_str();
        job.output_path = output.c_str();
        vocode_user_params_defaults(&job.params);
        job.error_hook = error_display_hook;
        job.progress_hook = cancel ? stop_at_once : nullptr;
        job.stop_abandons_output = abandons;
        VocodeRunEnd end = VOCODE_RUN_FINISHED;
        std::string message = test_reported_message([&] { end = vocode_run(&job); });
        EXPECT_EQ(end, cancel && message.empty() ? VOCODE_RUN_STOPPED : VOCODE_RUN_FINISHED);
        return message;
    }
    std::string dir, modulator, carrier;
};

TEST_P(ReplaceTest, OnlyAFinishedRunReplacesTheOutput) {
    const EngineRow& row = GetParam();
    const std::string named = dir + "/out.wav";  // the path the run is given
    std::string written = named;                 // the file that it replaces
    const std::string other = dir + "/other-name.wav";
    fs::create_directories(dir + "/elsewhere");
    switch (row.output) {
        case Output::new_file:
            break;
        case Output::existing:
            test_write_file(named, old_bytes);
            ASSERT_EQ(chmod(named.c_str(), 0640), 0);
            break;
        case Output::link_to_existing:
        case Output::dangling_link:
            written = dir + "/elsewhere/target.wav";
            if (row.output == Output::link_to_existing) test_write_file(written, old_bytes);
            ASSERT_EQ(symlink("elsewhere/target.wav", named.c_str()), 0);
            break;
        case Output::hard_linked:
            test_write_file(named, old_bytes);
            ASSERT_EQ(link(named.c_str(), other.c_str()), 0);
            break;
    }
    const bool existed = fs::exists(written);
    const mode_t mode_before = mode_of(written);

    if (row.outcome == Outcome::error) fixture_write_unreadable_sound(modulator);
    std::string message = run(named, row.outcome == Outcome::cancel);

    EXPECT_EQ(message, row.outcome == Outcome::error ? "wave_read: only 8-bit and 16-bit audio supported\n" : "");
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    EXPECT_EQ(fs::is_symlink(named), row.output == Output::link_to_existing || row.output == Output::dangling_link);
    if (row.outcome == Outcome::finished) {
        // What a run into a new file writes.
        std::string fresh = dir + "/fresh.wav";
        ASSERT_EQ(run(fresh, false), "");
        EXPECT_EQ(test_read_file(written), test_read_file(fresh));
        mode_t mask = umask(0);
        umask(mask);
        // A new file gets what the user's mask leaves, as one made by fopen.
        EXPECT_EQ(mode_of(written), existed ? mode_before : (0666 & ~mask));
    } else if (existed) {
        EXPECT_EQ(test_read_file(written), old_bytes);
        EXPECT_EQ(mode_of(written), mode_before);
    } else {
        EXPECT_FALSE(fs::exists(written));
    }
    // A second name of a replaced file keeps the old contents.
    if (row.output == Output::hard_linked) {
        EXPECT_EQ(test_read_file(other), old_bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplaceTest,
    ::testing::Values(EngineRow{"new_finished", Output::new_file, Outcome::finished},
                      EngineRow{"new_error", Output::new_file, Outcome::error},
                      EngineRow{"new_cancel", Output::new_file, Outcome::cancel},
                      EngineRow{"existing_finished", Output::existing, Outcome::finished},
                      EngineRow{"existing_error", Output::existing, Outcome::error},
                      EngineRow{"existing_cancel", Output::existing, Outcome::cancel},
                      EngineRow{"link_finished", Output::link_to_existing, Outcome::finished},
                      EngineRow{"link_error", Output::link_to_existing, Outcome::error},
                      EngineRow{"link_cancel", Output::link_to_existing, Outcome::cancel},
                      EngineRow{"dangling_link_finished", Output::dangling_link, Outcome::finished},
                      EngineRow{"dangling_link_error", Output::dangling_link, Outcome::error},
                      EngineRow{"hard_linked_finished", Output::hard_linked, Outcome::finished},
                      EngineRow{"hard_linked_error", Output::hard_linked, Outcome::error}),
    RowName());

// A device is written as it is named, and stays a device.
TEST_F(ReplaceTest, ADeviceIsWrittenInPlace) {
    ASSERT_EQ(run("/dev/null", false), "");
    struct stat st;
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// A link that leads to no name (a file in memory, through /proc) is written in
// place: nothing is made where its text points.
TEST_F(ReplaceTest, AFileWithoutANameIsWrittenInPlace) {
    int fd = memfd_create("korvel_output", 0);
    ASSERT_GE(fd, 0);
    std::string named = "/proc/self/fd/" + std::to_string(fd);
    EXPECT_EQ(run(named, false), "");
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_GT(st.st_size, 44);
    for (const auto& entry : fs::directory_iterator("/"))
        EXPECT_EQ(entry.path().filename().string().find("korvel_output"), std::string::npos) << entry.path();
    close(fd);
}

// A stop that is not a cancel keeps its short, complete output.
TEST_F(ReplaceTest, AStopThatKeepsItsOutputReplacesTheFile) {
    std::string out = dir + "/out.wav";
    test_write_file(out, old_bytes);
    EXPECT_EQ(run(out, true, false), "");
    EXPECT_EQ(fixture_read_sound(out).size(), 512u);  // the first window at 8000 Hz
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// The registry removes only the file it registered, not one that took its name.
TEST(TemporaryRegistry, RemovesOnlyTheRegisteredFile) {
    std::string a = test_scratch_path("a"), b = test_scratch_path("b");
    test_write_file(a, old_bytes);
    test_write_file(b, old_bytes);
    int slot_a = vocode_temporary_register(a.c_str());
    int slot_b = vocode_temporary_register(b.c_str());
    ASSERT_GE(slot_a, 0);
    ASSERT_GE(slot_b, 0);
    // b is replaced under its name: the new file is not the registered one.
    std::string c = test_scratch_path("c");
    test_write_file(c, {'n', 'e', 'w'});
    ASSERT_EQ(rename(c.c_str(), b.c_str()), 0);
    vocode_temporary_remove_all();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_EQ(test_read_file(b), (Bytes{'n', 'e', 'w'}));
    EXPECT_EQ(vocode_temporary_register(test_scratch_path("missing").c_str()), -1);
}

// --- The command line ------------------------------------------------------------

struct SignalRow {
    const char* name;
    int signal_number;  // 0: no signal, a read error instead
    bool existing = true;  // an earlier output is there
};

class CliEndTest : public ::testing::TestWithParam<SignalRow> {};

// Waits up to `seconds` for the condition, looking every millisecond.
template <typename Condition>
bool wait_for(Condition condition, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_P(CliEndTest, TheOldOutputSurvivesAnUnfinishedRun) {
    const SignalRow& row = GetParam();
    std::string dir = test_scratch_dir();
    std::string modulator = dir + "/long.wav", carrier = dir + "/car.wav", output = dir + "/out.wav";
    // A modulator of 20 minutes at 8000 Hz with 1 ms windows: a run of about a second.
    if (row.signal_number == 0)
        fixture_write_unreadable_sound(modulator);
    else
        fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_saw(9600000, 16, 91));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
    if (row.existing) test_write_file(output, old_bytes);
    const Bytes modulator_bytes = test_read_file(modulator);
    const std::string err = dir + "/err.txt";

    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (e < 0 || in < 0 || dup2(in, 0) < 0 || dup2(e, 2) < 0) _exit(126);
        execl(KORVEL_VOCODE_PATH, KORVEL_VOCODE_PATH, "--window-ms", "1", modulator.c_str(), carrier.c_str(),
              output.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (row.signal_number != 0) {
        // Mid-run: the temporary file has taken windows.
        bool running = wait_for(
            [&] {
                for (const std::string& name : temporaries(dir))
                    if (fs::file_size(dir + "/" + name) > 4096) return true;
                return false;
            },
            20);
        EXPECT_TRUE(running) << "the run never wrote";
        kill(child, row.signal_number);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (row.signal_number == 0) {
        EXPECT_EQ(WEXITSTATUS(status), 1);
        Bytes message = test_read_file(err);
        // The message first; a hint about other options may follow.
        EXPECT_EQ(std::string(message.begin(), message.end()).rfind("wave_read: only 8-bit and 16-bit audio supported\n", 0),
                  0u);
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 128 + row.signal_number);
    }
    EXPECT_EQ(fs::exists(output), row.existing);
    if (row.existing) {
        EXPECT_EQ(test_read_file(output), old_bytes);
    }
    EXPECT_EQ(test_read_file(modulator), modulator_bytes);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Rows, CliEndTest,
                         ::testing::Values(SignalRow{"read_error", 0}, SignalRow{"SIGINT", SIGINT},
                                           SignalRow{"SIGTERM", SIGTERM}, SignalRow{"SIGHUP", SIGHUP},
                                           SignalRow{"SIGINT_without_an_output", SIGINT, false}),
                         RowName());

}  // namespace
