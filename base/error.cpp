// SPDX-License-Identifier: MIT
#include "base/error.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

thread_local ErrorDisplayHook error_display_hook = nullptr;

namespace {

// One buffer for each thread's reports: the message, "\n" and the
// terminating zero.
constexpr size_t ERROR_BUFFER_SIZE = 256;
thread_local char error_buffer[ERROR_BUFFER_SIZE];
// The whole message before it is shortened: room for two paths of the
// longest kind and the words around them.
thread_local char whole_message[3 * 4096];

// A UTF-8 continuation byte: a cut must not fall just before one.
bool continues_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Fits the message of `length` characters into `room` by keeping its start
// and its end, joined by "...". The end holds at least the last ": " and
// what follows it (the reason, in a message such as "fopen PATH: reason"),
// so a long path is shortened in its middle and the reason stays whole;
// neither cut splits a character. Returns the shortened length.
size_t shorten_in_middle(const char* message, size_t length, char* out, size_t room) {
    const size_t kept = room - 3;
    size_t reason = 0;
    for (size_t at = length; at >= 2; at--) {
        if (message[at - 2] == ':' && message[at - 1] == ' ') {
            reason = length - (at - 2);
            break;
        }
    }
    size_t tail = std::clamp(reason, kept / 2, kept - kept / 4);
    size_t head = kept - tail;
    size_t tail_start = length - tail;
    while (head > 0 && continues_character(message[head])) head--;
    while (tail_start < length && continues_character(message[tail_start])) tail_start++;
    std::memcpy(out, message, head);
    std::memcpy(out + head, "...", 3);
    std::memcpy(out + head + 3, message + tail_start, length - tail_start);
    return head + 3 + (length - tail_start);
}

}  // namespace

void error_report(const char* format, ...) {
    // Room for the text itself: the buffer less "\n" and the terminating zero.
    constexpr size_t text_room = ERROR_BUFFER_SIZE - 2;
    va_list args;
    va_start(args, format);
    int wanted = std::vsnprintf(whole_message, sizeof whole_message, format, args);
    va_end(args);
    size_t length = wanted < 0 ? 0 : std::min(static_cast<size_t>(wanted), sizeof whole_message - 1);
    if (length <= text_room) {
        std::memcpy(error_buffer, whole_message, length);
    } else {
        // A message too long for the buffer (a long path, say) is shortened
        // in the middle and marked there; it still ends in a line break.
        length = shorten_in_middle(whole_message, length, error_buffer, text_room);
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
