// SPDX-License-Identifier: MIT
// Helpers shared by the tests: an error hook that throws, row names for
// parameterised suites, scratch files, a count of open descriptors and the
// external tools that some tests compare against.
#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <initializer_list>
#include <string>
#include <vector>

// Thrown by the test error hook; what() is the reported message with its "\n".
struct ReportedError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Installs an error_display_hook that throws ReportedError.
void test_install_throwing_hook();

// Runs fn and returns the message it reported ("" if it reported nothing).
template <typename Fn>
std::string test_reported_message(Fn&& fn) {
    test_install_throwing_hook();
    try {
        fn();
    } catch (const ReportedError& e) {
        return e.what();
    }
    return "";
}

// Names each case of an INSTANTIATE_TEST_SUITE_P after its row's `name`:
// pass RowName() as the name generator.
struct RowName {
    template <typename ParamInfo>
    std::string operator()(const ParamInfo& info) const {
        return info.param.name;
    }
};

// A fresh, empty directory for the running test (under the build tree's
// test-scratch folder); the returned path has no trailing slash.
std::string test_scratch_dir();
// test_scratch_dir() + "/" + name.
std::string test_scratch_path(const std::string& name);

std::vector<uint8_t> test_read_file(const std::string& path);
void test_write_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The entries of /proc/self/fd, the listing's own descriptor among them:
// compare two counts to tell that nothing was left open.
size_t test_open_descriptors();

// Whether a program is on PATH.
bool test_tool_available(const std::string& program);
// Runs a shell command; returns its exit status (-1 if it did not exit normally).
int test_run(const std::string& command);
// Runs a shell command and returns its standard output; sets *status if given.
std::string test_run_output(const std::string& command, int* status = nullptr);
// Quotes a string for the shell.
std::string test_shell_quote(const std::string& s);
// Each word quoted for the shell, separated by blanks.
std::string test_shell_words(std::initializer_list<std::string> words);

// What a run of korvel-vocode did.
struct CliResult {
    int status;       // the exit status; -1 if it did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};
// Runs korvel-vocode with `args` (already quoted for the shell) through the
// shell; `prefix` may set limits first ("ulimit -f 32; ").
CliResult test_run_cli(const std::string& args, const std::string& prefix = "");
// Standard error without the note of a run that clipped ("korvel-vocode:
// note: N samples clipped (peak +X dBFS); lower --volume"), for tests whose
// loud fixtures clip and whose concern is the rest.
std::string test_without_clip_note(const std::string& err);
// A message as error_report hands it on, with its line break: whole, or, too
// long for the 256-byte buffer (a long path), its first 126 and last 125
// characters around "..." (for ASCII messages whose reason after the last
// ": " is shorter than that end).
std::string test_as_reported(const std::string& message);
// Whether `text` is exactly a clip note's words, "N samples clipped (peak
// +D.D dBFS); lower VOLUME" ("1 sample ..." for one), with its figures.
bool test_clip_note_figures(const std::string& text, const std::string& volume_name, long long* count,
                            double* decibels);
