// SPDX-License-Identifier: MIT
// Two whole runs through vocode_state_run, each on a record of its own in a
// thread of its own, side by side in one process: each gives the bytes (or
// the message) that the command line gives for it in a process of its own,
// reports through its own thread's error hook, and a run that fails or is
// cancelled leaves the file that was there and stops nothing of the other.
// Built with ThreadSanitizer by scripts/run-thread-sanitizer-tests.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "params/parameters.h"
#include "run/output_replace.h"
#include "run/run.h"
#include "run/state.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

enum class Modulator { wave16, aiff8, stereo };
enum class Carrier { wave16, aiff16, at_22050_hz, stereo, built_in };
enum class Ending {
    finishes,       // the command line's bytes
    fails_in_loop,  // its progress hook reports at the fourth window
    refused,        // the command line's message
    cancelled,      // its progress hook stops it at the fourth window
};

// One of the two runs: its inputs, the command line's options for it (the
// job is given the same) and how it ends.
struct Side {
    Modulator modulator;
    Carrier carrier;
    std::vector<std::string> flags;
    Ending ending = Ending::finishes;
};

struct PairRow {
    const char* name;
    Side sides[2];
    // Outputs through named temporary files, as on a filesystem without
    // files that have no name: both runs register theirs at the same time.
    bool named_temporaries = false;
};

void PrintTo(const PairRow& row, std::ostream* os) { *os << row.name; }

const PairRow pair_rows[] = {
    {"plain_files",
     {{Modulator::wave16, Carrier::wave16, {}},
      {Modulator::aiff8, Carrier::aiff16, {"--window-ms", "20", "--bands", "8"}}}},
    {"both_converting",
     {{Modulator::stereo, Carrier::wave16, {"--convert"}},
      {Modulator::wave16, Carrier::at_22050_hz, {"--convert", "--window-ms", "40"}}}},
    {"built_in_carrier",
     {{Modulator::wave16, Carrier::built_in, {"--carrier-synth", "saw", "--pitch", "110,165"}},
      {Modulator::aiff8, Carrier::wave16, {"--formant-shift", "3", "--noise", "20"}}}},
    {"one_fails_in_its_loop",
     {{Modulator::wave16, Carrier::wave16, {}, Ending::fails_in_loop},
      {Modulator::stereo, Carrier::aiff16, {"--convert", "--window-ms", "30"}}}},
    {"one_refused",
     {{Modulator::wave16, Carrier::stereo, {}, Ending::refused},
      {Modulator::aiff8, Carrier::wave16, {"--bands", "24"}}}},
    {"named_temporary_files",
     {{Modulator::wave16, Carrier::aiff16, {"--window-ms", "25"}},
      {Modulator::wave16, Carrier::wave16, {}, Ending::fails_in_loop}},
     true},
    {"one_cancelled",
     {{Modulator::aiff8, Carrier::wave16, {}, Ending::cancelled},
      {Modulator::wave16, Carrier::built_in, {"--carrier-synth", "noise"}}}},
};

// What each thread runs: its side a few times, one output after another on one record.
constexpr int ROUNDS = 3;
const Bytes old_output = {'o', 'l', 'd'};

[[noreturn]] void throw_report(const char* message) { throw ReportedError(message); }
[[noreturn]] void sentinel_hook(const char*) { throw ReportedError("the main thread's hook\n"); }
int report_at_fourth_window(int32_t window_index) {
    if (window_index == 3) error_report("window %d refused by the test", window_index);
    return 0;
}
int stop_at_fourth_window(int32_t window_index) { return window_index == 3 ? 1 : 0; }

