// SPDX-License-Identifier: MIT
// The window loop as a stream, against the file loop: whatever the block
// size, the stream gives out the file loop's samples after its latency. And
// runs on records of their own, side by side in threads of one process, give
// the bytes that separate processes give.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "dsp/signal.h"
#include "dsp/sound.h"
#include "dsp/geometry.h"
#include "dsp/stream.h"
#include "run/state.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

using Samples = std::vector<int16_t>;

struct StreamCase {
    const char* name;
    uint32_t n, v;
    int32_t bands;
    int normalize;
    uint32_t modulator_length;
    uint32_t carrier_length;  // shorter than the modulator: the carrier loops
};

const StreamCase stream_cases[] = {
    {"n64_half_overlap", 64, 32, 8, 1, 3001, 500},
    {"n256_no_overlap", 256, 0, 16, 1, 2999, 4000},
    {"n512_odd_overlap_plain", 512, 101, 7, 0, 5003, 701},
    {"n2048_half_overlap", 2048, 1024, 16, 1, 9001, 3000},
    {"n1024_modulator_shorter_than_a_window", 1024, 512, 16, 1, 700, 300},
    {"n128_modulator_shorter_than_the_overlap", 128, 64, 4, 1, 40, 90},
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Blocks of one sample, of a host's usual sizes, and of an odd size that
// never meets a window boundary the same way twice.
const uint32_t block_sizes[] = {1, 64, 4096, 777};

// A signal path set up as a run's for the case, without files: 16-bit
// samples on every side, as the case's files have.
struct StreamRun {
    VocodeSignal state;
    VocodeStream stream{};

    explicit StreamRun(const StreamCase& c) {
        state.params.window_length = c.n;
        state.params.window_overlap = c.v;
        state.params.band_count = c.bands;
        state.params.volume = 1.0;
        state.params.normalize = c.normalize;
        state.params.modulator_rate = 44100;
        state.modulator_full_scale = state.carrier_full_scale = state.output_full_scale = 32767;
        const VocodeSoundSetup plain = {};  // the plain bands, no sound option
        vocode_signal_alloc_buffers(&state, &plain);
        fft_create_tables(&state.tables.cos_table, &state.tables.sin_table, &state.tables.bitrev_table,
                          static_cast<int32_t>(c.n));
        vocode_stream_start(&stream, &state);
    }
    ~StreamRun() { vocode_signal_free_buffers(&state); }
    StreamRun(const StreamRun&) = delete;
    StreamRun& operator=(const StreamRun&) = delete;
};

class StreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StreamTest, EveryBlockSizeGivesTheFileLoopsSamplesAfterTheLatency) {
    const StreamCase& c = GetParam();
    test_install_throwing_hook();
    fixture_quiet_hooks();
    const std::string modulator = test_scratch_path("modulator.wav");
    const std::string carrier = test_scratch_path("carrier.wav");
    const std::string output = test_scratch_path("output.wav");
    const Samples voice = fixture_voice(c.modulator_length, 16, 7);
    const Samples saw = fixture_saw(c.carrier_length, 16, 93);
    fixture_write_sound(modulator, FIXTURE_WAVE, 16, 44100, 1, voice);
    fixture_write_sound(carrier, FIXTURE_WAVE, 16, 44100, 1, saw);
    fixture_vocode(modulator, carrier, output, FixtureRun{c.n, c.v, c.bands, 1.0, c.normalize});
    const Samples expected = fixture_read_sound(output);
    ASSERT_GE(expected.size(), c.n);

    // The inputs as the file loop reads them: the modulator, then silence;
    // the carrier looped; as many samples as its windows took.
    const size_t total = expected.size();
    Samples modulator_in(total, 0), carrier_in(total);
    std::copy_n(voice.begin(), std::min(voice.size(), total), modulator_in.begin());
    for (size_t k = 0; k < total; k++) carrier_in[k] = saw[k % saw.size()];

