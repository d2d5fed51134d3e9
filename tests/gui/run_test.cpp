// SPDX-License-Identifier: MIT
// Runs from the window that the user can watch, stop and survive, and files
// that come in as on any desktop: errors that leave the window as it was,
// progress and Cancel, the status line, arguments, drops, the Return keys and
// the installed desktop files.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/arguments.h"
#include "gui/gui_test_support.h"
#include "gui/main_window.h"
#include "gui/run_watch.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "support/unreadable_sound.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

const Bytes old_bytes = {'o', 'l', 'd', '\n'};

QLineEdit* field(const char* name) { return gui_control<QLineEdit>(QString::fromUtf8(name)); }
QPushButton* button(const char* name) { return gui_control<QPushButton>(QString::fromUtf8(name)); }
const char* const row_names[3] = {"Modulator File", "Carrier File", "Output File"};

// The status line: the label that a screen reader is told is the status.
QLabel* status_line() {
    for (QLabel* label : gui_main_window()->findChildren<QLabel*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        if (iface && iface->text(QAccessible::Description) == "Status") return label;
    }
    ADD_FAILURE() << "no status line";
    return nullptr;
}
std::string status_text() { return status_line()->text().toStdString(); }

// What the user set and sees: paths, controls, which buttons take input.
std::vector<std::string> window_state() {
    std::vector<std::string> state;
    for (const char* name : row_names) state.push_back(field(name)->text().toStdString());
    for (QSlider* s : gui_main_window()->findChildren<QSlider*>())
        state.push_back(std::to_string(s->value()) + (s->isEnabled() ? " on" : " off"));
    for (QCheckBox* c : gui_main_window()->findChildren<QCheckBox*>())
        state.push_back(std::string(c->isChecked() ? "x" : "-") + (c->isEnabled() ? " on" : " off"));
    for (QPushButton* b : gui_main_window()->findChildren<QPushButton*>())
        if (b->isVisibleTo(gui_main_window()))
            state.push_back(b->text().toStdString() + (b->isEnabled() ? " on" : " off"));
    return state;
}

std::vector<std::string> temporaries(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".korvel-") != std::string::npos)
            found.push_back(entry.path().filename().string());
    return found;
}

class RunTest : public GuiProgramTest {
  protected:
    void SetUp() override {
        GuiProgramTest::SetUp();
        dir = test_scratch_dir();
        modulator = dir + "/voice.wav";
        carrier = dir + "/saw.wav";
        output = dir + "/out.wav";
        fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(4000, 16));
        fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
    }
    void fill(const std::string& mod, const std::string& car, const std::string& out) {
        field("Modulator File")->setText(QString::fromStdString(mod));
        field("Carrier File")->setText(QString::fromStdString(car));
        field("Output File")->setText(QString::fromStdString(out));
    }
    std::string dir, modulator, carrier, output;
};

TEST_F(RunTest, AnErrorLeavesTheWindowAsItWasAndTheOutputUntouched) {
    struct Row {
        const char* name;
        void (*prepare)(const std::string& dir);
        std::string modulator, output;  // relative to the scratch folder
        std::string message;            // its start
    };
    const Row rows[] = {
        {"missing modulator", nullptr, "none.wav", "out.wav", "fopen "},
        {"stereo carrier",
         [](const std::string& d) {
             fixture_write_sound(d + "/saw.wav", 1, 16, 8000, 2, std::vector<int16_t>(200, 5));
         },
         "voice.wav", "out.wav", "carrier must be mono (1 channel)"},
        {"24-bit modulator", [](const std::string& d) { fixture_write_unreadable_sound(d + "/wide.wav"); }, "wide.wav",
         "out.wav", "wave_read: only 8-bit and 16-bit audio supported"},
        {"no output folder", nullptr, "voice.wav", "none/out.wav", "fopen "},
    };
    start();
    gui_control<QSlider>(QStringLiteral("Band Count"))->setValue(23);
    // The inputs that the layer refuses, as a run without Convert Inputs meets them.
    gui_control<QCheckBox>(QStringLiteral("Convert Inputs"))->setChecked(false);
    gui_pump();
    for (const Row& row : rows) {
        for (bool existing : {true, false}) {
            SCOPED_TRACE(::testing::Message() << row.name << (existing ? ", over an output" : ", no output yet"));
            fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
            if (row.prepare) row.prepare(dir);
            fs::remove(output);
            if (existing) test_write_file(output, old_bytes);
            fill(dir + "/" + row.modulator, carrier, dir + "/" + row.output);
            std::vector<std::string> before = window_state();
            gui_requesters().clear();
            button("Vocode")->click();
            gui_pump();
            ASSERT_NE(app_object, nullptr);
            std::vector<std::string> shown = gui_requester_texts();
            ASSERT_EQ(shown.size(), 1u);
            // The status line says the message; the requester may add advice after it.
            EXPECT_EQ(status_text().rfind(row.message, 0), 0u) << status_text();
            EXPECT_EQ(shown[0].rfind(status_text(), 0), 0u) << shown[0];
            EXPECT_EQ(window_state(), before);
            EXPECT_TRUE(button("Vocode")->isEnabled());
            EXPECT_EQ(fs::exists(output), existing);
            if (existing) {
                EXPECT_EQ(test_read_file(output), old_bytes);
            }
            EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
        }
    }
}

