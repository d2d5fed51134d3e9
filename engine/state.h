// Everything one vocoding run owns: its parameters, transform tables and
// caches, files, buffers and hooks. Runs on records of their own share
// nothing and may go on at the same time in different threads. The engine's
// module-level names (vocode_params, fft_tables, the hooks, and the functions
// that take no record) are those of vocode_default_state.
#pragma once
#include <cstdint>
#include <string>

#include "engine/bands.h"
#include "engine/shape.h"
#include "engine/synth.h"
#include "engine/vocode.h"
#include "fft/fft.h"
#include "fft/fft_real.h"

struct WaveFile;
struct VocodeParamProblem;

// A record as declared (`VocodeState state;` or `VocodeState{}`) is empty:
// no file or buffer held, hooks that do nothing. Every handle and buffer is
// null whenever it is not held.
struct VocodeState {
    VocodeParams params = {};
    // For params.window_length; all null outside a run.
    FftTables tables = {};
    // The transforms' work array and fft_real_magnitude's set, for this run only.
    FftWork work = {};
    FftRealCache real_cache = {};

    VocodeStartHook start_hook = [](uint32_t) {};
    VocodeProgressHook progress_hook = [](int32_t) { return 0; };
    VocodeFinishHook finish_hook = [] {};
    // Words a problem of the parameters that only the modulator's rate shows
    // (params/resolve.h), reported once the run's buffers are made, for the
    // front end; null: as the command line does.
    std::string (*param_problem_text)(const VocodeParamProblem* problem) = nullptr;
    // Set by the window loop when the progress hook ended it early; cleared
    // when a loop starts.
    bool stopped = false;

    WaveFile* modulator_file = nullptr;
    WaveFile* carrier_file = nullptr;
    WaveFile* output_file = nullptr;
    int16_t modulator_full_scale = 0;
    int16_t carrier_full_scale = 0;
    int16_t output_full_scale = 0;
    uint32_t modulator_length = 0;

    // The window's buffers, window_length elements each.
    int16_t* modulator_samples = nullptr;
    int16_t* carrier_samples = nullptr;
    int16_t* output_samples_a = nullptr;
    int16_t* output_samples_b = nullptr;
    double* modulator_real = nullptr;
    Complex* carrier_spectrum = nullptr;
    Complex* output_spectrum = nullptr;

    // What the sound options need (engine/sound.h); null or empty at their
    // neutral values. The band table, when the bands are not the plain
    // partition: band_table_count bands.
    VocodeBand* bands = nullptr;
    uint32_t band_table_count = 0;
    // The formant shift's map and its shifted magnitudes, n/2 entries each.
    uint32_t* formant_index = nullptr;
    double* formant_weight = nullptr;
    double* formant_shifted = nullptr;
    // The carrier as doubles, window_length of them, with a built-in carrier
    // or noise; its noise generator and the built-in carrier.
    double* carrier_real = nullptr;
    VocodeNoise carrier_noise = {};
    VocodeSynth synth = {};
};

// The record the command line and the desktop program run on.
extern VocodeState vocode_default_state;

// The functions of vocode.h, shape.h and geometry.h on the given record.
void vocode_state_open_files(VocodeState* state);
void vocode_state_vocode(VocodeState* state);
void vocode_state_alloc_buffers(VocodeState* state);
void vocode_state_window_loop(VocodeState* state);
void vocode_state_release(VocodeState* state);
void vocode_state_free_buffers(VocodeState* state);
void vocode_state_close_files(VocodeState* state);
void vocode_state_shape_window(VocodeState* state, double* modulator_real, Complex* carrier_spectrum,
                               Complex* output_spectrum);
void vocode_state_apply_geometry(VocodeState* state, int32_t window_ms, int32_t overlap_percent);
