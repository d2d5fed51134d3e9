#include "run/run.h"

#include "run/convert.h"
#include "run/output_replace.h"
#include "run/state.h"
#include "params/user_params.h"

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

VocodeRunEnd vocode_run(const VocodeJob* job) {
    vocode_start_hook = job->start_hook ? job->start_hook : ignore_start;
    vocode_progress_hook = job->progress_hook ? job->progress_hook : never_stop;
    vocode_finish_hook = job->finish_hook ? job->finish_hook : ignore_finish;
    error_display_hook = job->error_hook;
    vocode_default_state.param_problem_text = job->param_problem_text;

    vocode_params.modulator_path = job->modulator_path;
    vocode_params.carrier_path = job->carrier_path;
    vocode_params.output_path = job->output_path;
    vocode_params_from_user(&vocode_params, &job->params);

    VocodeConversion conversion;
    try {
        // Decoded copies, where the job asks for them, take the inputs' place.
        vocode_convert_inputs(job, &conversion);
        vocode_params.modulator_path = conversion.modulator_path;
        vocode_params.carrier_path = conversion.carrier_path;
        vocode_output_begin(job->output_path);
        vocode_open_inputs();
        vocode_convert_remove(&conversion);  // open, they are read through their streams
        // The window in samples depends on the modulator's rate, known only now.
        if (job->geometry) {
            vocode_params.window_length = job->geometry->window_length;
            vocode_params.window_overlap = job->geometry->window_overlap;
            vocode_params.band_count = job->geometry->band_count;
        } else {
            vocode_apply_geometry(job->params.window_ms, job->params.overlap_percent);
        }
        // Every check that needs only the inputs (the band limits against the
        // rate among them) is behind the run before the output is touched.
        vocode_prepare();
        if (job->report) vocode_run_report_fill(job->report, &vocode_default_state);
        vocode_create_output();
        if (job->opened_hook) job->opened_hook();
        vocode_window_loop();
        if (job->report) vocode_run_report_fill(job->report, &vocode_default_state);
        vocode_release();  // closes the output: a header that cannot be completed is reported here
        if (vocode_default_state.stopped && job->stop_abandons_output)
            vocode_output_abandon();
        else
            vocode_output_commit();
    } catch (...) {
        release_after_error();
        vocode_output_abandon();
        vocode_convert_remove(&conversion);
        throw;
    }
    vocode_release();
    return vocode_default_state.stopped ? VOCODE_RUN_STOPPED : VOCODE_RUN_FINISHED;
}
