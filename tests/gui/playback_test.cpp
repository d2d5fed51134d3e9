// SPDX-License-Identifier: MIT
// Listening from the window: which file each "Play" button and "Vocode and
// Listen" play, stopping, the refusals, and one sound played for real on a
// PulseAudio null sink.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "gui/app.h"
#include "gui/gui_test_support.h"
#include "gui/main_window.h"
#include "gui/playback.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_testing.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"
#include "base/error.h"
#include "wave/wave.h"

namespace {

const char* const field_names[3] = {"Modulator File", "Carrier File", "Output File"};

// The three "Play" buttons from top to bottom (their text changes, so they are
// found once, by place).
std::vector<QPushButton*> play_buttons() {
    std::vector<QPushButton*> found = gui_controls<QPushButton>(QStringLiteral("Play"));
    QMainWindow* window = gui_main_window();
    std::sort(found.begin(), found.end(), [window](QPushButton* a, QPushButton* b) {
        return a->mapTo(window, QPoint()).y() < b->mapTo(window, QPoint()).y();
    });
    return found;
}

void set_field(int row, const std::string& text) {
    gui_control<QLineEdit>(QString::fromUtf8(field_names[row]))->setText(QString::fromStdString(text));
}

void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

int open_descriptors() {
    int count = 0;
    for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

// Little-endian bytes of a RIFF WAVE header written by hand.
void put_le(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}
void put_id(std::vector<uint8_t>& bytes, const char* id) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(id[i]));
}
std::vector<uint8_t> riff_header(uint16_t bits, uint32_t data_bytes, bool with_data) {
    std::vector<uint8_t> b;
    put_id(b, "RIFF");
    put_le(b, 4 + 24 + (with_data ? 8 + data_bytes : 0), 4);
    put_id(b, "WAVE");
    put_id(b, "fmt ");
    put_le(b, 16, 4);
    put_le(b, 1, 2);  // PCM
    put_le(b, 1, 2);  // mono
    put_le(b, 8000, 4);
    put_le(b, 8000 * ((bits + 7) / 8), 4);
    put_le(b, (bits + 7) / 8, 2);
    put_le(b, bits, 2);
    if (with_data) {
        put_id(b, "data");
        put_le(b, data_bytes, 4);
        for (uint32_t i = 0; i < data_bytes; ++i) b.push_back(0x11);
    }
    return b;
}

void sentinel_hook(const char*) {}

class PlaybackTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui_test_prepare();
        toolkit_test_set_audio(ToolkitTestAudio::recorded);
        gui_start();
        gui_close_requesters();
        gui_pump();
        play = play_buttons();
        ASSERT_EQ(play.size(), 3u);
    }
    void TearDown() override {
        if (app_object) {
            EXPECT_EQ(gui_shutdown(), 0);
        }
        toolkit_test_set_audio(ToolkitTestAudio::real);
        toolkit_test_clear_sounds();
    }

    // The texts of the three buttons, top to bottom.
    std::vector<std::string> texts() {
        std::vector<std::string> t;
        for (QPushButton* b : play) t.push_back(b->text().toStdString());
        return t;
    }
    const ToolkitTestSound& last_sound() { return toolkit_test_sounds().back(); }
    // A file that plays, for the rows that a test does not look at.
    std::string some_sound(const std::string& name) {
        std::string path = test_scratch_path(name);
        fixture_write_sound(path, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(800, 16, 40));
        return path;
    }

    std::vector<QPushButton*> play;
};

std::vector<int16_t> scaled_to_16_bits(std::vector<int16_t> samples) {
    for (int16_t& v : samples) v = static_cast<int16_t>(v * 256);
    return samples;
}