// The local time as the status line gives it, HH:MM.
std::string local_clock() {
    char text[16];
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    std::strftime(text, sizeof text, "%H:%M", &local);
    return text;
}

// What was written, when (so that a second run shows it ran) and how long it
// is, also for a container that libsndfile wrote and reads back.
TEST_F(RunTest, AFinishedRunSaysWhatItWrote) {
    start();
    struct Row {
        const char* output;
        const char* what;
    };
    // 4000 samples at 8000 Hz, written in whole windows of 512: 4096 samples.
    const Row rows[] = {
        {"out.wav", ": 0:00.5 of 8000 Hz 16-bit audio in "},
        {"out.flac", ": 0:00.5 of 8000 Hz 16-bit audio in "},
        {"out.ogg", ": 0:00.5 of 8000 Hz Vorbis audio in "},
        {"/dev/null", " in "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        const std::string path = row.output[0] == '/' ? row.output : dir + "/" + row.output;
        const std::string name = path.substr(path.rfind('/') + 1);
        fill(modulator, carrier, path);
        const std::string before = local_clock();
        button("Vocode")->click();
        gui_pump();
        const std::string after = local_clock();
        std::string text = status_text();
        EXPECT_TRUE(text.rfind("Wrote " + name + " at " + before + row.what, 0) == 0 ||
                    text.rfind("Wrote " + name + " at " + after + row.what, 0) == 0)
            << text;
        EXPECT_EQ(text.substr(text.size() - 2), " s");
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(status_line());
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        EXPECT_EQ(iface->text(QAccessible::Name).toStdString(), text);
        EXPECT_TRUE(gui_requesters().empty());
    }
}

// The command line's notes, in the window's words: a run that clipped (the
// count is the output's samples at full scale, as without overlap each is one
// converted value) and a carrier used at another rate. A run that neither
// clipped nor took another rate says only what it wrote.
TEST_F(RunTest, TheStatusLineNotesClippingAndACarrierAtAnotherRate) {
    start();
    const std::string carrier16k = dir + "/saw16k.wav";
    fixture_write_sound(carrier16k, 1, 16, 16000, 1, fixture_saw(1000, 16, 37));
    const std::string rate_note =
        ". The carrier's rate is 16000 Hz, the modulator's 8000 Hz; the carrier is used as it is, sample for sample "
        "(\"Convert Inputs\" resamples it to the modulator's rate)";
    struct Row {
        const char* name;
        int volume;
        bool other_rate;
        bool convert;
        bool clips;
    };
    const Row rows[] = {
        {"clipped", 200, false, false, true},
        {"quiet", 20, false, false, false},
        {"other_rate", 20, true, false, false},
        {"other_rate_converted", 20, true, true, false},
        {"clipped_at_another_rate", 200, true, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fill(modulator, row.other_rate ? carrier16k : carrier, output);
        gui_control<QSlider>(QStringLiteral("Output Volume"))->setValue(row.volume);
        gui_control<QSlider>(QStringLiteral("Window Overlap"))->setValue(0);
        QCheckBox* convert = gui_control<QCheckBox>(QStringLiteral("Convert Inputs"));
        if (convert->isChecked() != row.convert) convert->click();
        gui_pump();
        button("Vocode")->click();
        gui_pump();
        const std::string text = status_text();
        ASSERT_EQ(text.rfind("Wrote out.wav at ", 0), 0u) << text;
        // Each note a sentence: ". Note." after the first, ". Note" before another.
        std::string notes = text.substr(text.find(" s") + 2);
        if (!notes.empty()) {
            EXPECT_EQ(notes.back(), '.') << text;
            notes.pop_back();
        }
        if (row.other_rate && !row.convert) {
            ASSERT_GE(notes.size(), rate_note.size()) << text;
            EXPECT_EQ(notes.substr(notes.size() - rate_note.size()), rate_note);
            notes.resize(notes.size() - rate_note.size());
        }
        if (!row.clips) {
            EXPECT_EQ(notes, "") << text;
            continue;
        }
        const std::vector<int16_t> out = fixture_read_sound(output);
        const auto at_full_scale =
            std::count_if(out.begin(), out.end(), [](int16_t v) { return v == 32767 || v == -32767; });
        ASSERT_GT(at_full_scale, 0);
        long long count = 0;
        ASSERT_EQ(notes.rfind(". ", 0), 0u) << text;
        ASSERT_TRUE(test_clip_note_figures(notes.substr(2), "Output Volume", &count, nullptr)) << text;
        EXPECT_EQ(count, at_full_scale);
    }
}

// "~" at the start of a typed path is the home folder, in every row.
TEST_F(RunTest, ATildeIsTheHomeFolder) {
    const char* saved = std::getenv("HOME");
    const std::string saved_home = saved ? saved : "";
    const std::string home = dir + "/home";
    fs::create_directories(home + "/Music");
    fs::copy_file(modulator, home + "/voice.wav");
    setenv("HOME", home.c_str(), 1);
    start();
    fill("~/voice.wav", carrier, "~/Music/out.wav");
    button("Vocode")->click();
    gui_pump();
    EXPECT_TRUE(gui_requesters().empty()) << gui_requester_texts().front();
    EXPECT_TRUE(fs::exists(home + "/Music/out.wav")) << status_text();
    EXPECT_EQ(status_text().rfind("Wrote out.wav at ", 0), 0u) << status_text();
    // Only "~" or "~/" at the start: anything else is a name of its own.
    fill("~voice.wav", carrier, "~/Music/out2.wav");
    button("Vocode")->click();
    gui_pump();
    EXPECT_FALSE(fs::exists(home + "/Music/out2.wav"));
    gui_close_requesters();
    if (saved)
        setenv("HOME", saved_home.c_str(), 1);
    else
        unsetenv("HOME");
}

TEST(RunTexts, ProgressInTimeAndNotesAsSentences) {
    struct Row {
        uint32_t done, windows, step, rate;
        const char* text;
    };
    // 2:09:35 (7775 s) at 44100 Hz in steps of 1024 samples: 334 850 windows.
    const Row rows[] = {
        {0, 334850, 1024, 44100, "0:00 of 2:09:35"},
        {1809, 334850, 1024, 44100, "0:42 of 2:09:35"},
        {334850, 334850, 1024, 44100, "2:09:35 of 2:09:35"},
        {3, 10, 4, 8000, "0:00 of 0:00"},
        // An hour in steps of 4 at 8000 Hz, less half a millisecond: rounded.
        {7199999, 7199999, 4, 8000, "1:00:00 of 1:00:00"},
        {3, 9, 512, 0, "Window 3 of 9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(run_watch_progress_text(row.done, row.windows, row.step, row.rate), row.text);
    }
    EXPECT_EQ(
        run_watch_status_text("Wrote out.wav at 14:02: 3:00.0 of 44100 Hz 16-bit audio in 0.2 s",
                              {"268 samples clipped (peak +5.4 dBFS); lower Output Volume", "the carrier's rate"}),
        "Wrote out.wav at 14:02: 3:00.0 of 44100 Hz 16-bit audio in 0.2 s. 268 samples clipped (peak +5.4 dBFS); "
        "lower Output Volume. The carrier's rate.");
    EXPECT_EQ(run_watch_status_text("Wrote out.wav at 14:02 in 0.2 s", {}), "Wrote out.wav at 14:02 in 0.2 s");
}

// A stereo carrier: refused with the advice to check Stereo, and with it
// checked, the command line's --stereo output, which the status line calls
// stereo (in frames, as long as the mono output).
TEST_F(RunTest, AStereoCarrierWithStereoCheckedGivesTheCommandLinesStereoOutput) {
    std::vector<int16_t> frames;
    const std::vector<int16_t> left = fixture_saw(1000, 16, 37), right = fixture_saw(1000, 16, 23);
    for (size_t i = 0; i < left.size(); i++) frames.insert(frames.end(), {left[i], right[i]});
    const std::string stereo_carrier = dir + "/stereo.wav";
    fixture_write_sound(stereo_carrier, 1, 16, 8000, 2, frames);
    start();
    // Without conversion, which would mix the carrier to mono.
    gui_control<QCheckBox>(QStringLiteral("Convert Inputs"))->setChecked(false);
    fill(modulator, stereo_carrier, output);
    button("Vocode")->click();
    gui_pump();
    ASSERT_EQ(gui_requester_texts().size(), 1u);
    EXPECT_NE(gui_requester_texts()[0].find("With \"Stereo\" checked, this carrier's two channels are each vocoded "
                                            "into their own output channel."),
              std::string::npos)
        << gui_requester_texts()[0];
    gui_requesters().clear();

    gui_control<QCheckBox>(QStringLiteral("Stereo"))->click();
    gui_pump();
    button("Vocode")->click();
    gui_pump();
    EXPECT_TRUE(gui_requesters().empty());
    // "Wrote out.wav at HH:MM: ..."
    EXPECT_EQ(status_text().rfind("Wrote out.wav at ", 0), 0u) << status_text();
    EXPECT_NE(status_text().find(": 0:00.5 of 8000 Hz 16-bit stereo audio in "), std::string::npos) << status_text();
    const std::string expected = dir + "/expected.wav";
    ASSERT_EQ(test_run_cli("--stereo " + test_shell_words({modulator, stereo_carrier, expected})).status, 0);
    EXPECT_EQ(test_read_file(output), test_read_file(expected));
}

TEST(RunTexts, LengthsAsTheStatusLineShowsThem) {
    struct Row {
        uint64_t frames;
        uint32_t rate;
        const char* text;
    };
    const Row rows[] = {{0, 8000, "0:00.0"},
                        {4096, 8000, "0:00.5"},
                        {7938000, 44100, "3:00.0"},
                        {2645999, 44100, "1:00.0"},
                        {158760000, 44100, "1:00:00.0"},
                        {441, 44100, "0:00.0"},
                        {4410, 44100, "0:00.1"},
                        {0, 0, "0:00.0"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(run_watch_length_text(row.frames, row.rate), row.text);
    }
}

// --- Progress and the ways to stop a long run --------------------------------------

enum class Stop { cancel_button, escape, close_button };
struct StopRow {
    const char* name;
    Stop stop;
};

class StopTest : public RunTest, public ::testing::WithParamInterface<StopRow> {};

TEST_P(StopTest, ALongRunShowsItsProgressAndStopsAtOnce) {
    // An hour at 8000 Hz in 1 ms windows: a run of about two seconds here,
    // stopped as soon as the bar has shown two values.
    std::string long_voice = dir + "/long.wav";
    fixture_write_sound(long_voice, 1, 16, 8000, 1, fixture_saw(28800000, 16, 91));
    test_write_file(output, old_bytes);
    const Stop stop = GetParam().stop;
    static std::vector<int32_t> seen;  // the bar's values, as the watcher saw them
    static bool moved_after_stop;      // the bar showed a later window after the stop was asked
    seen.clear();
    moved_after_stop = false;
    int status = gui_run_app({
        [&] {
            fill(long_voice, carrier, output);
            gui_control<QSlider>(QStringLiteral("Window Length"))->setValue(1);
            button("Vocode")->click();
            // The watcher runs from the run's own handling of input, however
            // slowly the machine lets the run go: it looks at the bar until
            // the bar has moved on once, then stops the run.
            auto* watcher = new QTimer(gui_main_window());
            watcher->setInterval(10);
            QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, stop] {
                QProgressBar* bar = gui_control<QProgressBar>(QStringLiteral("Vocoding progress"));
                ASSERT_NE(bar, nullptr);
                if (!bar->isVisible() || (!seen.empty() && bar->value() == seen.back())) return;
                EXPECT_EQ(gui_accessible_role(bar), QAccessible::ProgressBar);
                EXPECT_FALSE(gui_control<QLineEdit>(QStringLiteral("Output File"))->isEnabled());
                QPushButton* cancel = gui_control<QPushButton>(QStringLiteral("Cancel"));
                EXPECT_EQ(gui_accessible_role(cancel), QAccessible::Button);
                EXPECT_TRUE(cancel->isEnabled());
                seen.push_back(bar->value());
                // Time vocoded of the hour (windows of 8 samples, steps of 4).
                const std::string text = bar->text().toStdString();
                const size_t colon = text.find(':');
                EXPECT_TRUE(colon != std::string::npos && colon > 0 && text.substr(colon + 3) == " of 1:00:00" &&
                            std::all_of(text.begin(), text.begin() + static_cast<long>(colon) + 3,
                                        [](char c) { return c == ':' || (c >= '0' && c <= '9'); }))
                    << text;
                if (seen.size() < 2) return;
                watcher->stop();
                // The run stops within the handling of input that saw the
                // request: no later window reaches the bar.
                QObject::connect(bar, &QProgressBar::valueChanged, bar, [] { moved_after_stop = true; });
                if (stop == Stop::cancel_button)
                    QTest::mouseClick(cancel, Qt::LeftButton);
                else if (stop == Stop::escape)
                    QTest::keyClick(gui_main_window(), Qt::Key_Escape);
                else
                    gui_main_window()->close();
            });
            watcher->start();
        },
        [&] {
            // The run has ended by now.
            EXPECT_EQ(status_text(), "Cancelled");
            EXPECT_FALSE(gui_control<QProgressBar>(QStringLiteral("Vocoding progress"))->isVisible());
            EXPECT_TRUE(button("Vocode")->isEnabled());
            EXPECT_TRUE(field("Output File")->isEnabled());
            app_running = 0;
        },
    });
    EXPECT_EQ(status, 0);
    // (The close button cancels the run, then the program ends: the second step never runs.)
    EXPECT_FALSE(moved_after_stop);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_GT(seen[0], 0);
    EXPECT_GT(seen[1], seen[0]);
    EXPECT_EQ(test_read_file(output), old_bytes);
    EXPECT_EQ(temporaries(dir), std::vector<std::string>{});
    EXPECT_TRUE(gui_requesters().empty());
}

INSTANTIATE_TEST_SUITE_P(Rows, StopTest,
                         ::testing::Values(StopRow{"cancel_button", Stop::cancel_button},
                                           StopRow{"escape", Stop::escape},
                                           StopRow{"close_button", Stop::close_button}),
                         RowName());

// --- Files from outside --------------------------------------------------------------

TEST(Arguments, FillTheRowsOrEndAtOnce) {
    const std::string longest(settings_path_limit, 'p'), over(settings_path_limit + 1, 'p');
    struct Row {
        const char* name;
        std::vector<const char*> args;
        int status;
        std::vector<std::string> paths;
    };
    const Row rows[] = {
        {"none", {}, -1, {"", "", ""}},
        {"modulator", {"a.wav"}, -1, {"a.wav", "", ""}},
        {"all three", {"a.wav", "b.wav", "c.wav"}, -1, {"a.wav", "b.wav", "c.wav"}},
        {"after --", {"--", "-odd.wav"}, -1, {"-odd.wav", "", ""}},
        {"help", {"a.wav", "--help"}, 0, {"", "", ""}},
        {"version", {"--version"}, 0, {"", "", ""}},
        {"unknown option", {"--loud"}, 2, {"", "", ""}},
        {"four paths", {"a", "b", "c", "d"}, 2, {"", "", ""}},
        {"the longest path", {"a", longest.c_str()}, -1, {"a", longest, ""}},
        {"a path over the limit", {"a", "b", over.c_str()}, 2, {"", "", ""}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<char*> argv = {const_cast<char*>("korvel-vocoder")};
        for (const char* a : row.args) argv.push_back(const_cast<char*>(a));
        argv.push_back(nullptr);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        AppArguments parsed = app_parse_arguments(static_cast<int>(argv.size() - 1), argv.data());
        std::string out = testing::internal::GetCapturedStdout();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(parsed.exit_status, row.status);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(parsed.paths[i] ? parsed.paths[i] : "", row.paths[i]);
        EXPECT_EQ(out.empty(), row.status != 0);
        EXPECT_EQ(err.empty(), row.status != 2);
    }
}

// The real program: --help and --version print and end without a window, even
// where no window could open.
TEST(Arguments, HelpAndVersionOpenNoWindow) {
    std::string program = test_shell_quote(KORVEL_VOCODER_PATH);
    int status = -1;
    std::string version =
        test_run_output("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none " + program + " --version", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(version, "korvel-vocoder (Korvel Vocoder) 1.3\n");
    std::string help =
        test_run_output("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none " + program + " --help", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(help, app_help_text);
    EXPECT_EQ(test_run(program + " --loud 2>/dev/null"), 2);
    // A path that the system could not open, and that a field would not take.
    std::string err = test_scratch_path("err.txt");
    EXPECT_EQ(test_run("env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=none " + program + " a.wav b.wav " +
                       std::string(settings_path_limit + 1, 'o') + " 2>" + test_shell_quote(err)),
              2);
    Bytes said = test_read_file(err);
    EXPECT_EQ(
        std::string(said.begin(), said.end()),
        "korvel-vocoder: OUTPUT is longer than 4095 bytes; usage: korvel-vocoder [MODULATOR [CARRIER [OUTPUT]]]\n");
}

TEST_F(RunTest, ArgumentsFillTheRows) {
    start();
    const char* paths[3] = {"/tmp/a.wav", nullptr, "/tmp/c.wav"};
    ui_fill_paths(paths);
    EXPECT_EQ(field("Modulator File")->text(), "/tmp/a.wav");
    EXPECT_EQ(field("Carrier File")->text(), "");
    EXPECT_EQ(field("Output File")->text(), "/tmp/c.wav");
}

// Files dropped as a file manager drops them: a list of file URLs, at the
// middle of the target (the event goes on to the widget that takes drops).
void drop_files(QWidget* target, const std::vector<std::string>& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
    data.setUrls(urls);
    QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
}

TEST_F(RunTest, DroppedFilesFillTheRows) {
    struct Row {
        const char* name;
        const char* target;  // a row's field or a button, or null for the window
        std::vector<std::string> before, files, after;
    };
    const Row rows[] = {
        {"one on a row", "Carrier File", {"m", "", "o"}, {"/x/c.wav"}, {"m", "/x/c.wav", "o"}},
        {"one on a filled row", "Modulator File", {"m", "", ""}, {"/x/a.wav"}, {"/x/a.wav", "", ""}},
        {"one on the window", nullptr, {"m", "", ""}, {"/x/c.wav"}, {"m", "/x/c.wav", ""}},
        {"one on a row's folder button", "Select an Output File...", {"", "", ""}, {"/x/o.wav"}, {"", "", "/x/o.wav"}},
        {"three on the window", nullptr, {"", "", ""}, {"/x/a", "/x/b", "/x/c"}, {"/x/a", "/x/b", "/x/c"}},
        {"two on a row, the empty rows in order",
         "Output File",
         {"", "c", ""},
         {"/x/a", "/x/o"},
         {"/x/a", "c", "/x/o"}},
        {"more than the empty rows", "Carrier File", {"m", "", "o"}, {"/x/1", "/x/2"}, {"m", "/x/1", "o"}},
    };
    start();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (int i = 0; i < 3; ++i) field(row_names[i])->setText(QString::fromStdString(row.before[i]));
        QWidget* target = gui_main_window();
        if (row.target) {
            std::vector<QWidget*> named = gui_controls<QWidget>(QString::fromUtf8(row.target));
            ASSERT_FALSE(named.empty()) << row.target;
            target = named.front();
        }
        drop_files(target, row.files);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(field(row_names[i])->text().toStdString(), row.after[i]) << i;
    }
}

// --- Long paths --------------------------------------------------------------------

// Any path that the system can open is kept whole, typed or given as an
// argument, and the run writes there: not to a file that the path's start
// names (here "…/out.wav", the 255 characters that the field once kept).
TEST_F(RunTest, LongPathsAreKeptWholeAndUsed) {
    struct Row {
        const char* name;
        bool typed;  // typed into the field; otherwise the program's OUTPUT argument
        size_t length;
    };
    const Row rows[] = {
        {"typed, 262 characters", true, 262},
        {"argument, 1040 characters", false, 1040},
        {"argument, 4095 bytes", false, settings_path_limit},
    };
    start();
    fill(modulator, carrier, dir + "/first.wav");
    button("Vocode")->click();
    gui_pump();
    const Bytes expected = test_read_file(dir + "/first.wav");
    ASSERT_FALSE(expected.empty());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path =
            gui_test_path_of_length(dir + "/" + std::to_string(row.length), row.length, "out.wav-v2.wav");
        const std::string start_of_it = path.substr(0, path.size() - 7);  // ".../out.wav"
        test_write_file(start_of_it, old_bytes);
        field("Output File")->clear();
        if (row.typed) {
            field("Output File")->setFocus();
            QTest::keyClicks(field("Output File"), QString::fromStdString(path));
        } else {
            std::vector<char*> argv = {const_cast<char*>("korvel-vocoder"), modulator.data(), carrier.data(),
                                       const_cast<char*>(path.c_str()), nullptr};
            AppArguments parsed = app_parse_arguments(4, argv.data());
            ASSERT_EQ(parsed.exit_status, -1);
            ui_fill_paths(parsed.paths);
        }
        EXPECT_EQ(field("Output File")->text().toStdString(), path);
        button("Vocode")->click();
        gui_pump();
        EXPECT_TRUE(gui_requesters().empty()) << gui_requester_texts().front();
        EXPECT_EQ(status_text().rfind("Wrote out.wav-v2.wav at ", 0), 0u) << status_text();
        EXPECT_EQ(test_read_file(path), expected);
        EXPECT_EQ(test_read_file(start_of_it), old_bytes);
    }
}

// A path longer than the system can open is refused as it comes in, or by
// Vocode, with a word to the user, and nothing is written.
TEST_F(RunTest, PathsOverTheLimitAreRefusedVisibly) {
    const std::string over = gui_test_path_of_length(dir, settings_path_limit + 1, "out.wav");
    std::string euros = dir + "/";  // fewer characters than the limit, more bytes
    while (euros.size() <= settings_path_limit) euros += "\u20ac";
    const std::string refused = "Output file path is longer than 4095 bytes and cannot be used!";
    start();
    test_write_file(output, old_bytes);
    const std::set<fs::path> before = [&] {
        std::set<fs::path> all;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) all.insert(entry.path());
        return all;
    }();
    auto nothing_new = [&] {
        std::set<fs::path> now;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) now.insert(entry.path());
        EXPECT_EQ(now, before);
        EXPECT_EQ(test_read_file(output), old_bytes);
    };

    // Typed (or pasted): the field keeps the text whole, and Vocode refuses it.
    for (const std::string& typed : {over, euros}) {
        SCOPED_TRACE(typed.size());
        fill(modulator, carrier, typed);
        EXPECT_EQ(field("Output File")->text().toStdString(), typed);
        gui_requesters().clear();
        button("Vocode")->click();
        gui_pump();
        EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{refused});
        EXPECT_TRUE(button("Vocode")->isEnabled());
        nothing_new();
    }

    // Dropped: skipped, and the status line says so; the next file takes its place.
    fill("", "", "");
    drop_files(field("Output File"), {over});
    EXPECT_EQ(field("Output File")->text(), "");
    EXPECT_EQ(status_text(), "The dropped path is longer than 4095 bytes and cannot be used.");
    ui_set_status("");
    drop_files(gui_main_window(), {modulator, over, output});
    EXPECT_EQ(field("Modulator File")->text().toStdString(), modulator);
    EXPECT_EQ(field("Carrier File")->text().toStdString(), output);
    EXPECT_EQ(field("Output File")->text(), "");
    EXPECT_EQ(status_text(), "The dropped path is longer than 4095 bytes and cannot be used.");
    nothing_new();
}

