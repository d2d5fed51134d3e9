// SPDX-License-Identifier: MIT
// A run replaces its output only once it has finished: what an error, a cancel
// or (on the command line) a signal leaves on disk, through every kind of
// output name.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "run/output_replace.h"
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

struct Identity {
    ino_t inode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool operator==(const Identity&) const = default;
};
Identity identity_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777)};
}

// A path of exactly `length` characters under `dir` that ends in "/out.wav",
// its folders made.
std::string long_output_path(const std::string& dir, size_t length) {
    const std::string name = "/out.wav";
    std::string folder = dir;
    while (folder.size() < length - name.size()) {
        size_t room = length - name.size() - folder.size() - 1;
        size_t n = room <= 200 ? room : room - 200 < 2 ? room - 2 : 200;
        folder += "/" + std::string(n, 'd');
    }
    fs::create_directories(folder);
    EXPECT_EQ(folder.size() + name.size(), length);
    return folder + name;
}

// The unprivileged user that the tests run the command line as, to meet
// folders and files that it may not write.
constexpr uid_t NOBODY = 65534;

// Why the command line cannot be run as NOBODY on the files in `folder`: not
// the superuser, or a folder on the way to the program or to `folder` closed
// to others (a checkout inside a private folder); empty when it can.
std::string nobody_cannot_run_in(const std::string& folder) {
    if (geteuid() != 0) return "needs the superuser to run as another user";
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) _exit(2);
        _exit(access(KORVEL_VOCODE_PATH, X_OK) == 0 && access(folder.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "cannot start a child process";
    if (WEXITSTATUS(status) != 0)
        return "the unprivileged user cannot reach the build tree (a folder on its path is closed to others)";
    return "";
}

// --- The engine ------------------------------------------------------------------

enum class Outcome { finished, error, late_error, cancel };
enum class Output { new_file, existing, link_to_existing, dangling_link, hard_linked };

struct EngineRow {
    const char* name;
    Output output;
    Outcome outcome;
};

int stop_at_once(int32_t) { return 1; }

class ReplaceTest : public ::testing::Test {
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
    void TearDown() override { vocode_output_test_refuse_tmpfile(false); }
    // One run into `output`, stopped at once when `cancel` (a cancel when
    // `abandons`), with the bands' low limit at `low_hz`; the message it
    // reported, if any. `progress`, if given, is the progress hook.
    std::string run(const std::string& output, bool cancel, bool abandons = true, double low_hz = 0,
                    VocodeProgressHook progress = nullptr) {
        VocodeJob job{};
        job.modulator_path = modulator.c_str();
        job.carrier_path = carrier.c_str();
        job.output_path = output.c_str();
        vocode_user_params_defaults(&job.params);
        job.params.low_hz = low_hz;
        job.error_hook = error_display_hook;
        job.progress_hook = cancel ? stop_at_once : progress;
        job.stop_abandons_output = abandons;
        VocodeRunEnd end = VOCODE_RUN_FINISHED;
        std::string message = test_reported_message([&] { end = vocode_run(&job); });
        EXPECT_EQ(end, cancel && message.empty() ? VOCODE_RUN_STOPPED : VOCODE_RUN_FINISHED);
        return message;
    }
    std::string dir, modulator, carrier;
};

// Each row through a file without a name and through the named temporary
// file of a filesystem that refuses those.
class ReplaceRowsTest : public ReplaceTest, public ::testing::WithParamInterface<std::tuple<EngineRow, bool>> {};

TEST_P(ReplaceRowsTest, OnlyAFinishedRunReplacesTheOutput) {
    const EngineRow& row = std::get<0>(GetParam());
    vocode_output_test_refuse_tmpfile(std::get<1>(GetParam()));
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
    // A low limit above half the rate: an error found after the inputs are open.
    const double low_hz = row.outcome == Outcome::late_error ? 20000 : 0;
    std::string message = run(named, row.outcome == Outcome::cancel, true, low_hz);

    std::string expected;
    if (row.outcome == Outcome::error) expected = "wave_read: only 8-bit and 16-bit audio supported\n";
    if (row.outcome == Outcome::late_error) expected = "--low-hz must be below half the modulator's rate, 4000 Hz\n";
    EXPECT_EQ(message, expected);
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
    Rows, ReplaceRowsTest,
    ::testing::Combine(::testing::Values(EngineRow{"new_finished", Output::new_file, Outcome::finished},
                                         EngineRow{"new_error", Output::new_file, Outcome::error},
                                         EngineRow{"new_late_error", Output::new_file, Outcome::late_error},
                                         EngineRow{"new_cancel", Output::new_file, Outcome::cancel},
                                         EngineRow{"existing_finished", Output::existing, Outcome::finished},
                                         EngineRow{"existing_error", Output::existing, Outcome::error},
                                         EngineRow{"existing_late_error", Output::existing, Outcome::late_error},
                                         EngineRow{"existing_cancel", Output::existing, Outcome::cancel},
                                         EngineRow{"link_finished", Output::link_to_existing, Outcome::finished},
                                         EngineRow{"link_error", Output::link_to_existing, Outcome::error},
                                         EngineRow{"link_cancel", Output::link_to_existing, Outcome::cancel},
                                         EngineRow{"dangling_link_finished", Output::dangling_link, Outcome::finished},
                                         EngineRow{"dangling_link_error", Output::dangling_link, Outcome::error},
                                         EngineRow{"hard_linked_finished", Output::hard_linked, Outcome::finished},
                                         EngineRow{"hard_linked_error", Output::hard_linked, Outcome::error}),
                       ::testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_named" : "_unnamed");
    });

// --- The temporary name swapped for a link ---------------------------------------

// What the progress hook of the swap test saw and did.
struct Swap {
    std::string dir, secret;
    std::vector<std::string> names_mid_run;  // the temporary names in the folder at the first window
};
Swap swap;

// At the first window: every temporary name in the folder is replaced by a
// symbolic link to the secret, as another user who may write the folder could.
int swap_at_first_window(int32_t index) {
    if (index != 0) return 0;
    swap.names_mid_run = temporaries(swap.dir);
    for (const std::string& name : swap.names_mid_run) {
        std::string path = swap.dir + "/" + name;
        unlink(path.c_str());
        EXPECT_EQ(symlink(swap.secret.c_str(), path.c_str()), 0);
    }
    return 0;
}

class SwapTest : public ReplaceTest, public ::testing::WithParamInterface<bool> {};

// The owner and mode that the replaced output keeps are given through the
// descriptor: a link put in place of the temporary name during the run leaves
// the file it leads to as it was. A file without a name has no name to swap.
TEST_P(SwapTest, ALinkInPlaceOfTheTemporaryNameLeavesItsTargetAlone) {
    const bool named = GetParam();
    vocode_output_test_refuse_tmpfile(named);
    fs::create_directories(dir + "/elsewhere");
    swap.dir = dir;
    swap.secret = dir + "/elsewhere/secret";
    const Bytes secret_bytes = {'s', 'e', 'c', 'r', 'e', 't'};
    test_write_file(swap.secret, secret_bytes);
    ASSERT_EQ(chmod(swap.secret.c_str(), 0600), 0);
    const std::string out = dir + "/out.wav";
    test_write_file(out, old_bytes);
    ASSERT_EQ(chmod(out.c_str(), 0644), 0);
    // As the superuser the old output belongs to another user, whose owner
    // the replacement gets back.
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(out.c_str(), NOBODY, NOBODY), 0);
    }
    const Identity secret_before = identity_of(swap.secret);

    EXPECT_EQ(run(out, false, true, 0, swap_at_first_window), "");

    EXPECT_EQ(swap.names_mid_run.size(), named ? 1u : 0u);
    EXPECT_EQ(test_read_file(swap.secret), secret_bytes);
    EXPECT_EQ(identity_of(swap.secret), secret_before);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    if (!named) {
        Identity now = identity_of(out);
        EXPECT_EQ(now.mode, 0644u);
        if (root) {
            EXPECT_EQ(now.owner, NOBODY);
        }
        EXPECT_GT(test_read_file(out).size(), 44u);
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, SwapTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "named" : "unnamed"); });

