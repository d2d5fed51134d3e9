// SPDX-License-Identifier: MIT
#include "gui/views.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "run/band_summary.h"
#include "gui/playback.h"
#include "gui/run_watch.h"
#include "gui/toolkit/toolkit.h"
#include "gui/waveform.h"

namespace {

// Heights of the views in pixels.
constexpr int32_t row_view_height = 16;
constexpr int32_t band_view_height = 48;
constexpr int32_t output_view_height = 24;

// How long a path must stay unchanged before its file is read (typing), the
// reading a slice does before the window takes its input again, and how often
// the cursors move while a sound plays; in seconds.
constexpr double settle_time = 0.25;
constexpr double slice_time = 0.008;
constexpr double cursor_interval = 0.04;
// While a run lasts nothing is read; the views look again after this long.
constexpr double run_interval = 0.1;
constexpr uint64_t slice_frames = 16384;

// The level range of the band display: this many dB below the loudest level is dark.
constexpr double band_range_db = 60.0;

struct Row {
    ToolkitObject* view = nullptr;  // the row's wave view
    WaveformReader* reader = nullptr;
    bool pending = false;  // the path changed: read it once it has settled
    double changed_at = 0.0;
    bool shown_cursor = false;
};

struct Views {
    ToolkitObject* application = nullptr;
    Row rows[3];
    ToolkitObject* band_view = nullptr;
    ToolkitObject* scroll_group = nullptr;
    // The band display of the last run, while the output row shows that run's
    // output: its columns and bands, the output frames a column stands for and
    // their rate (a later run that did not finish leaves them).
    uint32_t band_columns = 0;
    uint32_t band_count = 0;
    uint32_t band_rate = 0;
    uint64_t band_frames_per_column = 0;
    uint32_t total_columns = 0;
    std::vector<float> band_levels;
    bool band_cursor = false;
    double due = -1.0;  // when the next call is due; below 0: none pending
};
Views views;

// Filled by each run; the band display keeps its own copy of a finished one's.
VocodeBandSummary run_summary;

double now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void tick();

// The next call in `seconds`, unless one is due sooner.
void call_in(double seconds) {
    if (!views.application) return;
    const double at = now() + seconds;
    if (views.due >= 0 && views.due <= at) return;
    views.due = at;
    toolkit_call_later(views.application, static_cast<int32_t>(std::ceil(seconds * 1000.0)), tick);
}

void show_overview(UiRow r) {
    Row& row = views.rows[r];
    if (!row.reader) {
        toolkit_set_wave(row.view, nullptr, nullptr, 0, 0);
        return;
    }
    const WaveOverview* o = waveform_overview(row.reader);
    uint32_t total = waveform_expected_columns(o);
    if (r == UI_OUTPUT && views.band_columns) {
        // The band display and the output's waveform keep one scale.
        const uint32_t both = std::max(total, views.band_columns);
        if (both != views.total_columns) {
            views.total_columns = both;
            toolkit_set_bands(views.band_view, views.band_levels.data(), static_cast<int32_t>(views.band_columns),
                              static_cast<int32_t>(views.band_count), static_cast<int32_t>(both));
            toolkit_set_scroll_columns(views.scroll_group, static_cast<int32_t>(both));
        }
        total = both;
    }
    toolkit_set_wave(row.view, o->minimum, o->maximum, static_cast<int32_t>(o->columns), static_cast<int32_t>(total));
}

void clear_bands() {
    views.band_columns = 0;
    views.band_count = 0;
    views.band_rate = 0;
    views.band_frames_per_column = 0;
    views.total_columns = 0;
    std::vector<float>().swap(views.band_levels);
    toolkit_set_bands(views.band_view, nullptr, 0, 0, 0);
    toolkit_set_cursor(views.band_view, -1);
    toolkit_set_scroll_columns(views.scroll_group, 0);
    views.band_cursor = false;
}

// Reads the row's file anew from its start (`path`; frames_per_column 0: spread over the columns).
void open_row(UiRow r, const char* path, uint64_t frames_per_column) {
    Row& row = views.rows[r];
    waveform_close(row.reader);
    row.reader = path[0] ? waveform_open(path, frames_per_column) : nullptr;
    row.pending = false;
    toolkit_set_cursor(row.view, -1);
    row.shown_cursor = false;
    show_overview(r);
}

bool reading(const Row& row) {
    if (!row.reader) return false;
    const WaveOverview* o = waveform_overview(row.reader);
    return !o->complete && !o->failed;
}

// The cursors of the row that plays (and of the band display when it is the
// output of the last run); the others have none.
bool move_cursors() {
    const int playing = playback_row();
    const double seconds = playing >= 0 ? toolkit_sound_seconds(views.application) : 0.0;
    for (int r = UI_MODULATOR; r <= UI_OUTPUT; ++r) {
        Row& row = views.rows[r];
        if (r == playing && row.reader) {
            const WaveOverview* o = waveform_overview(row.reader);
            toolkit_set_cursor(row.view, seconds * o->rate / static_cast<double>(o->frames_per_column));
            row.shown_cursor = true;
        } else if (row.shown_cursor) {
            toolkit_set_cursor(row.view, -1);
            row.shown_cursor = false;
        }
    }
    if (playing == UI_OUTPUT && views.band_columns) {
        const double per_column = static_cast<double>(views.band_frames_per_column);
        toolkit_set_cursor(views.band_view, seconds * views.band_rate / per_column);
        views.band_cursor = true;
    } else if (views.band_cursor) {
        toolkit_set_cursor(views.band_view, -1);
        views.band_cursor = false;
    }
    return playing >= 0;
}

void tick() {
    views.due = -1.0;
    if (!views.application) return;
    if (run_watch_active()) {
        call_in(run_interval);
        return;
    }
    const double start = now();
    double next = -1.0;  // seconds to the next call; below 0: none
    auto sooner = [&next](double seconds) { next = next < 0 ? seconds : std::min(next, seconds); };

    for (int r = UI_MODULATOR; r <= UI_OUTPUT; ++r) {
        Row& row = views.rows[r];
        if (!row.pending) continue;
        const double left = row.changed_at + settle_time - start;
        if (left > 0) {
            sooner(left);
            continue;
        }
        open_row(static_cast<UiRow>(r), ui_path_text(static_cast<UiRow>(r)), 0);
    }

    // A slice of reading, shared out among the rows in blocks.
    bool read[3] = {};
    for (bool more = true; more && now() - start < slice_time;) {
        more = false;
        for (int r = UI_MODULATOR; r <= UI_OUTPUT; ++r) {
            Row& row = views.rows[r];
            if (!reading(row)) continue;
            waveform_read(row.reader, slice_frames);
            read[r] = true;
            more = more || reading(row);
        }
    }
    for (int r = UI_MODULATOR; r <= UI_OUTPUT; ++r) {
        if (read[r]) show_overview(static_cast<UiRow>(r));
        if (reading(views.rows[r])) sooner(0.0);
    }

    if (move_cursors()) sooner(cursor_interval);
    if (next >= 0) call_in(next);
}

void path_changed(int32_t r) {
    Row& row = views.rows[r];
    row.pending = true;
    row.changed_at = now();
    // The band display showed what the bands did for the file that was there.
    if (r == UI_OUTPUT && views.band_columns) clear_bands();
    call_in(settle_time);
}

}  // namespace

