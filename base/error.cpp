#include "base/error.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>

ErrorDisplayHook error_display_hook = nullptr;

namespace {

// One buffer for every report: the message, "\n" and the terminating zero.
constexpr size_t ERROR_BUFFER_SIZE = 256;
char error_buffer[ERROR_BUFFER_SIZE];

}  // namespace

void error_report(const char* format, ...) {
    // Room for the text itself: the buffer less "\n" and the terminating zero.
    constexpr size_t text_room = ERROR_BUFFER_SIZE - 2;
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(error_buffer, text_room + 1, format, args);
    va_end(args);
    size_t length = wanted < 0 ? 0 : static_cast<size_t>(wanted);
    if (wanted < 0) error_buffer[0] = '\0';
    if (length > text_room) {
        // A message too long for the buffer (a long path, say) is cut and
        // marked as cut; it still ends in a line break.
        length = text_room;
        std::memcpy(error_buffer + length - 3, "...", 3);
    }
    error_buffer[length] = '\n';
    error_buffer[length + 1] = '\0';

    // A hook shows the message, then ends the program or throws. Without one,
    // or after one that returned, the message must not be lost and the caller
    // must not carry on as if nothing had happened.
    if (error_display_hook) error_display_hook(error_buffer);
    std::fputs(error_buffer, stderr);
    std::exit(1);
}

void* checked_malloc(uint32_t size) {
    void* block = std::malloc(size);
    if (!block) error_report("malloc: out of memory");
    return block;
}

void* checked_calloc(uint32_t count, uint32_t size) {
    void* block = std::calloc(count, size);
    if (!block) error_report("calloc: out of memory");
    return block;
}