// The job's parameters from the command line's options, read as the table reads them.
VocodeUserParams params_from_flags(const std::vector<std::string>& flags) {
    VocodeUserParams params;
    vocode_user_params_defaults(&params);
    for (size_t k = 0; k < flags.size(); k++) {
        int id = 0;
        while (id < VOCODE_PARAM_COUNT && flags[k] != vocode_parameter_table[id].flag) id++;
        EXPECT_LT(id, VOCODE_PARAM_COUNT) << flags[k];
        if (id == VOCODE_PARAM_COUNT) break;
        const VocodeParameter& row = vocode_parameter_table[id];
        if (row.kind == VocodeParamKind::check_mark)
            row.store(&params, row.flag_value);
        else
            EXPECT_TRUE(vocode_parameter_parse(static_cast<VocodeParamId>(id), flags[++k].c_str(), &params));
    }
    return params;
}

// A side's files, named apart from the other's.
struct SideFiles {
    std::string modulator, carrier;  // carrier empty for a built-in carrier
    std::string by_process;
    std::vector<std::string> by_thread;
};

SideFiles write_inputs(const Side& side, int index) {
    const std::string prefix = "side" + std::to_string(index) + "_";
    SideFiles f;
    const uint32_t length = index == 0 ? 30000 : 24000;
    switch (side.modulator) {
        case Modulator::wave16:
            f.modulator = test_scratch_path(prefix + "mod.wav");
            fixture_write_sound(f.modulator, FIXTURE_WAVE, 16, 44100, 1, fixture_voice(length, 16, 1 + index));
            break;
        case Modulator::aiff8:
            f.modulator = test_scratch_path(prefix + "mod.aiff");
            fixture_write_sound(f.modulator, FIXTURE_AIFF, 8, 22050, 1, fixture_voice(length / 2, 8, 3 + index));
            break;
        case Modulator::stereo: {
            // Two different channels, which the conversion mixes.
            f.modulator = test_scratch_path(prefix + "mod.wav");
            std::vector<int16_t> left = fixture_voice(length, 16, 5), right = fixture_saw(length, 16, 89), both;
            for (uint32_t i = 0; i < length; i++) both.insert(both.end(), {left[i], right[i]});
            fixture_write_sound(f.modulator, FIXTURE_WAVE, 16, 44100, 2, both);
            break;
        }
    }
    switch (side.carrier) {
        case Carrier::wave16:
            f.carrier = test_scratch_path(prefix + "car.wav");
            fixture_write_sound(f.carrier, FIXTURE_WAVE, 16, 44100, 1, fixture_saw(7000, 16, 101));
            break;
        case Carrier::aiff16:
            f.carrier = test_scratch_path(prefix + "car.aiff");
            fixture_write_sound(f.carrier, FIXTURE_AIFF, 16, 44100, 1, fixture_saw(5000, 16, 57));
            break;
        case Carrier::at_22050_hz:
            f.carrier = test_scratch_path(prefix + "car.wav");
            fixture_write_sound(f.carrier, FIXTURE_WAVE, 16, 22050, 1, fixture_saw(6000, 16, 43));
            break;
        case Carrier::stereo:
            f.carrier = test_scratch_path(prefix + "car.wav");
            fixture_write_sound(f.carrier, FIXTURE_WAVE, 16, 44100, 2, fixture_saw(8000, 16, 61));
            break;
        case Carrier::built_in:
            break;
    }
    f.by_process = test_scratch_path(prefix + "process.wav");
    for (int r = 0; r < ROUNDS; r++) {
        f.by_thread.push_back(test_scratch_path(prefix + "thread" + std::to_string(r) + ".wav"));
        test_write_file(f.by_thread.back(), old_output);
    }
    return f;
}

// What a thread saw of its side's runs.
struct SideResult {
    std::vector<std::string> messages;  // by round, "" when nothing was reported
    std::vector<VocodeRunEnd> ends;
};

