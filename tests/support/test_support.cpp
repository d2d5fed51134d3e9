// SPDX-License-Identifier: MIT
#include "support/test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/error.h"

namespace {

[[noreturn]] void throwing_hook(const char* message) { throw ReportedError(message); }

}  // namespace

void test_install_throwing_hook() {
    error_display_hook = [](const char* message) { throwing_hook(message); };
}

std::string test_scratch_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "no-test";
    for (char& c : name)
        if (c == '/') c = '_';
    std::filesystem::path dir = std::filesystem::path(KORVEL_BINARY_DIR) / "test-scratch" / name;
    static std::string last;
    if (last != dir.string()) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        last = dir.string();
    }
    return dir.string();
}

std::string test_scratch_path(const std::string& name) { return test_scratch_dir() + "/" + name; }

std::vector<uint8_t> test_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void test_write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

size_t test_open_descriptors() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

bool test_tool_available(const std::string& program) {
    return test_run("command -v " + test_shell_quote(program) + " >/dev/null 2>&1") == 0;
}

int test_run(const std::string& command) {
    int status = std::system(command.c_str());
    if (status == -1 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string test_run_output(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, got);
    int st = pclose(pipe);
    if (status) *status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
    return out;
}

std::string test_shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

std::string test_shell_words(std::initializer_list<std::string> words) {
    std::string out;
    for (const std::string& w : words) out += (out.empty() ? "" : " ") + test_shell_quote(w);
    return out;
}

CliResult test_run_cli(const std::string& args, const std::string& prefix) {
    std::string err_path = test_scratch_path("stderr.txt");
    std::string command = prefix + "exec " + std::string(KORVEL_VOCODE_PATH) + " " + args;
    CliResult r;
    r.out = test_run_output("sh -c " + test_shell_quote(command) + " 2>" + test_shell_quote(err_path), &r.status);
    std::vector<uint8_t> err = test_read_file(err_path);
    r.err.assign(err.begin(), err.end());
    return r;
}

namespace {

// Reads a run of digits at `at`; false when there is none.
bool read_digits(const std::string& text, size_t& at, std::string* digits) {
    size_t start = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') at++;
    if (digits) *digits = text.substr(start, at - start);
    return at > start;
}

bool read_text(const std::string& text, size_t& at, const std::string& expected) {
    if (text.compare(at, expected.size(), expected) != 0) return false;
    at += expected.size();
    return true;
}

}  // namespace

bool test_clip_note_figures(const std::string& text, const std::string& volume_name, long long* count,
                            double* decibels) {
    size_t at = 0;
    std::string whole, units, tenths;
    if (!read_digits(text, at, &whole)) return false;
    if (!read_text(text, at, whole == "1" ? " sample clipped (peak +" : " samples clipped (peak +")) return false;
    if (!read_digits(text, at, &units) || !read_text(text, at, ".") || !read_digits(text, at, &tenths) ||
        tenths.size() != 1)
        return false;
    if (!read_text(text, at, " dBFS); lower " + volume_name) || at != text.size()) return false;
    if (count) *count = std::stoll(whole);
    if (decibels) *decibels = std::stod(units + "." + tenths);
    return true;
}

std::string test_without_clip_note(const std::string& err) {
    static const std::string prefix = "korvel-vocode: note: ";
    std::string kept;
    for (size_t start = 0; start < err.size();) {
        size_t end = err.find('\n', start);
        end = end == std::string::npos ? err.size() : end + 1;
        const std::string line = err.substr(start, end - start);
        const bool note = line.back() == '\n' && line.rfind(prefix, 0) == 0 &&
                          test_clip_note_figures(line.substr(prefix.size(), line.size() - prefix.size() - 1),
                                                 "--volume", nullptr, nullptr);
        if (!note) kept += line;
        start = end;
    }
    return kept;
}

std::string test_as_reported(const std::string& message) {
    if (message.size() <= 254) return message + "\n";
    return message.substr(0, 126) + "..." + message.substr(message.size() - 125) + "\n";
}