// With the named temporary file, a path too long for its name is written in
// place instead: the run's outcome is the same.
TEST_F(ReplaceTest, APathTooLongForTheTemporaryNameStillKeepsTheOldOutput) {
    vocode_output_test_refuse_tmpfile(true);
    std::string out = long_output_path(dir, 4095);
    test_write_file(out, old_bytes);
    EXPECT_EQ(run(out, false, true, 20000), "--low-hz must be below half the modulator's rate, 4000 Hz\n");
    EXPECT_EQ(test_read_file(out), old_bytes);
    EXPECT_EQ(run(out, false), "");
    std::string fresh = dir + "/fresh.wav";
    ASSERT_EQ(run(fresh, false), "");
    EXPECT_EQ(test_read_file(out), test_read_file(fresh));
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// A new output gets what the user's mask leaves, whatever the mask, through
// a file without a name and through the named temporary file; the run reads
// the mask without changing it.
TEST_F(ReplaceTest, ANewOutputGetsTheModeTheMaskLeaves) {
    for (bool named : {false, true}) {
        vocode_output_test_refuse_tmpfile(named);
        for (mode_t mask : {022, 027, 077, 002}) {
            SCOPED_TRACE(std::string(named ? "named, " : "unnamed, ") + "mask " + std::to_string(mask));
            std::string out = dir + "/new" + std::to_string(mask) + (named ? "n" : "u") + ".wav";
            mode_t before = umask(mask);
            EXPECT_EQ(run(out, false), "");
            EXPECT_EQ(umask(before), mask);
            EXPECT_EQ(mode_of(out), 0666 & ~mask);
        }
    }
}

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

// Starts korvel-vocode with `args`, its standard error going to `err` and its
// standard input from /dev/null; as NOBODY when `unprivileged`.
pid_t start_cli(const std::vector<std::string>& args, const std::string& err, bool unprivileged) {
    std::vector<char*> argv = {const_cast<char*>(KORVEL_VOCODE_PATH)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = open("/dev/null", O_RDONLY);
        if (e < 0 || in < 0 || dup2(in, 0) < 0 || dup2(e, 2) < 0) _exit(126);
        if (unprivileged && (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) _exit(125);
        execv(KORVEL_VOCODE_PATH, argv.data());
        _exit(127);
    }
    return child;
}

struct CliEnd {
    int status = -1;  // the exit status, or -1 when a signal ended it
    int signal_number = 0;
    std::string err;
};

CliEnd wait_cli(pid_t child, const std::string& err) {
    CliEnd end;
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal_number = WTERMSIG(status);
    Bytes message = test_read_file(err);
    end.err.assign(message.begin(), message.end());
    return end;
}

CliEnd run_cli(const std::vector<std::string>& args, const std::string& err, bool unprivileged = false) {
    return wait_cli(start_cli(args, err, unprivileged), err);
}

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

// Whether the process holds open new contents of more than 4096 bytes: a
// file without a name ("... (deleted)", a memory file) or a temporary file.
bool writing_new_contents(pid_t process) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(process) + "/fd", ignored)) {
        char link[PATH_MAX] = {};
        if (readlink(entry.path().c_str(), link, sizeof link - 1) < 0) continue;
        std::string text = link;
        struct stat st;
        bool new_contents = text.find("(deleted)") != std::string::npos || text.find(".korvel-") != std::string::npos;
        if (new_contents && stat(entry.path().c_str(), &st) == 0 && st.st_size > 4096) return true;
    }
    return false;
}