TEST_F(PlaybackTest, EachPlayButtonPlaysItsRowsFileAndShowsStopUntilTheEnd) {
    struct Case {
        int row;
        int format;
        int bits;
        uint32_t rate;
        std::vector<int16_t> samples;  // as written, at the file's width (interleaved)
        int channels = 1;
    };
    // Stereo files, two channels of distinct signals (an odd frame count).
    auto both = [](const std::vector<int16_t>& left, const std::vector<int16_t>& right) {
        std::vector<int16_t> frames;
        for (size_t i = 0; i < left.size(); i++) frames.insert(frames.end(), {left[i], right[i]});
        return frames;
    };
    const Case cases[] = {
        {UI_MODULATOR, SOUND_FORMAT_RIFF_WAVE, 16, 22050, fixture_voice(2205, 16)},
        {UI_CARRIER, SOUND_FORMAT_AIFF, 8, 11025, fixture_saw(1000, 8, 50)},
        {UI_OUTPUT, SOUND_FORMAT_RIFF_WAVE, 8, 8000, fixture_voice(900, 8, 7)},
        {UI_OUTPUT, SOUND_FORMAT_AIFF, 16, 44100, fixture_saw(4410, 16, 100)},
        {UI_OUTPUT, SOUND_FORMAT_RIFF_WAVE, 16, 22050, both(fixture_voice(20001, 16), fixture_saw(20001, 16, 77)), 2},
        {UI_CARRIER, SOUND_FORMAT_AIFF, 8, 8000, both(fixture_saw(901, 8, 30), fixture_voice(901, 8, 2)), 2},
        {UI_MODULATOR, SOUND_FORMAT_RIFF_WAVE, 8, 11025, both(fixture_voice(777, 8, 4), fixture_saw(777, 8, 9)), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "row " << c.row << ", format " << c.format << ", " << c.bits << " bits");
        std::string path = test_scratch_path("row" + std::to_string(c.row) + "-" + std::to_string(c.bits) + ".snd");
        fixture_write_sound(path, c.format, c.bits, c.rate, c.channels, c.samples);
        set_field(c.row, path);
        size_t before = toolkit_test_sounds().size();
        click(play[c.row]);
        gui_pump();
        ASSERT_EQ(toolkit_test_sounds().size(), before + 1);
        EXPECT_EQ(last_sound().rate, static_cast<int32_t>(c.rate));
        EXPECT_EQ(last_sound().channels, c.channels);
        EXPECT_EQ(last_sound().samples, c.bits == 8 ? scaled_to_16_bits(c.samples) : c.samples);
        std::vector<std::string> expected = {"Play", "Play", "Play"};
        expected[c.row] = "Stop";
        EXPECT_EQ(texts(), expected);
        EXPECT_TRUE(toolkit_sound_playing(app_object));

        toolkit_test_end_sound();
        gui_pump();
        EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Play"}));
        EXPECT_FALSE(toolkit_sound_playing(app_object));
    }
    EXPECT_TRUE(gui_requesters().empty());
}

TEST_F(PlaybackTest, AnAiffFileWrittenBySoxPlaysItsSamples) {
    if (!test_tool_available("sox")) GTEST_SKIP() << "needs sox";
    // Big-endian 16-bit samples, written by hand, that sox wraps into AIFF.
    std::vector<int16_t> samples = fixture_voice(1600, 16, 3);
    std::vector<uint8_t> raw;
    for (int16_t v : samples) {
        raw.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        raw.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    std::string raw_path = test_scratch_path("voice.raw"), aiff = test_scratch_path("voice.aiff");
    test_write_file(raw_path, raw);
    ASSERT_EQ(test_run("sox -t raw -r 16000 -e signed -b 16 -c 1 -B " + test_shell_quote(raw_path) + " " +
                       test_shell_quote(aiff)),
              0);
    set_field(UI_CARRIER, aiff);
    click(play[UI_CARRIER]);
    gui_pump();
    ASSERT_EQ(toolkit_test_sounds().size(), 1u);
    EXPECT_EQ(last_sound().rate, 16000);
    EXPECT_EQ(last_sound().samples, samples);
}

TEST_F(PlaybackTest, WithConvertInputsAStereoFlacFilePlaysItsSamples) {
    if (!test_tool_available("sox")) GTEST_SKIP() << "needs sox";
    std::vector<int16_t> samples = fixture_voice(1600, 16, 5);
    std::string plain = test_scratch_path("voice.wav"), flac = test_scratch_path("voice.flac");
    fixture_write_sound(plain, SOUND_FORMAT_RIFF_WAVE, 16, 16000, 1, samples);
    ASSERT_EQ(test_run("sox -V1 " + test_shell_words({plain, "-b", "24", "-c", "2", flac})), 0);
    gui_control<QCheckBox>(QStringLiteral("Convert Inputs"))->setChecked(true);
    gui_pump();
    set_field(UI_MODULATOR, flac);
    click(play[UI_MODULATOR]);
    gui_pump();
    EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{});
    ASSERT_EQ(toolkit_test_sounds().size(), 1u);
    EXPECT_EQ(last_sound().rate, 16000);
    EXPECT_EQ(last_sound().samples, samples);
}