ToolkitObject* views_create(UiRow row) {
    if (row == UI_MODULATOR) {
        for (Row& r : views.rows) waveform_close(r.reader);
        views = Views{};
    }
    static const char* const names[3] = {"Modulator Waveform", "Carrier Waveform", "Output Waveform"};
    views.rows[row].view = toolkit_wave_view(names[row], row == UI_OUTPUT ? output_view_height : row_view_height);
    if (row != UI_OUTPUT) return views.rows[row].view;
    views.band_view = toolkit_band_view("Band Display", band_view_height);
    views.scroll_group = toolkit_scroll_group({views.band_view, views.rows[row].view});
    return views.scroll_group;
}

void views_install(ToolkitObject* application, ToolkitObject* const* path_fields) {
    views.application = application;
    for (int r = UI_MODULATOR; r <= UI_OUTPUT; ++r) toolkit_watch_path(path_fields[r], path_changed, r);
}

void views_playing_changed() { call_in(0.0); }

void views_band_levels(const VocodeBandSummary* s, float* levels) {
    float loudest = 0.0f;
    for (uint32_t c = 0; c < s->columns; ++c)
        for (uint32_t b = 0; b < s->bands; ++b) loudest = std::max(loudest, s->level[c][b]);
    for (uint32_t c = 0; c < s->columns; ++c)
        for (uint32_t b = 0; b < s->bands; ++b) {
            const float level = s->level[c][b];
            const double db = level > 0 && loudest > 0 ? 20.0 * std::log10(level / loudest) : -band_range_db;
            levels[static_cast<size_t>(c) * s->bands + b] =
                static_cast<float>(std::clamp((db + band_range_db) / band_range_db, 0.0, 1.0));
        }
}

VocodeBandSummary* ui_run_band_summary() { return &run_summary; }

void ui_run_finished(const char* output_path) {
    if (!views.application) return;
    const VocodeBandSummary& s = run_summary;
    views.band_levels.assign(static_cast<size_t>(s.columns) * s.bands, 0.0f);
    views_band_levels(&s, views.band_levels.data());
    views.band_columns = s.columns;
    views.band_count = s.bands;
    views.band_rate = s.rate;
    views.band_frames_per_column = std::max<uint64_t>(1, uint64_t{s.windows_per_column} * s.window_step);
    views.total_columns = s.columns;
    toolkit_set_bands(views.band_view, views.band_levels.data(), static_cast<int32_t>(s.columns),
                      static_cast<int32_t>(s.bands), static_cast<int32_t>(s.columns));
    toolkit_set_scroll_columns(views.scroll_group, static_cast<int32_t>(s.columns));
    // The output's waveform at the band display's scale.
    open_row(UI_OUTPUT, output_path, views.band_frames_per_column);
    call_in(0.0);
}
