// SPDX-License-Identifier: MIT
// The plugin's shared object holds the signal core and nothing of the file
// side: read by binutils' nm and readelf, it imports no function that opens,
// renames, removes or changes a file or masks signals, needs no decoder
// library, and defines none of the sound-file layer or the run.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

const std::string plugin_object = KORVEL_LV2_BUNDLE "/korvel.so";

// The names nm lists, demangled, without their symbol versions
// ("fopen@GLIBC_2.2.5") or parameter lists ("riff_open(_IO_FILE*, WaveInfo*)").
std::set<std::string> symbol_names(const std::string& options) {
    int status = -1;
    const std::string listing = test_run_output(
        "nm " + options + " --demangle --format=just-symbols " + test_shell_quote(plugin_object), &status);
    EXPECT_EQ(status, 0) << "nm " << options;
    std::set<std::string> names;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        names.insert(line.substr(0, line.find_first_of("@(")));
    }
    return names;
}

TEST(PluginSymbols, ImportsNoFileFunction) {
    if (!test_tool_available("nm")) GTEST_SKIP() << "nm (binutils) is not installed";
    const std::set<std::string> imported = symbol_names("-D --undefined-only");
    // What it does import: the proof that the list was read at all.
    EXPECT_TRUE(imported.count("malloc")) << "nm listed no import of malloc";
    const char* const forbidden[] = {
        "fopen",      "fopen64",     "freopen",     "fdopen",          "fclose",    "fread",    "fwrite",
        "fseek",      "ftell",       "open",        "open64",          "openat",    "creat",    "close",
        "read",       "write",       "rename",      "renameat",        "unlink",    "unlinkat", "remove",
        "mkstemp",    "mkostemp",    "mkstemps",    "tmpfile",         "chown",     "fchown",   "lchown",
        "chmod",      "fchmod",      "stat",        "lstat",           "fstat",     "stat64",   "lstat64",
        "realpath",   "readlink",    "sigprocmask", "pthread_sigmask", "sigaction", "signal",   "sf_open",
        "sf_open_fd", "soxr_create",
    };
    for (const char* name : forbidden) EXPECT_FALSE(imported.count(name)) << "the plugin imports " << name;
}

TEST(PluginSymbols, DefinesNothingOfTheFileSide) {
    if (!test_tool_available("nm")) GTEST_SKIP() << "nm (binutils) is not installed";
    const std::set<std::string> defined = symbol_names("--defined-only");
    // Local symbols are listed too (a stripped object would list none of them).
    ASSERT_TRUE(defined.count("lv2_descriptor")) << "nm listed no definition of lv2_descriptor";
    const char* const forbidden[] = {"riff_open",
                                     "aiff_open",
                                     "wave_open",
                                     "wave_create",
                                     "wave_read",
                                     "checked_fopen",
                                     "vocode_run",
                                     "vocode_state_open_files",
                                     "vocode_default_state",
                                     "vocode_temporary_register",
                                     "vocode_output_begin",
                                     "vocode_convert_inputs"};
    for (const char* name : forbidden) EXPECT_FALSE(defined.count(name)) << "the plugin defines " << name;
}

TEST(PluginSymbols, NeedsNoDecoderLibrary) {
    if (!test_tool_available("readelf")) GTEST_SKIP() << "readelf (binutils) is not installed";
    int status = -1;
    const std::string dynamic = test_run_output("readelf -d " + test_shell_quote(plugin_object), &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(dynamic.find("(NEEDED)"), std::string::npos) << dynamic;
    for (const char* library : {"libsndfile", "libsoxr"})
        EXPECT_EQ(dynamic.find(library), std::string::npos) << "the plugin needs " << library;
}

}  // namespace