// Where the output is: a folder the user may write, or one where it may only
// write the output itself (the run is NOBODY's, the folder the superuser's).
enum class Where { writable_folder, in_place };

struct SignalRow {
    const char* name;
    int signal_number;  // 0: no signal, a read error instead
    Where where = Where::writable_folder;
    bool existing = true;  // an earlier output is there
};

class CliEndTest : public ::testing::TestWithParam<SignalRow> {};

TEST_P(CliEndTest, TheOldOutputSurvivesAnUnfinishedRun) {
    const SignalRow& row = GetParam();
    const bool in_place = row.where == Where::in_place;
    std::string dir = test_scratch_dir();
    if (in_place) {
        if (const std::string why = nobody_cannot_run_in(dir); !why.empty()) GTEST_SKIP() << why;
    }
    std::string modulator = dir + "/long.wav", carrier = dir + "/car.wav", output = dir + "/out.wav";
    // A modulator of 20 minutes at 8000 Hz with 1 ms windows: a run of about a second.
    if (row.signal_number == 0)
        fixture_write_unreadable_sound(modulator);
    else
        fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_saw(9600000, 16, 91));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
    if (row.existing) test_write_file(output, old_bytes);
    if (in_place) {
        ASSERT_EQ(chown(output.c_str(), NOBODY, NOBODY), 0);
    }
    const Identity output_before = identity_of(output);
    const Bytes modulator_bytes = test_read_file(modulator);
    const std::string err = dir + "/err.txt";

    pid_t child = start_cli({"--window-ms", "1", modulator, carrier, output}, err, in_place);
    ASSERT_GE(child, 0);
    if (row.signal_number != 0) {
        // Mid-run: the new contents have taken windows.
        EXPECT_TRUE(wait_for([&] { return writing_new_contents(child); }, 20)) << "the run never wrote";
        kill(child, row.signal_number);
    }
    CliEnd end = wait_cli(child, err);
    if (row.signal_number == 0) {
        EXPECT_EQ(end.status, 1);
        // The message first; a hint about other options may follow.
        EXPECT_EQ(end.err.rfind("wave_read: only 8-bit and 16-bit audio supported\n", 0), 0u) << end.err;
    } else if (row.signal_number == SIGKILL) {
        EXPECT_EQ(end.signal_number, SIGKILL);
    } else {
        EXPECT_EQ(end.status, 128 + row.signal_number);
    }
    EXPECT_EQ(fs::exists(output), row.existing);
    if (row.existing) {
        EXPECT_EQ(test_read_file(output), old_bytes);
        EXPECT_EQ(identity_of(output), output_before);
    }
    EXPECT_EQ(test_read_file(modulator), modulator_bytes);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CliEndTest,
    ::testing::Values(SignalRow{"read_error", 0}, SignalRow{"SIGINT", SIGINT}, SignalRow{"SIGTERM", SIGTERM},
                      SignalRow{"SIGHUP", SIGHUP}, SignalRow{"SIGKILL", SIGKILL},
                      SignalRow{"SIGINT_without_an_output", SIGINT, Where::writable_folder, false},
                      SignalRow{"SIGKILL_without_an_output", SIGKILL, Where::writable_folder, false},
                      SignalRow{"read_error_in_place", 0, Where::in_place},
                      SignalRow{"SIGINT_in_place", SIGINT, Where::in_place},
                      SignalRow{"SIGTERM_in_place", SIGTERM, Where::in_place},
                      SignalRow{"SIGKILL_in_place", SIGKILL, Where::in_place}),
    RowName());

