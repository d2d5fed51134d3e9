// SPDX-License-Identifier: MIT
// korvel-vocode: the vocoder on the command line.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "cli/convert_advice.h"
#include "cli/options.h"
#include "cli/presets.h"
#include "run/run.h"
#include "run/temporary.h"
#include "base/version.h"
#include "base/error.h"

namespace {

// Progress on a terminal only, and only once a run has lasted about a second.
bool progress_wanted = false;
volatile sig_atomic_t progress_shown = 0;  // read by the signal handler too
uint32_t progress_total = 0;
timespec progress_started;

double seconds_since(const timespec& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) * 1e-9;
}

void clear_progress() {
    if (progress_shown) {
        std::fputs("\r\033[K", stderr);
        progress_shown = 0;
    }
}

// SIGINT, SIGTERM or SIGHUP during a run: the incomplete output (or its
// temporary file) goes, the progress line is cleared, and the program ends with
// 128 + the signal's number. Only async-signal-safe calls.
extern "C" void cli_signal_handler(int signal_number) {
    vocode_temporary_remove_all();
    if (progress_shown) {
        static const char clear[] = "\r\033[K";
        ssize_t written = write(STDERR_FILENO, clear, sizeof clear - 1);
        (void)written;
    }
    _exit(128 + signal_number);
}

void cli_install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = cli_signal_handler;
    sigfillset(&action.sa_mask);  // one handler at a time
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal_number, &action, nullptr);
}

void cli_start_hook(uint32_t window_count) {
    progress_total = window_count;
    progress_wanted = isatty(STDERR_FILENO) == 1;
    clock_gettime(CLOCK_MONOTONIC, &progress_started);
}

int cli_progress_hook(int32_t window_index) {
    // Look at the clock only every 64 windows: a window takes microseconds.
    if (!progress_wanted || (window_index & 63) != 0 || seconds_since(progress_started) < 1.0) return 0;
    uint32_t done = static_cast<uint32_t>(window_index) + 1;
    unsigned percent = progress_total ? static_cast<unsigned>(100.0 * done / progress_total) : 100u;
    if (percent > 100) percent = 100;
    std::fprintf(stderr, "\rkorvel-vocode: %3u%% (window %u of %u)", percent, done, progress_total);
    std::fflush(stderr);
    progress_shown = 1;
    return 0;
}

void cli_finish_hook() { clear_progress(); }

// The run's options, for the advice after an error.
const CliOptions* run_options = nullptr;

// An engine error: the message as reported, the incomplete output or its
// temporary file removed (an output that was there stays), exit status 1.
[[noreturn]] void cli_error_hook(const char* message) {
    clear_progress();
    std::fputs(message, stderr);
    vocode_temporary_remove_all();
    if (run_options) {
        cli_convert_hint(*run_options, message);
        cli_stereo_hint(*run_options, message);
    }
    std::exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    CliParse parsed = cli_parse(argc, argv);
    for (const std::string& warning : parsed.options.warnings)
        std::fprintf(stderr, "korvel-vocode: warning: %s\n", warning.c_str());
    switch (parsed.action) {
        case CliAction::help:
            std::fputs(cli_help_text().c_str(), stdout);
            return 0;
        case CliAction::version:
            std::puts("korvel-vocode (Korvel Vocoder) " KORVEL_VERSION);
            return 0;
        case CliAction::usage_error:
            std::fprintf(stderr, "%s\n", parsed.message.c_str());
            return 2;
        case CliAction::list_presets:
            cli_list_presets();
            return 0;
        case CliAction::save_preset:
            return cli_save_preset(parsed.options) ? 0 : 1;
        case CliAction::run:
            break;
    }
    const CliOptions& o = parsed.options;
    cli_install_signal_handlers();
    run_options = &o;
    cli_rate_note(o);

    VocodeJob job{};
    job.modulator_path = o.modulator_path;
    job.carrier_path = o.carrier_path;
    job.output_path = o.output_path;
    job.params = o.params;
    job.start_hook = cli_start_hook;
    job.progress_hook = cli_progress_hook;
    job.finish_hook = cli_finish_hook;
    job.error_hook = cli_error_hook;
    VocodeRunReport report{};
    job.report = &report;
    vocode_run(&job);
    cli_clip_note(report);
    return 0;
}
