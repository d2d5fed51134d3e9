// SPDX-License-Identifier: MIT
// Helpers for the desktop program's tests: an offscreen environment, the exit
// seam, requesters closed as soon as they appear, controls found by their
// accessible names, and whole runs of app_main driven step by step.
#pragma once
#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

// Thrown by the test's app_exit_hook in place of the final exit.
struct AppExit {
    int status;
};

// Before the toolkit starts: the offscreen platform unless one is named,
// toolkit settings in an empty folder of the build tree (where the user's
// presets are too), the build tree's factory presets, and (when `exit_seam`)
// app_exit_hook throwing AppExit.
void gui_test_prepare(bool exit_seam = true);

// Where the toolkit keeps its settings during the tests (XDG_CONFIG_HOME).
std::string gui_test_config_dir();

// What app_main does before its loop: libraries, window.
void gui_start();
// app_shutdown through the seam; returns its return code.
int gui_shutdown();
// Handles pending input and dispatches every queued id, as the event loop does.
void gui_pump();

// A requester as it was shown, closed by its only button.
struct ShownRequester {
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    QAccessible::Role role;
    bool over_main_window;
};
// Closes every modal message box from a timer from now on (the toolkit must be
// started) and records it.
void gui_close_requesters();
std::vector<ShownRequester>& gui_requesters();
std::vector<std::string> gui_requester_texts();

QMainWindow* gui_main_window();
// The name a screen reader hears for the widget.
QString gui_accessible_name(QWidget* widget);
QAccessible::Role gui_accessible_role(QWidget* widget);
// Every widget of type W in the main window with that accessible name.
template <typename W>
std::vector<W*> gui_controls(const QString& name) {
    std::vector<W*> found;
    if (QMainWindow* window = gui_main_window())
        for (W* w : window->findChildren<W*>())
            if (gui_accessible_name(w) == name) found.push_back(w);
    return found;
}
// The one widget of type W with that name; fails the test and returns null otherwise.
template <typename W>
W* gui_control(const QString& name);

// The visible file dialog with this title, or null.
class QFileDialog;
QFileDialog* gui_file_dialog(const QString& title);

// A path of exactly `length` bytes: `folder`, then folders of at most 200
// characters each, then `name`. The folders are made when the path to them is
// one the system can open.
std::string gui_test_path_of_length(const std::string& folder, size_t length, const std::string& name);

// Runs app_main. Each step runs when the event loop has nothing left to do; the
// last step must end the program. Returns the program's return code (-1 if it
// was still running after the last step).
int gui_run_app(std::vector<std::function<void()>> steps);

#include <gtest/gtest.h>

// A test of the whole program in this process: the toolkit prepared before,
// the program shut down after; start() brings the window up with every
// requester closing by itself.
class GuiProgramTest : public ::testing::Test {
  protected:
    void SetUp() override { gui_test_prepare(); }
    void TearDown() override;
    void start();
};

template <typename W>
W* gui_control(const QString& name) {
    std::vector<W*> found = gui_controls<W>(name);
    if (found.size() != 1) {
        ADD_FAILURE() << found.size() << " controls named \"" << name.toStdString() << "\"";
        return nullptr;
    }
    return found.front();
}