// The command line's inputs and what a run of them writes into a new file.
class CliOutputTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test_scratch_dir();
        modulator = dir + "/mod.wav";
        carrier = dir + "/car.wav";
        err = dir + "/err.txt";
        // 22050 Hz: --low-hz 20000 is above half the rate.
        fixture_write_sound(modulator, 1, 16, 22050, 1, fixture_voice(20000, 16));
        fixture_write_sound(carrier, 1, 16, 22050, 1, fixture_saw(1000, 16, 37));
        ASSERT_EQ(run_cli({modulator, carrier, dir + "/expected.wav"}, err).status, 0);
        expected = test_read_file(dir + "/expected.wav");
    }
    std::string dir, modulator, carrier, err;
    Bytes expected;
};

const char* const LATE_ERROR = "--low-hz must be below half the modulator's rate, 11025 Hz\n";

// As a user who may write the output but not its folder, the output is
// written in place: the old contents stay until the run has finished, the new
// ones then take their place exactly, however long the old file was.
TEST_F(CliOutputTest, InPlaceTheOldOutputStaysUntilTheRunHasFinished) {
    if (const std::string why = nobody_cannot_run_in(dir); !why.empty()) GTEST_SKIP() << why;
    struct Row {
        const char* name;
        Bytes old;             // empty: no file there
        bool writable = true;  // the old file is NOBODY's, else the superuser's 0644
        std::vector<std::string> options;
        std::string message;  // "": a run that finishes
    };
    const std::string out = dir + "/out.wav";
    const Bytes longer(expected.size() + 5000, 'x');
    const Row rows[] = {
        {"old_longer", longer, true, {}, ""},
        {"old_shorter", old_bytes, true, {}, ""},
        {"late_error", longer, true, {"--low-hz", "20000"}, LATE_ERROR},
        {"not_writable", old_bytes, false, {}, "fopen " + out + ": Permission denied\n"},
        {"no_file", {}, true, {}, "fopen " + out + ": Permission denied\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(out);
        if (!row.old.empty()) {
            test_write_file(out, row.old);
            if (row.writable) {
                ASSERT_EQ(chown(out.c_str(), NOBODY, NOBODY), 0);
            }
        }
        const Identity before = identity_of(out);
        std::vector<std::string> args = row.options;
        for (const std::string& file : {modulator, carrier, out}) args.push_back(file);
        CliEnd end = run_cli(args, err, true);
        EXPECT_EQ(end.status, row.message.empty() ? 0 : 1);
        EXPECT_EQ(end.err, row.message);
        EXPECT_EQ(fs::exists(out), !row.old.empty());
        if (!row.old.empty()) {
            EXPECT_EQ(test_read_file(out), row.message.empty() ? expected : row.old);
            EXPECT_EQ(identity_of(out), before);  // the same file, its owner and mode
        }
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    }
}

// In a folder with the sticky bit, another user's file that the user may
// write is written in place: it could not be replaced by a rename.
TEST_F(CliOutputTest, AnotherUsersFileInAStickyFolderIsWrittenInPlace) {
    if (const std::string why = nobody_cannot_run_in(dir); !why.empty()) GTEST_SKIP() << why;
    const std::string sticky = dir + "/sticky";
    fs::create_directories(sticky);
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const std::string out = sticky + "/out.wav";
    test_write_file(out, old_bytes);
    ASSERT_EQ(chmod(out.c_str(), 0666), 0);
    const Identity before = identity_of(out);
    CliEnd end = run_cli({modulator, carrier, out}, err, true);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, "");
    EXPECT_EQ(test_read_file(out), expected);
    EXPECT_EQ(identity_of(out), before);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
}