TEST_F(RunTest, ReturnInAFieldAndCtrlReturnStartVocode) {
    start();
    QMainWindow* window = gui_main_window();
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    struct Row {
        const char* name;
        void (*press)();
    };
    const Row rows[] = {
        {"Return in the output field", [] { QTest::keyClick(field("Output File"), Qt::Key_Return); }},
        {"Return in the modulator field", [] { QTest::keyClick(field("Modulator File"), Qt::Key_Return); }},
        {"Ctrl+Return on a slider",
         [] {
             QTest::keyClick(gui_control<QSlider>(QStringLiteral("Band Count")), Qt::Key_Return, Qt::ControlModifier);
         }},
        {"Ctrl+Enter", [] { QTest::keyClick(gui_main_window(), Qt::Key_Enter, Qt::ControlModifier); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(output);
        fill(modulator, carrier, output);
        field("Output File")->setFocus();
        row.press();
        gui_pump();
        EXPECT_TRUE(fs::exists(output));
        EXPECT_EQ(status_text().rfind("Wrote out.wav", 0), 0u);
    }
}

// --- Playing a long file ------------------------------------------------------------

// The program's resident memory, in bytes.
int64_t resident_bytes() {
    Bytes status = test_read_file("/proc/self/status");
    std::string text(status.begin(), status.end());
    size_t at = text.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 6)) * 1024;
}

