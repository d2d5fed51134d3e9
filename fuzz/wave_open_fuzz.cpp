// SPDX-License-Identifier: MIT
// wave_open on arbitrary bytes (both containers are probed), then every
// sample read in blocks, a rewind to the start and a seek to the end.
//
// Properties: a report is one of the system's messages; the reads end soon
// after the bytes do, whatever length the header announces; reading again
// after a rewind gives the same samples; the end of the data is a valid
// position and reads nothing, a negative length cannot be sought to.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "wave/wave.h"

namespace {

FuzzMemoryFile input;

// Block sizes in samples; the input's size picks one, so every size gets seen.
constexpr uint32_t BLOCKS[] = {1, 7, 256, 4096};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    input = fuzz_memory_file("wave_open_input");
    error_display_hook = fuzz_throwing_hook;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_fill(input, data, size);
    const uint32_t block = BLOCKS[size % 4];
    std::vector<int16_t> first(block), again(block);
    WaveFile* file = nullptr;
    try {
        WaveInfo info{};
        file = wave_open(input.path, &info);
        FUZZ_CHECK(file != nullptr);
        FUZZ_CHECK(info.format == SOUND_FORMAT_AIFF || info.format == SOUND_FORMAT_RIFF_WAVE);

        // Every sample, in blocks: at most one block of silence after the
        // bytes run out, then nothing.
        uint64_t total = 0;
        uint32_t first_count = 0;
        std::vector<int16_t> buffer(block);
        for (;;) {
            uint32_t got = wave_read(file, buffer.data(), block);
            FUZZ_CHECK(got <= block);
            if (total == 0) {
                first_count = got;
                first = buffer;
            }
            if (got == 0) break;
            total += got;
            FUZZ_CHECK(total <= size + block);
        }
        // The handle counts every channel's samples: frames x channels, at most 2^31 - 1.
        int64_t samples = info.frames;
        if (info.frames >= 0 && info.channels > 1)
            samples = std::min<int64_t>(static_cast<int64_t>(info.frames) * info.channels, INT32_MAX);
        if (samples >= 0) FUZZ_CHECK(total <= static_cast<uint64_t>(samples));

        if (samples >= 0) {
            wave_seek(file, 0);
            FUZZ_CHECK(wave_read(file, again.data(), block) == first_count);
            FUZZ_CHECK(std::equal(first.begin(), first.begin() + first_count, again.begin()));
            wave_seek(file, static_cast<int32_t>(samples));
            FUZZ_CHECK(wave_read(file, buffer.data(), block) == 0);
        } else {
            // A length past 2^31 - 1 reads as negative: no index lies inside it.
            for (int32_t index : {0, info.frames}) {
                bool refused = false;
                try {
                    wave_seek(file, index);
                } catch (const FuzzReport&) {
                    refused = true;
                }
                FUZZ_CHECK(refused);
            }
        }
    } catch (const FuzzReport&) {
    }
    // Closing a file opened for reading reports nothing.
    if (file) wave_close(file);
    return 0;
}