// A stereo file that the layer reads plays as it is, not from a mono copy.
TEST_F(PlaybackTest, WithConvertInputsAStereoWaveFilePlaysBothChannels) {
    std::vector<int16_t> frames;
    const std::vector<int16_t> left = fixture_voice(1601, 16, 5), right = fixture_saw(1601, 16, 33);
    for (size_t i = 0; i < left.size(); i++) frames.insert(frames.end(), {left[i], right[i]});
    const std::string path = test_scratch_path("stereo.wav");
    fixture_write_sound(path, SOUND_FORMAT_RIFF_WAVE, 16, 16000, 2, frames);
    gui_control<QCheckBox>(QStringLiteral("Convert Inputs"))->click();
    gui_pump();
    set_field(UI_MODULATOR, path);
    click(play[UI_MODULATOR]);
    gui_pump();
    EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{});
    ASSERT_EQ(toolkit_test_sounds().size(), 1u);
    EXPECT_EQ(last_sound().channels, 2);
    EXPECT_EQ(last_sound().samples, frames);
}

TEST_F(PlaybackTest, TheSameButtonStopsAndAnotherButtonTakesOver) {
    set_field(UI_MODULATOR, some_sound("a.wav"));
    set_field(UI_CARRIER, some_sound("b.wav"));
    click(play[UI_MODULATOR]);
    gui_pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Stop", "Play", "Play"}));

    // Pressed again: the sound stops, nothing new plays, and no end follows.
    click(play[UI_MODULATOR]);
    gui_pump();
    EXPECT_FALSE(toolkit_sound_playing(app_object));
    EXPECT_EQ(toolkit_test_sounds().size(), 1u);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Play"}));

    // Another row while one plays: the first stops, the second plays.
    click(play[UI_MODULATOR]);
    click(play[UI_CARRIER]);
    gui_pump();
    EXPECT_EQ(toolkit_test_sounds().size(), 3u);
    EXPECT_TRUE(toolkit_sound_playing(app_object));
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Stop", "Play"}));
    EXPECT_EQ(playback_row(), UI_CARRIER);

    // The carrier's sound ends just after the modulator's button was pressed:
    // that late end must not touch the modulator's new sound.
    click(play[UI_MODULATOR]);
    toolkit_test_end_sound();
    gui_pump();  // the click first, then the stale end
    EXPECT_EQ(texts(), (std::vector<std::string>{"Stop", "Play", "Play"}));
    EXPECT_TRUE(toolkit_sound_playing(app_object));
    // An end while a newer sound plays changes nothing either.
    click(play[UI_CARRIER]);
    gui_pump();
    app_dispatch(ID_SOUND_FINISHED);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Stop", "Play"}));
    EXPECT_TRUE(toolkit_sound_playing(app_object));
    EXPECT_TRUE(gui_requesters().empty());
}

