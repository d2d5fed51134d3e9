// SPDX-License-Identifier: MIT
// A path as typed in the window, with "~" for the home folder: the shell does
// this for the command line, the window does it itself.
#pragma once
#include <string>

// "~" alone, or "~/" at the start, stands for $HOME ("~/Music/out.wav" is
// "$HOME/Music/out.wav"); any other text, and every text while HOME is unset
// or empty, is returned as it is ("~user/x" too).
std::string settings_expand_home(const char* text);
