#include "engine/run.h"

namespace {

void ignore_start(uint32_t) {}
int never_stop(int32_t) { return 0; }
void ignore_finish() {}

// Lets go of whatever the run still holds after an error. Closing the output
// can report again; each release resets what it let go of, so repeating it
// until one goes through leaves nothing held.
void release_after_error() {
    for (;;) {
        try {
            vocode_release();
            return;
        } catch (...) {
        }
    }
}

}  // namespace

void vocode_run(const VocodeJob* job) {
    vocode_start_hook = job->start_hook ? job->start_hook : ignore_start;
    vocode_progress_hook = job->progress_hook ? job->progress_hook : never_stop;
    vocode_finish_hook = job->finish_hook ? job->finish_hook : ignore_finish;
    error_display_hook = job->error_hook;

    vocode_params.modulator_path = job->modulator_path;
    vocode_params.carrier_path = job->carrier_path;
    vocode_params.output_path = job->output_path;
    vocode_params.normalize = job->params.normalize;
    vocode_params.volume = job->params.volume;
    vocode_params.band_count = job->params.band_count;

    try {
        vocode_open_files();
        if (job->opened_hook) job->opened_hook();
        // The window in samples depends on the modulator's rate, known only now.
        if (job->geometry) {
            vocode_params.window_length = job->geometry->window_length;
            vocode_params.window_overlap = job->geometry->window_overlap;
            vocode_params.band_count = job->geometry->band_count;
        } else {
            vocode_apply_geometry(job->params.window_ms, job->params.overlap_percent);
        }
        vocode();
    } catch (...) {
        release_after_error();
        throw;
    }
    vocode_release();
}
