// SPDX-License-Identifier: MIT
// A number typed into a slider's number field, judged as the command line
// judges the same parameter's value. Free of the toolkit, as gui/settings.h is.
#pragma once
#include <string>

#include "gui/settings.h"

// Reads the text of the control's number field (ui_control_text) as the
// parameter table reads a command-line value (vocode_parameter_parse: digits
// only, within the row's range). Taken: the control moves to the value
// (ui_set_control_value) and the settings take it at once (settings_update),
// and the field shows it as the table writes it ("030" becomes "30"). Refused, malformed or
// out of range: the field shows the control's value again and the status line
// says why (settings_number_refusal). Returns whether it was taken.
bool settings_number_entered(UiControl control);

// "Window Length must be a whole number from 1 to 500, not '0'.": the
// control's name, what the table expects, and the text refused.
std::string settings_number_refusal(UiControl control, const char* text);
