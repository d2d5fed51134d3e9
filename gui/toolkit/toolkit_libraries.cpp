// SPDX-License-Identifier: MIT
// The toolkit layer's libraries: a table of the libraries it provides, by name
// and version. Opening "muimaster.library" for the first time starts Qt, if its
// platform can start here; closing it for the last time ends Qt.
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_internal.h"
#include "gui/toolkit/toolkit_testing.h"

struct ToolkitLibrary {
    int row;
};

namespace {

struct LibraryRow {
    const char* name;
    int32_t version;  // the version the layer provides
    bool overridden;  // a test has set test_version
    int32_t test_version;
    int open_count;
    ToolkitLibrary handle;
};

LibraryRow library_rows[] = {
    {"graphics.library", 40, false, 0, 0, {0}},
    {"intuition.library", 40, false, 0, 0, {1}},
    {"muimaster.library", 20, false, 0, 0, {2}},
};
constexpr int muimaster_row = 2;

std::string library_log;

// Qt keeps references to these for the application's lifetime.
char program_name[] = "korvel-vocoder";
char* qt_argv[] = {program_name, nullptr};
int qt_argc = 1;
QApplication* qt_application = nullptr;

bool start_qt();
void stop_qt();
LibraryRow* find_library(const char* name);

}  // namespace

ToolkitLibrary* toolkit_open_library(const char* name, int32_t version) {
    library_log += "open " + std::string(name) + " " + std::to_string(version) + ": ";
    LibraryRow* row = find_library(name);
    bool ok = row != nullptr;
    if (ok) {
        int32_t present = row->overridden ? row->test_version : row->version;
        ok = present >= 0 && present >= version;
    }
    if (ok && row == &library_rows[muimaster_row] && row->open_count == 0) ok = start_qt();
    library_log += ok ? "ok\n" : "failed\n";
    if (!ok) return nullptr;
    ++row->open_count;
    return &row->handle;
}

void toolkit_close_library(ToolkitLibrary* library) {
    if (!library) return;
    LibraryRow& row = library_rows[library->row];
    library_log += "close " + std::string(row.name) + "\n";
    if (row.open_count > 0 && --row.open_count == 0 && library->row == muimaster_row) stop_qt();
}

bool toolkit_started() { return qt_application != nullptr; }

namespace {

LibraryRow* find_library(const char* name) {
    for (LibraryRow& row : library_rows)
        if (std::strcmp(row.name, name) == 0) return &row;
    return nullptr;
}

bool is_set(const char* value) { return value && *value; }

void probe_message(QtMsgType type, const QMessageLogContext&, const QString& message) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    if (type == QtFatalMsg) _exit(1);
}

// Whether Qt can start its platform here. Qt ends the whole process when the
// platform fails (a display that is set but unreachable, a missing plugin), so
// anything but the display-less platforms is tried in a child process first.
// A child whose platform started keeps its connection open until the program
// has made its own (probe_release): a display server left without clients
// resets, and a connection made while it resets fails.
struct Probe {
    pid_t child = -1;
    int channel = -1;  // the program's end; the child waits for it to close
};

bool platform_available(Probe* probe) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!is_set(platform) && !is_set(std::getenv("DISPLAY")) && !is_set(std::getenv("WAYLAND_DISPLAY"))) return false;
    if (is_set(platform) && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return true;
    // X11 alone named (with or without options), and no X display to reach: nothing to try.
    if (is_set(platform) && (std::strcmp(platform, "xcb") == 0 || std::strncmp(platform, "xcb:", 4) == 0) &&
        !is_set(std::getenv("DISPLAY")))
        return false;
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) {
        close(ends[0]);
        close(ends[1]);
        return false;
    }
    if (child == 0) {
        close(ends[0]);
        qInstallMessageHandler(probe_message);
        QGuiApplication probe(qt_argc, qt_argv);
        char started = 1, released;
        if (write(ends[1], &started, 1) == 1)
            while (read(ends[1], &released, 1) < 0 && errno == EINTR) {
            }
        _exit(0);
    }
    close(ends[1]);
    probe->child = child;
    probe->channel = ends[0];
    char started = 0;
    ssize_t n;
    while ((n = read(probe->channel, &started, 1)) < 0 && errno == EINTR) {
    }
    return n == 1;
}

// Lets the child of platform_available end, and waits for it.
void probe_release(Probe* probe) {
    if (probe->channel >= 0) close(probe->channel);
    int status = 0;
    if (probe->child > 0)
        while (waitpid(probe->child, &status, 0) < 0 && errno == EINTR) {
        }
    *probe = Probe{};
}

bool start_qt() {
    if (qt_application) return true;
    Probe probe;
    if (!platform_available(&probe)) {
        probe_release(&probe);
        return false;
    }
    qt_application = new QApplication(qt_argc, qt_argv);
    probe_release(&probe);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(program_name));
    return true;
}

void stop_qt() {
    toolkit_audio_release();
    delete qt_application;
    qt_application = nullptr;
}

}  // namespace

// --- For tests ---------------------------------------------------------------------

void toolkit_test_set_library_version(const char* name, int32_t version) {
    if (LibraryRow* row = find_library(name)) {
        row->overridden = true;
        row->test_version = version;
    }
}

void toolkit_test_reset_libraries() {
    for (LibraryRow& row : library_rows) row.overridden = false;
}

const char* toolkit_test_library_log() { return library_log.c_str(); }

void toolkit_test_clear_library_log() { library_log.clear(); }