void run_side(const Side& side, const SideFiles& files, SideResult* result) {
    VocodeState state;
    for (const std::string& output : files.by_thread) {
        VocodeJob job{};
        job.modulator_path = files.modulator.c_str();
        job.carrier_path = files.carrier.empty() ? nullptr : files.carrier.c_str();
        job.output_path = output.c_str();
        job.params = params_from_flags(side.flags);
        job.error_hook = throw_report;
        job.progress_hook = side.ending == Ending::fails_in_loop ? report_at_fourth_window
                            : side.ending == Ending::cancelled   ? stop_at_fourth_window
                                                                 : nullptr;
        job.stop_abandons_output = true;
        std::string message;
        VocodeRunEnd end = VOCODE_RUN_FINISHED;
        try {
            end = vocode_state_run(&state, &job);
        } catch (const ReportedError& e) {
            message = e.what();
        }
        result->messages.push_back(message);
        result->ends.push_back(end);
    }
}

// Names in the folder that a replaced output leaves while it is written.
std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::string name = entry.path().filename().string();
        if (name.find(".korvel-") != std::string::npos) names.push_back(name);
    }
    return names;
}

class ParallelRunTest : public ::testing::TestWithParam<PairRow> {};

TEST_P(ParallelRunTest, EachRunGivesWhatItsOwnProcessGives) {
    const PairRow& row = GetParam();
    SideFiles files[2];
    std::string cli_message[2];
    for (int i = 0; i < 2; i++) {
        const Side& side = row.sides[i];
        files[i] = write_inputs(side, i);
        std::string args;
        for (const std::string& flag : side.flags) args += test_shell_quote(flag) + " ";
        args += test_shell_quote(files[i].modulator) + " ";
        if (!files[i].carrier.empty()) args += test_shell_quote(files[i].carrier) + " ";
        args += test_shell_quote(files[i].by_process);
        if (side.ending == Ending::finishes || side.ending == Ending::refused) {
            CliResult cli = test_run_cli(args);
            ASSERT_EQ(cli.status, side.ending == Ending::finishes ? 0 : 1) << cli.err;
            cli_message[i] = cli.err;
        }
    }

    // The main thread's hook is its own: the runs' threads install theirs.
    error_display_hook = sentinel_hook;
    vocode_output_test_refuse_tmpfile(row.named_temporaries);
    SideResult results[2];
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; i++)
        threads.emplace_back(run_side, std::cref(row.sides[i]), std::cref(files[i]), &results[i]);
    for (std::thread& t : threads) t.join();
    vocode_output_test_refuse_tmpfile(false);
    EXPECT_EQ(error_display_hook, &sentinel_hook);

    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE("side " + std::to_string(i));
        const Side& side = row.sides[i];
        for (int r = 0; r < ROUNDS; r++) {
            SCOPED_TRACE("round " + std::to_string(r));
            const std::string& message = results[i].messages[r];
            const Bytes output = test_read_file(files[i].by_thread[r]);
            switch (side.ending) {
                case Ending::finishes:
                    EXPECT_EQ(message, "");
                    EXPECT_EQ(results[i].ends[r], VOCODE_RUN_FINISHED);
                    EXPECT_TRUE(output == test_read_file(files[i].by_process));
                    break;
                case Ending::fails_in_loop:
                    EXPECT_EQ(message, "window 3 refused by the test\n");
                    EXPECT_EQ(output, old_output);
                    break;
                case Ending::refused:
                    // The command line may add advice after the message.
                    EXPECT_FALSE(message.empty());
                    EXPECT_EQ(cli_message[i].compare(0, message.size(), message), 0) << cli_message[i];
                    EXPECT_EQ(output, old_output);
                    break;
                case Ending::cancelled:
                    EXPECT_EQ(message, "");
                    EXPECT_EQ(results[i].ends[r], VOCODE_RUN_STOPPED);
                    EXPECT_EQ(output, old_output);
                    break;
            }
        }
    }
    EXPECT_EQ(temporaries(test_scratch_dir()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Pairs, ParallelRunTest, ::testing::ValuesIn(pair_rows), RowName());

}  // namespace