// An output path as long as the system takes (4082 to 4095 characters) is
// replaced through a file without a name like any other: a second hard link
// to the old file keeps the old contents, and a failed run leaves it alone.
TEST_F(CliOutputTest, ALongPathIsReplacedNotWrittenInPlace) {
    for (size_t length : {4082u, 4095u}) {
        SCOPED_TRACE(length);
        const std::string long_dir = dir + "/long";
        fs::remove_all(long_dir);
        const std::string out = long_output_path(long_dir, length);
        const std::string other = dir + "/other-name.wav";
        fs::remove(other);
        test_write_file(out, old_bytes);
        ASSERT_EQ(link(out.c_str(), other.c_str()), 0);

        CliEnd end = run_cli({"--low-hz", "20000", modulator, carrier, out}, err);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.err, LATE_ERROR);
        EXPECT_EQ(test_read_file(out), old_bytes);

        end = run_cli({modulator, carrier, out}, err);
        EXPECT_EQ(end.status, 0);
        EXPECT_EQ(end.err, "");
        EXPECT_EQ(test_read_file(out), expected);
        EXPECT_EQ(test_read_file(other), old_bytes);
        EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    }
}

// Every error that the inputs and options alone cause comes before the output
// is opened: a pipe's reader gets not even a header.
TEST_F(CliOutputTest, AnErrorOfTheInputsComesBeforeTheOutputIsOpened) {
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::string empty = dir + "/empty.wav";
    fixture_write_sound(empty, 1, 16, 22050, 1, {});
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string message;
    };
    const Row rows[] = {
        {"low limit above half the rate", {"--low-hz", "20000", modulator, carrier, fifo}, LATE_ERROR},
        {"modulator without frames", {empty, carrier, fifo}, "modulator must hold at least one sample frame\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CliEnd end = run_cli(row.args, err);
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.err, row.message);
        char byte;
        EXPECT_EQ(read(reader, &byte, 1), 0);  // no writer ever came
    }
    close(reader);
}

