// SPDX-License-Identifier: MIT
// checked_fopen in an object of its own: a program that opens no stream (the
// plugin) links error_report without the C library's fopen.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/error.h"

FILE* checked_fopen(const char* path, const char* mode) {
    FILE* stream = std::fopen(path, mode);
    if (!stream) error_report("fopen %s: %s", path, std::strerror(errno));
    return stream;
}