TEST_F(PlaybackTest, BadCasesAreRefusedWithAMessageAndTheSoundPlaysOn) {
    std::string dir = test_scratch_dir();
    auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        test_write_file(dir + "/" + name, bytes);
        return dir + "/" + name;
    };
    std::string text_file = write("notes.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    std::string no_data = write("no-data.wav", riff_header(16, 0, false));
    std::string wide = write("wide.wav", riff_header(24, 30, true));
    std::string three = dir + "/three.wav";
    fixture_write_sound(three, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 3, fixture_saw(600, 16, 20));
    std::string three_aiff = dir + "/three.aiff";
    fixture_write_sound(three_aiff, SOUND_FORMAT_AIFF, 16, 8000, 3, fixture_saw(600, 16, 20));
    std::string no_rate = dir + "/no-rate.wav";
    fixture_write_sound(no_rate, SOUND_FORMAT_RIFF_WAVE, 16, 0, 1, fixture_saw(400, 16, 20));
    std::string missing = dir + "/missing.wav";

    struct Case {
        int row;
        std::string path;
        std::string message;
    };
    // After the refusal of a file that the conversion reads.
    const std::string advice = "\n\nWith \"Convert Inputs\" checked, this file plays, decoded to 16-bit mono.";
    const Case cases[] = {
        {UI_MODULATOR, "", "Modulator file not specified!"},
        {UI_CARRIER, "", "Carrier file not specified!"},
        {UI_OUTPUT, "", "Output file not specified!"},
        {UI_MODULATOR, missing, "fopen " + missing + ": No such file or directory"},
        {UI_OUTPUT, dir, "fopen " + dir + ": Is a directory"},
        {UI_MODULATOR, text_file, "wave_open " + text_file + ": unknown format"},
        {UI_OUTPUT, no_data, "riff_open: bad format: data chunk not found"},
        {UI_MODULATOR, wide, "wave_read: only 8-bit and 16-bit audio supported" + advice},
        {UI_OUTPUT, three, "Only mono and stereo (1 or 2 channel) sound files can be played." + advice},
        {UI_MODULATOR, three_aiff, "Only mono and stereo (1 or 2 channel) sound files can be played." + advice},
        {UI_OUTPUT, no_rate, "The audio output cannot play sound at 0 Hz."},
    };
    // Without Convert Inputs: the layer's own refusals, and the advice to tick it.
    gui_control<QCheckBox>(QStringLiteral("Convert Inputs"))->setChecked(false);
    gui_pump();
    // The carrier plays throughout; the engine's hook stays what it was.
    set_field(UI_CARRIER, some_sound("carrier.wav"));
    click(play[UI_CARRIER]);
    gui_pump();
    error_display_hook = sentinel_hook;
    int descriptors = open_descriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        gui_requesters().clear();
        set_field(c.row, c.path);
        // The carrier's own button would stop it; its bad cases come with another sound playing.
        if (c.row == UI_CARRIER) {
            set_field(UI_MODULATOR, some_sound("modulator.wav"));
            click(play[UI_MODULATOR]);
            gui_pump();
        }
        std::vector<std::string> before = texts();
        size_t sounds = toolkit_test_sounds().size();
        click(play[c.row]);
        gui_pump();
        EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(toolkit_test_sounds().size(), sounds);
        EXPECT_TRUE(toolkit_sound_playing(app_object));
        EXPECT_EQ(texts(), before);
        EXPECT_EQ(error_display_hook, &sentinel_hook);
        if (c.row == UI_CARRIER) {
            set_field(UI_CARRIER, some_sound("carrier.wav"));
            click(play[UI_CARRIER]);
            gui_pump();
        }
    }
    EXPECT_EQ(open_descriptors(), descriptors);
    // The program goes on, and a good file still plays.
    ASSERT_NE(app_object, nullptr);
    set_field(UI_OUTPUT, some_sound("good.wav"));
    click(play[UI_OUTPUT]);
    gui_pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Stop"}));
    error_display_hook = nullptr;
}

TEST_F(PlaybackTest, WithoutAnAudioOutputThePlayButtonSaysSo) {
    toolkit_test_set_audio(ToolkitTestAudio::none);
    set_field(UI_MODULATOR, some_sound("a.wav"));
    click(play[UI_MODULATOR]);
    gui_pump();
    EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{"No audio output device available."});
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Play"}));
    EXPECT_EQ(playback_row(), -1);
}

