// SPDX-License-Identifier: MIT
// A sound file that opens but cannot be read: the error comes mid-run, after
// the output has been created.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/sound_fixtures.h"
#include "support/test_support.h"

// A RIFF WAVE file of 24-bit samples with 300 bytes of data: it opens, and the
// first read reports "wave_read: only 8-bit and 16-bit audio supported".
inline void fixture_write_unreadable_sound(const std::string& path) {
    fixture_write_sound(path, 1, 24, 8000, 1, {});
    std::vector<uint8_t> bytes = test_read_file(path);
    bytes.resize(bytes.size() + 300, 0x11);
    bytes[40] = 0x2c;  // data size 300
    bytes[41] = 0x01;
    test_write_file(path, bytes);
}
