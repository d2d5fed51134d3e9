// SPDX-License-Identifier: MIT
// The window operations of a watched run, for tests that build the settings
// without a window: a run that is never shown, never stopped by the user.
#include "gui/run_watch.h"

void ui_run_begin() {}
void ui_run_progress(uint32_t, uint32_t, const char*) {}
bool ui_run_poll() { return false; }
void ui_run_end() {}
void ui_set_status(const char*) {}
VocodeBandSummary* ui_run_band_summary() { return nullptr; }
void ui_run_finished(const char*) {}
