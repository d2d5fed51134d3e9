// SPDX-License-Identifier: MIT
#include "gui/run_watch.h"

#include <time.h>

#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "gui/convert_advice.h"
#include "run/convert.h"
#include "run/output_container.h"
#include "run/report.h"
#include "gui/settings.h"
#include "base/error.h"
#include "wave/wave.h"

const char run_watch_cancelled_text[] = "Cancelled";

namespace {

// How often the window handles its input during a run, and after how long the
// progress row shows.
constexpr double poll_interval = 0.05;
constexpr double progress_delay = 0.5;

struct Watch {
    bool active = false;
    timespec started{};
    double last_poll = 0.0;
    bool progress_shown = false;
    bool stop = false;
    uint32_t window_count = 0;
    // The run's rate and window step (before the first window) and its clip
    // figures (after the loop).
    VocodeRunReport report{};
};
Watch watch;

// Thrown by the error hook through the run: the message without its "\n".
struct RunFailure {
    std::string text;
};

double seconds_since(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

// Reading the written file back: a failure ends the reading, not the program.
struct ReadBack {};
[[noreturn]] void read_back_failed(const char*) { throw ReadBack{}; }

// The window's names for the volume and for conversion: their labels.
std::string label_of(VocodeParamId id) {
    std::string label = vocode_parameter_table[id].label;
    if (label.size() > 2 && label.compare(label.size() - 2, 2, " :") == 0) label.resize(label.size() - 2);
    return label;
}
std::string volume_name() { return label_of(VOCODE_PARAM_VOLUME); }
std::string convert_name() { return "\"" + label_of(VOCODE_PARAM_CONVERT) + "\""; }

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

}  // namespace

bool run_watch_active() { return watch.active; }

void run_watch_fail(const char* message) {
    RunFailure failure{message};
    if (!failure.text.empty() && failure.text.back() == '\n') failure.text.pop_back();
    throw failure;
}

void run_watch_start(uint32_t window_count) {
    if (watch.active) watch.window_count = window_count;
}

int run_watch_progress(int32_t window_index) {
    if (!watch.active) return 0;
    double now = seconds_since(watch.started);
    if (now - watch.last_poll < poll_interval) return watch.stop ? 1 : 0;
    watch.last_poll = now;
    if (now >= progress_delay) {
        watch.progress_shown = true;
        uint32_t done = window_index < 0 ? 0u : static_cast<uint32_t>(window_index) + 1;
        ui_run_progress(
            done, watch.window_count,
            run_watch_progress_text(done, watch.window_count, watch.report.window_step, watch.report.modulator_rate)
                .c_str());
    }
    if (ui_run_poll()) watch.stop = true;
    return watch.stop ? 1 : 0;
}

bool run_watch_vocode(VocodeJob job) {
    job.start_hook = gui_start_hook;
    job.progress_hook = gui_progress_hook;
    job.error_hook = gui_error_hook;
    job.stop_abandons_output = true;
    job.band_summary = ui_run_band_summary();
    // As the command line notes it before its run: a carrier used at another rate.
    uint32_t modulator_rate = 0, carrier_rate = 0;
    const bool rates_differ = !job.params.convert && vocode_convert_rates_differ(job.modulator_path, job.carrier_path,
                                                                                 &modulator_rate, &carrier_rate);

    watch = Watch{};
    job.report = &watch.report;
    watch.active = true;
    clock_gettime(CLOCK_MONOTONIC, &watch.started);
    ui_run_begin();
    VocodeRunEnd end = VOCODE_RUN_FINISHED;
    RunFailure failure{};
    bool failed = false;
    try {
        end = vocode_run(&job);
    } catch (const RunFailure& caught) {
        failure = caught;
        failed = true;
    }
    double seconds = seconds_since(watch.started);
    watch.active = false;
    ui_run_end();

    if (failed) {
        ui_set_status(failure.text.c_str());
        ui_message((failure.text + settings_convert_advice(failure.text.c_str())).c_str());
        return false;
    }
    if (end == VOCODE_RUN_STOPPED) {
        ui_set_status(run_watch_cancelled_text);
        return false;
    }
    std::vector<std::string> notes;
    const std::string clip = vocode_clip_note(&watch.report, volume_name().c_str());
    if (!clip.empty()) notes.push_back(clip);
    if (rates_differ) notes.push_back(vocode_rate_note(carrier_rate, modulator_rate, convert_name().c_str()));
    ui_set_status(
        run_watch_status_text(run_watch_finished_text(job.output_path, seconds, time(nullptr)), notes).c_str());
    ui_run_finished(job.output_path);
    return true;
}

std::string run_watch_status_text(const std::string& finished, const std::vector<std::string>& notes) {
    std::string text = finished;
    bool noted = false;
    for (const std::string& note : notes) {
        if (note.empty()) continue;
        text += ". " + note;
        text[text.size() - note.size()] = static_cast<char>(std::toupper(static_cast<unsigned char>(note[0])));
        noted = true;
    }
    return noted ? text + "." : text;
}

std::string run_watch_clock_text(uint64_t frames, uint32_t rate) {
    const uint64_t seconds = rate ? static_cast<uint64_t>(std::llround(static_cast<double>(frames) / rate)) : 0;
    char text[48];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, seconds / 60, seconds % 60);
    return text;
}

std::string run_watch_progress_text(uint32_t done, uint32_t window_count, uint32_t window_step, uint32_t rate) {
    if (rate == 0) return "Window " + std::to_string(done) + " of " + std::to_string(window_count);
    return run_watch_clock_text(static_cast<uint64_t>(done) * window_step, rate) + " of " +
           run_watch_clock_text(static_cast<uint64_t>(window_count) * window_step, rate);
}

std::string run_watch_length_text(uint64_t frames, uint32_t rate) {
    uint64_t tenths = rate ? static_cast<uint64_t>(std::llround(static_cast<double>(frames) * 10.0 / rate)) : 0;
    uint64_t hours = tenths / 36000, minutes = tenths / 600 % 60, rest = tenths % 600;
    char text[48];
    if (hours)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%" PRIu64, hours, minutes, rest / 10,
                      rest % 10);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, minutes, rest / 10, rest % 10);
    return text;
}

std::string run_watch_finished_text(const char* output_path, double seconds, time_t finished_at) {
    const char* slash = std::strrchr(output_path, '/');
    std::string name = slash ? slash + 1 : output_path;
    ErrorDisplayHook saved = error_display_hook;
    error_display_hook = read_back_failed;
    std::string what;
    try {
        WaveInfo info{};
        WaveFile* file = wave_open(output_path, &info);
        wave_close(file);
        // Frames in every container (wave/wave.h).
        uint64_t frames = info.frames < 0 ? 0u : static_cast<uint64_t>(info.frames);
        what = ": " + run_watch_length_text(frames, info.rate) + " of " + std::to_string(info.rate) + " Hz " +
               std::to_string(info.bits) + "-bit " + (info.channels == 2 ? "stereo " : "") + "audio";
    } catch (const ReadBack&) {
        what.clear();
    }
    error_display_hook = saved;
    // A container that libsndfile wrote, read back by libsndfile.
    VocodeOutputSummary summary;
    if (what.empty() && vocode_output_summary(output_path, &summary))
        what = ": " + run_watch_length_text(summary.frames, summary.rate) + " of " + std::to_string(summary.rate) +
               " Hz " + summary.coding + " audio";
    char clock[16] = "";
    tm local{};
    if (localtime_r(&finished_at, &local)) std::strftime(clock, sizeof clock, "%H:%M", &local);
    return "Wrote " + name + " at " + clock + what + " in " + seconds_text(seconds);
}
