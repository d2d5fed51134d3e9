// SPDX-License-Identifier: MIT
// Error reporting: the exact text handed to the hook, shortening of long
// messages, the checked wrappers, and the behaviour without a hook.
#include "base/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "support/test_support.h"

// Under AddressSanitizer an impossible calloc must give null, as the C
// library's does, instead of ending the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

TEST(ErrorReport, HandsTheFormattedTextWithALineBreak) {
    EXPECT_EQ(test_reported_message([] { error_report("malloc: out of memory"); }), "malloc: out of memory\n");
    EXPECT_EQ(test_reported_message([] { error_report("fopen %s: %s", "/tmp/in.wav", "No such file or directory"); }),
              "fopen /tmp/in.wav: No such file or directory\n");
    EXPECT_EQ(test_reported_message([] { error_report("wave_read: read error: %s", std::strerror(EIO)); }),
              "wave_read: read error: Input/output error\n");
}

// Every report is formatted into the one buffer: the text handed to the hook
// earlier reads as the later report.
const char* first_handed = nullptr;

TEST(ErrorReport, ReusesOneBuffer) {
    error_display_hook = [](const char* message) {
        if (!first_handed) first_handed = message;
        throw ReportedError(message);
    };
    EXPECT_THROW(error_report("first %d", 1), ReportedError);
    ASSERT_NE(first_handed, nullptr);
    EXPECT_STREQ(first_handed, "first 1\n");
    EXPECT_THROW(error_report("second"), ReportedError);
    EXPECT_STREQ(first_handed, "second\n");
    test_install_throwing_hook();
}

// error_report never returns: after a hook that returns, the message goes to
// standard error and the program ends as if no hook were installed. So does
// every checked operation.
TEST(ErrorReport, AHookThatReturnsStillEndsTheProgram) {
    std::string missing = test_scratch_path("missing/in.wav");
    struct Row {
        const char* name;
        std::function<void()> report;
        std::string expected;
    };
    const Row rows[] = {
        {"report", [] { error_report("wave_open %s: unknown format", "x.wav"); }, "wave_open x\\.wav: unknown format"},
        {"fopen", [&] { checked_fopen(missing.c_str(), "wb"); }, "fopen .*missing/in\\.wav: No such file or directory"},
        // Under AddressSanitizer the refused allocation is announced on a line of its own first.
        {"calloc", [] { checked_calloc(0xFFFFFFFFu, 0xFFFFFFFFu); },
         "(==[0-9]+==WARNING: AddressSanitizer failed to allocate [^\n]*\n)?calloc: out of memory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EXIT(
            {
                error_display_hook = [](const char*) {};
                row.report();
                std::fputs("carried on\n", stderr);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "^" + row.expected + "\n$");
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST(ErrorReport, ShortensMessagesThatDoNotFitAndMarksThem) {
    // 254 characters of text fit the 256-byte buffer with "\n" and the zero.
    std::string fits(254, 'x');
    EXPECT_EQ(test_reported_message([&] { error_report("%s", fits.c_str()); }), fits + "\n");

    // One more is shortened in the middle: 251 characters kept around "...",
    // the end at least half of them and holding the last ": " part whole, at
    // most three quarters.
    const std::string path = "/" + std::string(254, 'p');
    const std::string long_reason(300, 'r');
    const std::string e_acute = "\xC3\xA9";  // two bytes of UTF-8
    std::string accented = "/";
    for (int i = 0; i < 127; i++) accented += e_acute;
    struct Row {
        const char* name;
        std::string message;
        std::string expected;
    };
    const Row rows[] = {
        {"no reason", std::string(255, 'y'), std::string(126, 'y') + "..." + std::string(125, 'y')},
        {"a path and its reason", "fopen " + path + ": Read-only file system",
         "fopen /" + std::string(119, 'p') + "..." + std::string(102, 'p') + ": Read-only file system"},
        {"two paths", "rename " + path + " to " + path + ": No such file or directory",
         "rename " + path.substr(0, 119) + "..." + std::string(98, 'p') + ": No such file or directory"},
        {"a reason longer than the end's share", "fopen " + path + ": " + long_reason,
         "fopen " + path.substr(0, 56) + "..." + long_reason.substr(300 - 189)},
        // The cuts move off a character's second byte: the start loses one
        // byte, the end starts one later.
        {"no character split", "fopen " + accented + ": Permission denied",
         "fopen /" +
             [&] {
                 std::string s;
                 for (int i = 0; i < 59; i++) s += e_acute;
                 return s;
             }() +
             "..." +
             [&] {
                 std::string s;
                 for (int i = 0; i < 53; i++) s += e_acute;
                 return s;
             }() +
             ": Permission denied"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string got = test_reported_message([&] { error_report("%s", row.message.c_str()); });
        EXPECT_EQ(got, row.expected + "\n");
        EXPECT_LE(got.size(), 255u);
    }
}

TEST(ErrorReport, WithoutAHookWritesToStandardErrorAndExits) {
    EXPECT_EXIT(
        {
            error_display_hook = nullptr;
            error_report("wave_open %s: unknown format", "x.wav");
        },
        ::testing::ExitedWithCode(1), "^wave_open x\\.wav: unknown format\n$");
}

TEST(CheckedFopen, ReportsThePathAndTheSystemText) {
    std::string path = test_scratch_path("missing/in.wav");
    EXPECT_EQ(test_reported_message([&] { checked_fopen(path.c_str(), "rb"); }),
              "fopen " + path + ": No such file or directory\n");
    EXPECT_EQ(test_reported_message([&] { checked_fopen(path.c_str(), "wb"); }),
              "fopen " + path + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(CheckedFopen, GivesTheOpenStream) {
    std::string path = test_scratch_path("out.bin");
    std::string message = test_reported_message([&] {
        FILE* stream = checked_fopen(path.c_str(), "wb");
        ASSERT_NE(stream, nullptr);
        std::fclose(stream);
    });
    EXPECT_EQ(message, "");
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(CheckedAllocation, ReportsExhaustedMemory) {
    // count * size overflows, so calloc fails on every system.
    EXPECT_EQ(test_reported_message([] { checked_calloc(0xFFFFFFFFu, 0xFFFFFFFFu); }), "calloc: out of memory\n");

    void* block = nullptr;
    EXPECT_EQ(test_reported_message([&] { block = checked_malloc(64); }), "");
    EXPECT_NE(block, nullptr);
    std::free(block);

    auto* zeroed = static_cast<unsigned char*>(checked_calloc(16, 4));
    ASSERT_NE(zeroed, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(zeroed[i], 0);
    std::free(zeroed);
}

}  // namespace
