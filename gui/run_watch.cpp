#include "gui/run_watch.h"

#include <time.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/convert_advice.h"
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
        ui_run_progress(done, watch.window_count);
    }
    if (ui_run_poll()) watch.stop = true;
    return watch.stop ? 1 : 0;
}

bool run_watch_vocode(VocodeJob job) {
    job.start_hook = gui_start_hook;
    job.progress_hook = gui_progress_hook;
    job.error_hook = gui_error_hook;
    job.stop_abandons_output = true;

    watch = Watch{};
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
    ui_set_status(run_watch_finished_text(job.output_path, seconds).c_str());
    return true;
}

std::string run_watch_length_text(uint64_t frames, uint32_t rate) {
    uint64_t tenths = rate ? static_cast<uint64_t>(std::llround(static_cast<double>(frames) * 10.0 / rate)) : 0;
    uint64_t hours = tenths / 36000, minutes = tenths / 600 % 60, rest = tenths % 600;
    char text[48];
    if (hours)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%" PRIu64, hours, minutes,
                      rest / 10, rest % 10);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ".%" PRIu64, minutes, rest / 10, rest % 10);
    return text;
}

std::string run_watch_finished_text(const char* output_path, double seconds) {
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
    return "Wrote " + name + what + " in " + seconds_text(seconds);
}
