// SPDX-License-Identifier: MIT
// Start and shutdown: the libraries in order, their messages, and the return
// code of each way out (0, but 1 where no display can be opened).
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "gui/app.h"
#include "gui/gui_test_support.h"
#include "gui/startup.h"
#include "gui/toolkit/toolkit_testing.h"
#include "support/test_support.h"

namespace {

// Sets environment variables for one test and puts them back afterwards.
class EnvironmentPatch {
  public:
    void set(const char* name, const char* value) {
        remember(name);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentPatch() {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

  private:
    void remember(const char* name) {
        const char* now = std::getenv(name);
        saved.emplace_back(name, now ? std::optional<std::string>(now) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

struct Ended {
    int status;
    std::string out;
    std::string err;
};

// Runs app_main to its end (the test's idle hook quits at once) and returns
// its return code, standard output and standard error.
Ended run_to_end() {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    toolkit_test_clear_library_log();
    int status = gui_run_app({[] { app_dispatch(18); }});
    std::string out = ::testing::internal::GetCapturedStdout();
    return {status, out, ::testing::internal::GetCapturedStderr()};
}

// What the program says, and how it ends, when it cannot open a display.
const char no_display[] = "korvel-vocoder: cannot open a display (is DISPLAY or WAYLAND_DISPLAY set?)\n";

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override { gui_test_prepare(); }
    void TearDown() override {
        toolkit_test_reset_libraries();
        toolkit_test_fail_application(false);
    }
};

TEST_F(StartupTest, OpensInOrderAndClosesInReverse) {
    Ended e = run_to_end();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "");
    EXPECT_STREQ(toolkit_test_library_log(),
                 "open graphics.library 37: ok\n"
                 "open intuition.library 37: ok\n"
                 "open muimaster.library 11: ok\n"
                 "close muimaster.library\n"
                 "close intuition.library\n"
                 "close graphics.library\n");
    EXPECT_EQ(app_object, nullptr);
    EXPECT_EQ(qApp, nullptr);
}

TEST_F(StartupTest, AMissingOrOldLibraryEndsTheStartWithItsMessage) {
    struct Row {
        const char* library;
        int32_t version;  // -1: missing
        int status;
        const char* out;
        const char* err;
        const char* log;
    };
    const Row rows[] = {
        {"graphics.library", 36, 0, "Error! - Could not open graphics.library version 37 or later!\n", "",
         "open graphics.library 37: failed\n"},
        {"intuition.library", -1, 0, "Error! - Could not open intuition.library version 37 or later!\n", "",
         "open graphics.library 37: ok\nopen intuition.library 37: failed\nclose graphics.library\n"},
        // The toolkit is what a display gives.
        {"muimaster.library", 10, 1, "", no_display,
         "open graphics.library 37: ok\nopen intuition.library 37: ok\nopen muimaster.library 11: failed\n"
         "close intuition.library\nclose graphics.library\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.library);
        toolkit_test_reset_libraries();
        toolkit_test_set_library_version(r.library, r.version);
        Ended e = run_to_end();
        EXPECT_EQ(e.status, r.status);
        EXPECT_EQ(e.out, r.out);
        EXPECT_EQ(e.err, r.err);
        EXPECT_STREQ(toolkit_test_library_log(), r.log);
        EXPECT_EQ(qApp, nullptr);
    }
    // The lowest acceptable versions themselves are enough.
    toolkit_test_reset_libraries();
    toolkit_test_set_library_version("graphics.library", 37);
    toolkit_test_set_library_version("intuition.library", 37);
    toolkit_test_set_library_version("muimaster.library", 11);
    Ended e = run_to_end();
    EXPECT_EQ(e.out, "");
}

TEST_F(StartupTest, WithoutADisplayTheToolkitDoesNotOpen) {
    EnvironmentPatch env;
    env.set("QT_QPA_PLATFORM", nullptr);
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    Ended e = run_to_end();
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.err, no_display);
}

TEST_F(StartupTest, AnUnreachableDisplayIsAMissingToolkitNotACrash) {
    EnvironmentPatch env;
    env.set("QT_QPA_PLATFORM", "xcb");
    env.set("DISPLAY", "127.0.0.1:4711");  // nothing listens there
    env.set("WAYLAND_DISPLAY", nullptr);
    Ended e = run_to_end();
    EXPECT_EQ(e.status, 1);
    EXPECT_EQ(e.out, "");
    // After Qt's own words on what failed.
    EXPECT_TRUE(e.err.ends_with(no_display)) << e.err;
}

TEST_F(StartupTest, AnApplicationThatCannotBeCreatedEndsTheProgram) {
    toolkit_test_fail_application(true);
    Ended e = run_to_end();
    EXPECT_EQ(e.status, 0);
    EXPECT_EQ(e.out, "Error! - Failed to create Application!\n");
    EXPECT_STREQ(toolkit_test_library_log(),
                 "open graphics.library 37: ok\nopen intuition.library 37: ok\nopen muimaster.library 11: ok\n"
                 "close muimaster.library\nclose intuition.library\nclose graphics.library\n");
}

// The real program, started where there is no display: with no platform
// named, and with the X11 one named.
TEST(StartupProgramTest, TheProgramWithoutADisplayTellsAndEndsWithOne) {
    for (const char* platform : {"-u QT_QPA_PLATFORM", "QT_QPA_PLATFORM=xcb"}) {
        SCOPED_TRACE(platform);
        std::string err = test_scratch_path("stderr.txt");
        int status = -2;
        std::string out = test_run_output("env -u DISPLAY -u WAYLAND_DISPLAY " + std::string(platform) + " " +
                                              std::string(KORVEL_VOCODER_PATH) + " 2>" + test_shell_quote(err),
                                          &status);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(out, "");
        std::vector<uint8_t> said = test_read_file(err);
        EXPECT_EQ(std::string(said.begin(), said.end()), no_display);
    }
}

}  // namespace