class ListenTest : public PlaybackTest {
  protected:
    void make_inputs() {
        modulator = test_scratch_path("voice.wav");
        carrier = test_scratch_path("saw.wav");
        output = test_scratch_path("out.wav");
        fixture_write_sound(modulator, SOUND_FORMAT_RIFF_WAVE, 16, 22050, 1, fixture_voice(11025, 16));
        fixture_write_sound(carrier, SOUND_FORMAT_RIFF_WAVE, 16, 22050, 1, fixture_saw(3000, 16, 90));
        set_field(UI_MODULATOR, modulator);
        set_field(UI_CARRIER, carrier);
        set_field(UI_OUTPUT, output);
    }
    std::string modulator, carrier, output;
};

TEST_F(ListenTest, VocodeAndListenPlaysTheFileThatTheRunWrote) {
    make_inputs();
    // The output row plays an older file of the same name: the run replaces
    // it, and the new output plays from its start.
    fixture_write_sound(output, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(800, 16, 40));
    click(play[UI_OUTPUT]);
    gui_pump();
    ASSERT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Stop"}));

    click(gui_control<QPushButton>(QStringLiteral("Vocode and Listen")));
    gui_pump();
    EXPECT_TRUE(gui_requesters().empty());
    std::string cli = test_scratch_path("cli.wav");
    ASSERT_EQ(test_run(std::string(KORVEL_VOCODE_PATH) + " " + test_shell_quote(modulator) + " " +
                       test_shell_quote(carrier) + " " + test_shell_quote(cli)),
              0);
    EXPECT_EQ(test_read_file(output), test_read_file(cli));  // the run is the Vocode command's
    ASSERT_EQ(toolkit_test_sounds().size(), 2u);
    WaveInfo info{};
    std::vector<int16_t> written = fixture_read_sound(output, &info);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(last_sound().samples, written);
    EXPECT_EQ(last_sound().rate, 22050);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Stop"}));
    EXPECT_TRUE(toolkit_sound_playing(app_object));
    EXPECT_TRUE(gui_control<QPushButton>(QStringLiteral("Vocode"))->isEnabled());

    toolkit_test_end_sound();
    gui_pump();
    EXPECT_EQ(texts(), (std::vector<std::string>{"Play", "Play", "Play"}));
}

TEST_F(ListenTest, AMissingPathIsTheVocodeCommandsMessageAndNothingPlays) {
    make_inputs();
    click(play[UI_MODULATOR]);
    gui_pump();
    set_field(UI_OUTPUT, "");
    click(gui_control<QPushButton>(QStringLiteral("Vocode and Listen")));
    gui_pump();
    EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{"Output file not specified!"});
    EXPECT_EQ(toolkit_test_sounds().size(), 1u);
    EXPECT_EQ(texts(), (std::vector<std::string>{"Stop", "Play", "Play"}));
    EXPECT_TRUE(gui_control<QPushButton>(QStringLiteral("Vocode"))->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(output));
}

// --- The real sound output --------------------------------------------------------

bool wait_for(const std::function<bool()>& condition, int milliseconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < until) {
        if (condition()) return true;
        QTest::qWait(20);
    }
    return condition();
}

// scripts/with-pulseaudio starts a server whose default output is this sink.
// When it is not there, `why` tells what the server said.
bool null_sink_is_the_default(std::string& why) {
    if (!test_tool_available("pactl") || !test_tool_available("pacat")) {
        why = "pactl or pacat is missing";
        return false;
    }
    int status = -1;
    why = test_run_output("LC_ALL=C pactl info 2>&1", &status);
    return status == 0 && why.find("Default Sink: korvel_null\n") != std::string::npos;
}

class RealOutputTest : public ::testing::Test {
  protected:
    void TearDown() override {
        if (app_object) {
            EXPECT_EQ(gui_shutdown(), 0);
        }
        if (!recorder_pid.empty() && std::filesystem::exists(recorder_pid))
            test_run("kill $(cat " + test_shell_quote(recorder_pid) + ") 2>/dev/null");
    }
    std::string recorder_pid;
};

