// Error reporting: the exact text handed to the hook, shortening of long
// messages, the checked wrappers, and the behaviour without a hook.
#include "wave/error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "support/test_support.h"

// Under AddressSanitizer an impossible calloc must give null, as the C
// library's does, instead of ending the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

// A hook that returns, keeping what it was handed.
const char* last_message = nullptr;
std::string last_text;
void keeping_hook(const char* message) {
    last_message = message;
    last_text = message;
}

TEST(ErrorReport, HandsTheFormattedTextWithALineBreak) {
    EXPECT_EQ(test_reported_message([] { error_report("malloc: out of memory"); }), "malloc: out of memory\n");
    EXPECT_EQ(test_reported_message([] { error_report("fopen %s: %s", "/tmp/in.wav", "No such file or directory"); }),
              "fopen /tmp/in.wav: No such file or directory\n");
    EXPECT_EQ(test_reported_message([] { error_report("wave_read: read error: %s", std::strerror(EIO)); }),
              "wave_read: read error: Input/output error\n");
}

TEST(ErrorReport, ReturnsWhenTheHookReturnsAndReusesOneBuffer) {
    error_display_hook = keeping_hook;
    error_report("first %d", 1);
    const char* first = last_message;
    EXPECT_EQ(last_text, "first 1\n");
    error_report("second");
    EXPECT_EQ(last_text, "second\n");
    // The text handed over earlier now reads as the later report.
    EXPECT_EQ(last_message, first);
    EXPECT_STREQ(first, "second\n");
    error_display_hook = nullptr;
}

TEST(ErrorReport, ShortensMessagesThatDoNotFitAndMarksThem) {
    // 254 characters of text fit the 256-byte buffer with "\n" and the zero.
    std::string fits(254, 'x');
    EXPECT_EQ(test_reported_message([&] { error_report("%s", fits.c_str()); }), fits + "\n");

    std::string one_more(255, 'y');
    EXPECT_EQ(test_reported_message([&] { error_report("%s", one_more.c_str()); }), std::string(251, 'y') + "...\n");

    // The longest path the window accepts, in both messages that carry a path.
    std::string path = "/" + std::string(254, 'p');
    struct Row {
        const char* format;
        const char* before_path;
    };
    for (const Row& row : {Row{"fopen %s: %s", "fopen "}, Row{"wave_open %s: unknown format", "wave_open "}}) {
        SCOPED_TRACE(row.format);
        std::string message =
            test_reported_message([&] { error_report(row.format, path.c_str(), "No such file or directory"); });
        EXPECT_EQ(message, (row.before_path + path).substr(0, 251) + "...\n");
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

    error_display_hook = keeping_hook;
    last_text.clear();
    EXPECT_EQ(checked_fopen(path.c_str(), "wb"), nullptr);
    EXPECT_EQ(last_text, "fopen " + path + ": No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(path));
    error_display_hook = nullptr;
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

    error_display_hook = keeping_hook;
    last_text.clear();
    EXPECT_EQ(checked_calloc(0xFFFFFFFFu, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(last_text, "calloc: out of memory\n");
    error_display_hook = nullptr;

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