TEST_F(RunTest, AnHourLongFilePlaysWithFlatMemory) {
    if (test_run("pactl info >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs a PulseAudio server (run under scripts/with-pulseaudio)";
    std::string hour = dir + "/hour.wav";
    fixture_write_sound(hour, 1, 16, 8000, 1, fixture_saw(8000 * 3600, 16, 40));
    start();
    field("Modulator File")->setText(QString::fromStdString(hour));
    std::vector<QPushButton*> play = gui_controls<QPushButton>(QStringLiteral("Play"));
    ASSERT_EQ(play.size(), 3u);
    const int64_t idle = resident_bytes();
    play[0]->click();
    gui_pump();
    ASSERT_TRUE(gui_requesters().empty()) << gui_requester_texts()[0];
    ASSERT_EQ(play[0]->text(), "Stop");
    int64_t most = idle;
    for (auto until = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < until;) {
        QTest::qWait(50);
        most = std::max(most, resident_bytes());
    }
    EXPECT_EQ(play[0]->text(), "Stop");  // still playing
    EXPECT_LT(most - idle, int64_t{32} << 20) << "idle " << idle << ", playing " << most;
    play[0]->click();
    gui_pump();
    EXPECT_EQ(play[0]->text(), "Play");
}

// --- Installed files -----------------------------------------------------------------

TEST(Installed, TheDesktopEntryIconAndMetainfo) {
    std::string prefix = test_scratch_dir() + "/prefix";
    auto q = test_shell_quote;
    ASSERT_EQ(test_run("cmake --install " + q(KORVEL_BINARY_DIR) + " --prefix " + q(prefix) + " >/dev/null"), 0);
    std::string share = prefix + "/share";
    Bytes entry = test_read_file(share + "/applications/korvel-vocoder.desktop");
    std::string text(entry.begin(), entry.end());
    EXPECT_NE(text.find("\nExec=korvel-vocoder %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nIcon=korvel-vocoder\n"), std::string::npos) << text;
    Bytes icon = test_read_file(share + "/icons/hicolor/scalable/apps/korvel-vocoder.svg");
    EXPECT_NE(std::string(icon.begin(), icon.end()).find("<svg"), std::string::npos);
    EXPECT_TRUE(fs::exists(prefix + "/bin/korvel-vocoder"));
    std::string metainfo = share + "/metainfo/org.korvel.Vocoder.metainfo.xml";
    ASSERT_TRUE(fs::exists(metainfo));
    if (!test_tool_available("appstreamcli")) GTEST_SKIP() << "needs appstreamcli";
    int status = -1;
    std::string said = test_run_output("appstreamcli validate --no-net " + q(metainfo) + " 2>&1", &status);
    EXPECT_EQ(status, 0) << said;
}

TEST_F(RunTest, TheWindowHasTheProgramsIcon) {
    start();
    EXPECT_FALSE(gui_main_window()->windowIcon().isNull());
}

}  // namespace