TEST_F(RealOutputTest, AShortFilePlaysToItsEndOnTheDefaultOutput) {
    std::string why;
    if (!null_sink_is_the_default(why))
        GTEST_SKIP() << "needs a PulseAudio server with the null sink korvel_null as its default output "
                        "(run under scripts/with-pulseaudio); pactl info says:\n"
                     << why;
    gui_test_prepare();
    gui_start();
    gui_close_requesters();
    gui_pump();
    std::vector<QPushButton*> play = play_buttons();
    ASSERT_EQ(play.size(), 3u);

    // 0.3 s of a 441 Hz square wave at half scale.
    constexpr uint32_t rate = 22050, count = 6615;
    std::vector<int16_t> tone(count);
    for (uint32_t i = 0; i < count; ++i) tone[i] = (i / 25) % 2 ? 16000 : -16000;
    std::string dir = test_scratch_dir();
    std::string path = dir + "/tone.wav", recording = dir + "/monitor.raw";
    fixture_write_sound(path, SOUND_FORMAT_RIFF_WAVE, 16, rate, 1, tone);

    // What reaches the sink, recorded from its monitor.
    recorder_pid = dir + "/pacat.pid";
    auto q = test_shell_quote;
    // At the sink's own format (the server's default): no resampling on the way back.
    test_run(
        "pacat --record --raw -d korvel_null.monitor --format=s16le --rate=44100 --channels=2 "
        "--latency-msec=50 >" +
        q(recording) + " 2>" + q(dir + "/pacat.log") + " & echo $! >" + q(recorder_pid));
    ASSERT_TRUE(wait_for([] { return !test_run_output("pactl list short source-outputs 2>/dev/null").empty(); }, 5000))
        << "the recorder did not start";

    set_field(UI_MODULATOR, path);
    click(play[UI_MODULATOR]);
    gui_pump();
    EXPECT_TRUE(gui_requesters().empty());
    // The button has returned while the sound plays on.
    EXPECT_TRUE(toolkit_sound_playing(app_object));
    EXPECT_EQ(play[UI_MODULATOR]->text(), "Stop");
    // Its stream keeps the null sink running.
    std::string sinks = test_run_output("pactl list short sinks 2>/dev/null");
    EXPECT_NE(sinks.find("korvel_null"), std::string::npos);
    EXPECT_NE(sinks.find("RUNNING"), std::string::npos) << sinks;
    EXPECT_TRUE(wait_for(
        [&] {
            gui_pump();
            return play[UI_MODULATOR]->text() == "Play";
        },
        15000))
        << "the sound did not end";
    EXPECT_EQ(toolkit_test_sound_bytes_taken(), int64_t{count} * 2);

    QTest::qWait(300);
    test_run("kill $(cat " + q(recorder_pid) + ")");
    ASSERT_TRUE(wait_for([&] { return test_run("kill -0 $(cat " + q(recorder_pid) + ") 2>/dev/null") != 0; }, 5000));
    std::vector<uint8_t> bytes = test_read_file(recording);
    size_t loud = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        int16_t v = static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8));
        if (v > 8000 || v < -8000) ++loud;
    }
    // The monitor of a null sink passes on only part of what it renders while
    // streams come and go; silence would mean that nothing arrived. At least
    // 50 ms of the tone (at twice the rate, in two channels).
    EXPECT_GT(loud, size_t{4410}) << "recorded " << bytes.size() / 2 << " samples";
}

// Without a sound server, Qt finds no output: the message, and the program goes on.
class NoServerTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

[[noreturn]] void play_without_a_server() {
    setenv("PULSE_SERVER", "unix:/nonexistent/korvel-no-server", 1);
    gui_test_prepare();
    gui_start();
    gui_close_requesters();
    std::string path = test_scratch_path("a.wav");
    fixture_write_sound(path, SOUND_FORMAT_RIFF_WAVE, 16, 8000, 1, fixture_saw(800, 16, 40));
    set_field(UI_MODULATOR, path);
    click(play_buttons()[UI_MODULATOR]);
    gui_pump();
    bool ok = gui_requester_texts() == std::vector<std::string>{"No audio output device available."} &&
              play_buttons().size() == 3 && app_object != nullptr;
    gui_shutdown();
    std::_Exit(ok ? 0 : 1);
}

TEST_F(NoServerTest, ThePlayButtonTellsThatThereIsNoAudioOutput) {
    EXPECT_EXIT(play_without_a_server(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
