// Program-wide fatal error reporting and allocation / stream opening that
// report their own failure.
#pragma once
#include <cstdint>
#include <cstdio>

// Receives the finished message (text plus "\n"); the text lives in a shared
// 256-byte buffer and is valid only until the next report.
using ErrorDisplayHook = void (*)(const char* message);

// Empty at program start. While it is empty, error_report writes the message to
// standard error and ends the program with exit status 1.
extern ErrorDisplayHook error_display_hook;

// Formats the message into the shared buffer (shortened to fit: at most 254
// characters, ending in "..." when cut), appends "\n" and calls the hook.
// Returns only if the hook returns.
[[gnu::format(printf, 1, 2)]] void error_report(const char* format, ...);

// malloc; on failure reports "malloc: out of memory" and gives null should the
// hook return.
void* checked_malloc(uint32_t size);
// calloc; on failure reports "calloc: out of memory".
void* checked_calloc(uint32_t count, uint32_t size);
// fopen; on failure reports "fopen %s: %s" (path, strerror(errno)).
FILE* checked_fopen(const char* path, const char* mode);
