// korvel-vocode: the vocoder on the command line.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "cli/options.h"
#include "engine/vocode.h"
#include "gui/geometry.h"
#include "wave/error.h"

namespace {

const char* output_path = nullptr;
// Set once this run has created the output; its identity tells the error
// path which file it may remove.
bool output_created = false;
struct stat output_identity;
// The file that is written: through a symbolic link, its target, not the link.
char output_written[PATH_MAX];

// Progress on a terminal only, and only once a run has lasted about a second.
bool progress_wanted = false;
bool progress_shown = false;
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
        progress_shown = false;
    }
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
    progress_shown = true;
    return 0;
}

void cli_finish_hook() { clear_progress(); }

// An engine error: the message as reported, the incomplete output removed if
// this run created it and it is still the same regular file, exit status 1.
[[noreturn]] void cli_error_hook(const char* message) {
    clear_progress();
    std::fputs(message, stderr);
    struct stat now;
    if (output_created && stat(output_written, &now) == 0 && S_ISREG(now.st_mode) &&
        now.st_dev == output_identity.st_dev && now.st_ino == output_identity.st_ino)
        unlink(output_written);
    std::exit(1);
}

}  // namespace

int main(int argc, char* argv[]) {
    CliParse parsed = cli_parse(argc, argv);
    switch (parsed.action) {
        case CliAction::help:
            std::fputs(cli_help_text, stdout);
            return 0;
        case CliAction::version:
            std::puts("korvel-vocode (Korvel Vocoder) 1.3");
            return 0;
        case CliAction::usage_error:
            std::fprintf(stderr, "%s\n", parsed.message.c_str());
            return 2;
        case CliAction::run:
            break;
    }
    const CliOptions& o = parsed.options;

    vocode_start_hook = cli_start_hook;
    vocode_progress_hook = cli_progress_hook;
    vocode_finish_hook = cli_finish_hook;
    error_display_hook = cli_error_hook;

    vocode_params.modulator_path = o.modulator_path;
    vocode_params.carrier_path = o.carrier_path;
    vocode_params.output_path = o.output_path;
    vocode_params.normalize = o.normalize;
    vocode_params.volume = static_cast<double>(o.volume_percent) / 100.0;
    vocode_params.band_count = o.band_count;
    output_path = o.output_path;

    vocode_open_files();
    output_created = stat(output_path, &output_identity) == 0 && realpath(output_path, output_written) != nullptr;
    settings_apply_geometry(o.window_ms, o.overlap_percent);
    vocode();
    vocode_release();
    return 0;
}