// A small filesystem of its own, mounted for the test (as the superuser) and
// unmounted after it; in a mount namespace of the test's own where it can, so
// that a test that dies leaves no mount behind.
struct SmallDisk {
    std::string path;
    bool mounted = false;
    explicit SmallDisk(const std::string& at) : path(at) {
        fs::create_directories(path);
        if (unshare(CLONE_NEWNS) == 0) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        mounted = mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k,mode=0755") == 0;
    }
    ~SmallDisk() {
        if (mounted) umount2(path.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    uint64_t free_blocks() const {
        struct statvfs st;
        return statvfs(path.c_str(), &st) == 0 ? st.f_bfree : 0;
    }
};

// A disk too full for the new output, written beside it or in place, and a
// read-only one: the old output stays, nothing new is left, the space is back.
TEST_F(CliOutputTest, AFullOrReadOnlyDiskLeavesTheOldOutput) {
    if (geteuid() != 0) GTEST_SKIP() << "needs the superuser to mount a filesystem";
    SmallDisk disk(dir + "/disk");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    // 20 s at 22050 Hz: some 880 kB, far beyond the 64 kB disk.
    fixture_write_sound(modulator, 1, 16, 22050, 1, fixture_voice(441000, 16));
    const std::string out = disk.path + "/out.wav";
    struct Row {
        const char* name;
        bool unprivileged;
        bool read_only;
        std::string message;
    };
    const Row rows[] = {
        {"writable_folder", false, false, "wave_write: write error: No space left on device\n"},
        {"in_place", true, false, "write " + out + ": No space left on device\n"},
        {"read_only", false, true, "fopen " + out + ": Read-only file system\n"},
    };
    const std::string nobody_cannot = nobody_cannot_run_in(dir);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.unprivileged && !nobody_cannot.empty()) continue;  // the reason, as the other tests skip for it
        test_write_file(out, old_bytes);
        ASSERT_EQ(chown(out.c_str(), NOBODY, NOBODY), 0);
        const Identity before = identity_of(out);
        const uint64_t free_before = disk.free_blocks();
        if (row.read_only) {
            ASSERT_EQ(mount(nullptr, disk.path.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
        }
        CliEnd end = run_cli({modulator, carrier, out}, err, row.unprivileged);
        if (row.read_only) {
            ASSERT_EQ(mount(nullptr, disk.path.c_str(), nullptr, MS_REMOUNT, "size=64k"), 0);
        }
        EXPECT_EQ(end.status, 1);
        EXPECT_EQ(end.err, row.message);
        EXPECT_EQ(test_read_file(out), old_bytes);
        EXPECT_EQ(identity_of(out), before);
        EXPECT_EQ(temporaries(disk.path), std::vector<std::string>{});
        EXPECT_EQ(disk.free_blocks(), free_before);
    }
}

}  // namespace
