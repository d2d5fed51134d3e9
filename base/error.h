// SPDX-License-Identifier: MIT
// Program-wide fatal error reporting and allocation / stream opening that
// report their own failure.
#pragma once
#include <cstdint>
#include <cstdio>

// Receives the finished message (text plus "\n"); the text lives in the
// reporting thread's 256-byte buffer and is valid only until that thread's
// next report.
using ErrorDisplayHook = void (*)(const char* message);

// The calling thread's hook: each thread has its own, empty when the thread
// starts, so runs in different threads report each through its own hook
// (vocode_state_run installs the job's in the thread that runs it). While it
// is empty, error_report writes the message to standard error and ends the
// program with exit status 1.
//
// The error contract: error_report never returns to its caller, so no caller
// tests for failure. A hook shows the message and then either ends the program
// or throws; a front end that carries on after an error throws from its hook
// and catches around vocode_run, which releases the run's files and buffers
// as the exception passes. A hook that returns is treated as if none were
// installed: the message goes to standard error and the program ends with
// exit status 1.
//
// Declared with the general model of thread-local access: in a position-
// independent program the linker may rewrite the initial-exec model's
// address sum into a lea, which leaves the flags as they were, while the
// sanitized build's null-pointer check reads them right after it (a report
// of a store to a null pointer where there is none).
extern thread_local ErrorDisplayHook error_display_hook [[gnu::tls_model("global-dynamic")]];

// Formats the message into the calling thread's buffer, appends "\n" and
// calls the thread's hook. Never returns. A message of more than 254
// characters is shortened to 254 in its middle, marked by "...": its start
// stays, and its end, at least half of what is kept, holds its last ": "
// part whole (the reason after a path), up to three quarters of what is
// kept; no cut splits a UTF-8 character.
[[noreturn, gnu::format(printf, 1, 2)]] void error_report(const char* format, ...);

// malloc; on failure reports "malloc: out of memory".
void* checked_malloc(uint32_t size);
// calloc; on failure reports "calloc: out of memory".
void* checked_calloc(uint32_t count, uint32_t size);
// fopen; on failure reports "fopen %s: %s" (path, strerror(errno)).
FILE* checked_fopen(const char* path, const char* mode);
