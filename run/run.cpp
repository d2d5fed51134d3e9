// SPDX-License-Identifier: MIT
#include "run/run.h"

#include "run/band_summary.h"
#include "run/convert.h"
#include "run/output_replace.h"
#include "run/state.h"
#include "dsp/geometry.h"
#include "params/user_params.h"

namespace {

void ignore_start(uint32_t) {}
int never_stop(int32_t) { return 0; }
void ignore_finish() {}

// Lets go of whatever the run still holds after an error. Closing the output
// can report again; each release resets what it let go of, so repeating it
// until one goes through leaves nothing held.
void release_after_error(VocodeState* state) {
    for (;;) {
        try {
            vocode_state_release(state);
            return;
        } catch (...) {
        }
    }
}

// The job's band summary as the shaping's band hook for as long as it lives
// (the window loop), started for the run's rate and window step; none before
// or after, so that no later run hands its levels to this job's record.
class BandHookScope {
  public:
    BandHookScope(VocodeState* state, VocodeBandSummary* summary) : state_(state) {
        if (!summary) return;
        const VocodeParams& p = state->params;
        vocode_band_summary_start(summary, p.modulator_rate, p.window_length - p.window_overlap);
        state->band_hook = vocode_band_summary_add;
        state->band_hook_context = summary;
    }
    ~BandHookScope() {
        state_->band_hook = nullptr;
        state_->band_hook_context = nullptr;
    }
    BandHookScope(const BandHookScope&) = delete;
    BandHookScope& operator=(const BandHookScope&) = delete;

  private:
    VocodeState* state_;
};

}  // namespace

VocodeRunEnd vocode_state_run(VocodeState* state, const VocodeJob* job) {
    state->start_hook = job->start_hook ? job->start_hook : ignore_start;
    state->progress_hook = job->progress_hook ? job->progress_hook : never_stop;
    state->finish_hook = job->finish_hook ? job->finish_hook : ignore_finish;
    error_display_hook = job->error_hook;
    state->param_problem_text = job->param_problem_text;

    VocodeParams& params = state->params;
    params.modulator_path = job->modulator_path;
    params.carrier_path = job->carrier_path;
    params.output_path = job->output_path;
    vocode_params_from_user(&params, &job->params);

    VocodeConversion conversion;
    try {
        // Decoded copies, where the job asks for them, take the inputs' place.
        vocode_convert_inputs(job, &conversion);
        params.modulator_path = conversion.modulator_path;
        params.carrier_path = conversion.carrier_path;
        vocode_output_begin(&state->output, job->output_path);
        vocode_state_open_inputs(state);
        vocode_convert_remove(&conversion);  // open, they are read through their streams
        // The window in samples depends on the modulator's rate, known only now.
        if (job->geometry) {
            params.window_length = job->geometry->window_length;
            params.window_overlap = job->geometry->window_overlap;
            params.band_count = job->geometry->band_count;
        } else {
            vocode_signal_apply_geometry(state, job->params.window_ms, job->params.overlap_percent);
        }
        // Every check that needs only the inputs (the band limits against the
        // rate among them) is behind the run before the output is touched.
        vocode_state_prepare(state);
        if (job->report) vocode_run_report_fill(job->report, state);
        vocode_state_create_output(state);
        if (job->opened_hook) job->opened_hook();
        {
            BandHookScope bands(state, job->band_summary);
            vocode_state_window_loop(state);
        }
        if (job->report) vocode_run_report_fill(job->report, state);
        vocode_state_release(state);  // closes the output: a header that cannot be completed is reported here
        if (state->stopped && job->stop_abandons_output)
            vocode_output_abandon(&state->output);
        else
            vocode_output_commit(&state->output);
    } catch (...) {
        release_after_error(state);
        vocode_output_abandon(&state->output);
        vocode_convert_remove(&conversion);
        throw;
    }
    vocode_state_release(state);
    return state->stopped ? VOCODE_RUN_STOPPED : VOCODE_RUN_FINISHED;
}

VocodeRunEnd vocode_run(const VocodeJob* job) { return vocode_state_run(&vocode_default_state, job); }
