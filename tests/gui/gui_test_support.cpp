// SPDX-License-Identifier: MIT
#include "gui/gui_test_support.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "gui/app.h"
#include "gui/main_window.h"
#include "gui/startup.h"
#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_testing.h"
#include "support/test_support.h"

namespace {

std::vector<ShownRequester> shown;

struct StepsExhausted {};

[[noreturn]] void throwing_exit(int status) { throw AppExit{status}; }

void close_requester() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) return;
    ShownRequester r;
    r.title = box->windowTitle().toStdString();
    r.text = box->text().toStdString();
    for (QAbstractButton* b : box->buttons()) r.buttons.push_back(b->text().toStdString());
    r.role = gui_accessible_role(box);
    r.over_main_window = box->parentWidget() && box->parentWidget() == gui_main_window();
    shown.push_back(r);
    if (!box->buttons().isEmpty())
        box->buttons().front()->click();
    else
        box->done(0);
}

}  // namespace

void gui_test_prepare(bool exit_seam) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Qt settles the settings' folder once per process: one folder for the
    // process, emptied for each test.
    std::string config = gui_test_config_dir();
    std::filesystem::remove_all(config);
    std::filesystem::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    // The factory presets of the build tree, which the test programs do not sit beside.
    setenv("KORVEL_PRESETS_DIR", KORVEL_TEST_PRESETS_DIR, 1);
    app_exit_hook = exit_seam ? throwing_exit : nullptr;
    app_running = 1;
    shown.clear();
}

std::string gui_test_config_dir() {
    return std::string(KORVEL_BINARY_DIR) + "/test-scratch/gui-config-" + std::to_string(getpid());
}

void gui_start() {
    app_open_libraries();
    main_window_build();
}

int gui_shutdown() {
    try {
        app_shutdown();
    } catch (const AppExit& e) {
        return e.status;
    }
}

void gui_pump() {
    for (;;) {
        uint32_t signal_set = 0;
        int32_t id = toolkit_input(app_object, &signal_set);
        if (id == 0) break;
        app_dispatch(id);
    }
}

void gui_close_requesters() {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, close_requester);
    timer->start(5);
}

std::vector<ShownRequester>& gui_requesters() { return shown; }

std::vector<std::string> gui_requester_texts() {
    std::vector<std::string> texts;
    for (const ShownRequester& r : shown) texts.push_back(r.text);
    return texts;
}

QMainWindow* gui_main_window() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<QMainWindow*>(w)) return window;
    return nullptr;
}

QString gui_accessible_name(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->text(QAccessible::Name) : QString();
}

QAccessible::Role gui_accessible_role(QWidget* widget) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
    return iface ? iface->role() : QAccessible::NoRole;
}

QFileDialog* gui_file_dialog(const QString& title) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QFileDialog*>(w))
            if (dialog->isVisible() && dialog->windowTitle() == title) return dialog;
    return nullptr;
}

int gui_run_app(std::vector<std::function<void()>> steps) {
    static std::vector<std::function<void()>> pending;
    static size_t next;
    static bool closing;
    pending = std::move(steps);
    next = 0;
    closing = false;
    toolkit_test_idle_hook = [] {
        if (!closing) {
            gui_close_requesters();
            closing = true;
        }
        if (next >= pending.size()) throw StepsExhausted{};
        pending[next++]();
    };
    int status = -1;
    try {
        app_main();
    } catch (const AppExit& e) {
        status = e.status;
    } catch (const StepsExhausted&) {
        ADD_FAILURE() << "the program was still running after the last step";
        gui_shutdown();
    }
    toolkit_test_idle_hook = nullptr;
    return status;
}

void GuiProgramTest::TearDown() {
    if (app_object) {
        EXPECT_EQ(gui_shutdown(), 0);
    }
}

void GuiProgramTest::start() {
    gui_start();
    gui_close_requesters();
    gui_pump();
}

std::string gui_test_path_of_length(const std::string& folder, size_t length, const std::string& name) {
    std::string path = folder;
    // What the folders between take, each a "/" and its name.
    size_t room = length - folder.size() - 1 - name.size();
    while (room > 0) {
        // Never leave a room of 1, which would be a "/" without a name.
        size_t part = room <= 201 ? room - 1 : room == 202 ? 100 : 200;
        path += "/" + std::string(part, 'd');
        room -= part + 1;
    }
    if (path.size() < PATH_MAX) std::filesystem::create_directories(path);
    return path + "/" + name;
}
