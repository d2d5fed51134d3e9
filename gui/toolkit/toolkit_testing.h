// SPDX-License-Identifier: MIT
// The toolkit layer's seams for the tests: libraries that look missing or
// older, an application that cannot be created, a hook into the wait, and a
// sound output that records instead of playing. Only tests include this; the
// program itself never changes these settings.
#pragma once
#include <cstdint>
#include <vector>

// --- Libraries ---------------------------------------------------------------------

// Makes a library look missing (version -1) or present at `version`, for the
// next opens; toolkit_test_reset_libraries undoes every such change.
void toolkit_test_set_library_version(const char* name, int32_t version);
void toolkit_test_reset_libraries();
// One line per open ("open NAME VERSION: ok|failed") and close ("close NAME")
// since the last toolkit_test_clear_library_log.
const char* toolkit_test_library_log();
void toolkit_test_clear_library_log();
// While set, toolkit_application fails.
void toolkit_test_fail_application(bool fail);

// --- Input -------------------------------------------------------------------------

// Called by toolkit_wait when no id is queued, before it blocks.
extern void (*toolkit_test_idle_hook)();

// --- Sound output --------------------------------------------------------------------

// Where toolkit_play_stream sends its sounds: the real default audio output; a
// record that keeps every sound instead of playing it (a recorded sound plays
// until it is stopped or until toolkit_test_end_sound); or a desktop without an
// audio output.
enum class ToolkitTestAudio { real, recorded, none };
void toolkit_test_set_audio(ToolkitTestAudio output);
struct ToolkitTestSound {
    int32_t rate;
    int32_t channels;
    std::vector<int16_t> samples;
};
// Every sound started on the record, oldest first.
const std::vector<ToolkitTestSound>& toolkit_test_sounds();
void toolkit_test_clear_sounds();
// The recorded sound that is playing reaches its end (its end id is queued).
void toolkit_test_end_sound();
// The real output: the bytes that it took of the last sound that ended (-1
// before the first end).
int64_t toolkit_test_sound_bytes_taken();

// --- Views -------------------------------------------------------------------------

// What a wave view or a band display holds: its columns and the columns its
// width stands for, its cursor (-1: none), a wave view's least and greatest
// samples, a band display's bands and levels (column by column). False, and
// nothing stored, for any other widget.
class QWidget;
struct ToolkitTestView {
    int32_t columns = 0;
    int32_t total_columns = 0;
    double cursor = -1.0;
    std::vector<float> minimum, maximum;
    int32_t bands = 0;
    std::vector<float> levels;
};
bool toolkit_test_view(const QWidget* widget, ToolkitTestView* out);