    for (uint32_t block : block_sizes) {
        SCOPED_TRACE("blocks of " + std::to_string(block));
        StreamRun run(c);
        const uint32_t latency = vocode_stream_latency(&run.stream);
        ASSERT_EQ(latency, c.n - 1);
        Samples out(total + latency);
        for (size_t at = 0; at < total; at += block) {
            uint32_t count = static_cast<uint32_t>(std::min<size_t>(block, total - at));
            vocode_stream_process(&run.stream, modulator_in.data() + at, carrier_in.data() + at, out.data() + at,
                                  count);
        }
        vocode_stream_finish(&run.stream, out.data() + total);

        EXPECT_TRUE(std::all_of(out.begin(), out.begin() + latency, [](int16_t s) { return s == 0; }))
            << "the latency is silent";
        Samples delayed(out.begin() + latency, out.end());
        ASSERT_EQ(delayed.size(), expected.size());
        auto differ = std::mismatch(delayed.begin(), delayed.end(), expected.begin());
        EXPECT_TRUE(differ.first == delayed.end()) << "first difference at sample " << (differ.first - delayed.begin())
                                                   << ": " << *differ.first << " instead of " << *differ.second;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamTest, ::testing::ValuesIn(stream_cases), RowName());

// ---------------------------------------------------------------------------
// Runs side by side

struct ParallelRun {
    const char* name;
    int32_t window_ms;
    uint32_t voice_seed;
    uint32_t saw_period;
};

// Different window lengths, so that the transforms of different lengths run
// at the same time.
const ParallelRun parallel_runs[] = {{"default_window", 67, 3, 101}, {"short_window", 20, 4, 57}};

// One whole run on a record of its own, as the command line makes it with
// the window length given and every other parameter at its default.
void run_on_record(const std::string& modulator, const std::string& carrier, const std::string& output,
                   int32_t window_ms) {
    VocodeState state;
    state.params.modulator_path = modulator.c_str();
    state.params.carrier_path = carrier.c_str();
    state.params.output_path = output.c_str();
    state.params.band_count = 16;
    state.params.volume = 1.0;
    state.params.normalize = 1;
    vocode_state_open_files(&state);
    vocode_signal_apply_geometry(&state, window_ms, 50);
    vocode_state_vocode(&state);
}

TEST(ParallelRuns, TwoThreadsGiveTheBytesOfTwoProcesses) {
    test_install_throwing_hook();
    struct Files {
        std::string modulator, carrier, by_process;
        std::vector<std::string> by_thread;
    };
    constexpr int rounds = 3;
    std::vector<Files> files;
    for (const ParallelRun& run : parallel_runs) {
        Files f;
        f.modulator = test_scratch_path(std::string(run.name) + "_modulator.wav");
        f.carrier = test_scratch_path(std::string(run.name) + "_carrier.wav");
        f.by_process = test_scratch_path(std::string(run.name) + "_process.wav");
        for (int r = 0; r < rounds; r++)
            f.by_thread.push_back(test_scratch_path(std::string(run.name) + "_thread" + std::to_string(r) + ".wav"));
        fixture_write_sound(f.modulator, FIXTURE_WAVE, 16, 44100, 1, fixture_voice(30000, 16, run.voice_seed));
        fixture_write_sound(f.carrier, FIXTURE_WAVE, 16, 44100, 1, fixture_saw(7000, 16, run.saw_period));
        CliResult cli = test_run_cli(
            test_shell_words({"--window-ms", std::to_string(run.window_ms), f.modulator, f.carrier, f.by_process}));
        ASSERT_EQ(cli.status, 0) << cli.err;
        files.push_back(f);
    }

    std::vector<std::thread> threads;
    for (size_t i = 0; i < files.size(); i++)
        threads.emplace_back([&files, i] {
            for (const std::string& output : files[i].by_thread)
                run_on_record(files[i].modulator, files[i].carrier, output, parallel_runs[i].window_ms);
        });
    for (std::thread& t : threads) t.join();

    for (size_t i = 0; i < files.size(); i++) {
        SCOPED_TRACE(parallel_runs[i].name);
        const std::vector<uint8_t> expected = test_read_file(files[i].by_process);
        for (const std::string& output : files[i].by_thread) EXPECT_TRUE(test_read_file(output) == expected);
    }
}

}  // namespace
