// SPDX-License-Identifier: MIT
// The window's views: each row's overview (the least and greatest sample of
// each column, worked out here from the samples), drawn in the background in
// bounded memory; the band display and the output's waveform after a run; the
// cursors while a file plays; and the views' names for a screen reader.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/gui_test_support.h"
#include "gui/main_window.h"
#include "gui/toolkit/toolkit_testing.h"
#include "gui/waveform.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// A half-scale square wave (period 100), then silence.
std::vector<int16_t> square_then_silence(int bits, uint32_t square, uint32_t silence) {
    const int16_t half = bits == 8 ? 64 : 16384;
    std::vector<int16_t> samples(square + silence, 0);
    for (uint32_t i = 0; i < square; ++i) samples[i] = i % 100 < 50 ? half : static_cast<int16_t>(-half);
    return samples;
}

struct Expected {
    uint64_t frames_per_column;
    std::vector<float> minimum, maximum;
};

// The overview worked out from the samples: ceil(frames / 2048) frames a column
// (or `per_column`), each column's least and greatest sample over full scale.
Expected expected_overview(const std::vector<int16_t>& samples, int bits, uint64_t per_column = 0) {
    Expected e;
    e.frames_per_column = per_column ? per_column : (samples.size() + waveform_columns - 1) / waveform_columns;
    const float scale = bits == 8 ? 128.0f : 32768.0f;
    for (size_t start = 0; start < samples.size(); start += e.frames_per_column) {
        const size_t end = std::min<size_t>(samples.size(), start + e.frames_per_column);
        auto [low, high] = std::minmax_element(samples.begin() + start, samples.begin() + end);
        e.minimum.push_back(*low / scale);
        e.maximum.push_back(*high / scale);
    }
    return e;
}

TEST(Overview, HoldsTheLeastAndGreatestSampleOfEachColumn) {
    struct Row {
        const char* name;
        const char* file;
        int container, bits, channels;
        uint64_t per_column;  // 0: spread over the columns
        const char* sox;      // a sox conversion of the file written, or null
    };
    const Row rows[] = {
        {"16-bit WAVE", "sq16.wav", FIXTURE_WAVE, 16, 1, 0, nullptr},
        {"8-bit AIFF", "sq8.aiff", FIXTURE_AIFF, 8, 1, 0, nullptr},
        {"16-bit WAVE at 7 frames a column", "sq16.wav", FIXTURE_WAVE, 16, 1, 7, nullptr},
        {"16-bit WAVE at 1 frame a column, merged", "sq16.wav", FIXTURE_WAVE, 16, 1, 1, nullptr},
        {"stereo FLAC, both channels alike", "sq16x2.wav", FIXTURE_WAVE, 16, 2, 0, "sq.flac"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.sox && !test_tool_available("sox")) GTEST_SKIP() << "needs sox";
        const std::vector<int16_t> mono = square_then_silence(row.bits, 6001, 5003);
        std::vector<int16_t> written;
        for (int16_t v : mono) written.insert(written.end(), row.channels, v);
        std::string path = test_scratch_path(row.file);
        fixture_write_sound(path, row.container, row.bits, 8000, row.channels, written);
        if (row.sox) {
            const std::string to = test_scratch_path(row.sox);
            ASSERT_EQ(test_run("sox " + test_shell_words({path, to})), 0);
            path = to;
        }

        WaveformReader* reader = waveform_open(path.c_str(), row.per_column);
        ASSERT_NE(reader, nullptr);
        while (waveform_read(reader, 1000)) {
        }
        const WaveOverview* o = waveform_overview(reader);
        EXPECT_TRUE(o->complete);
        EXPECT_FALSE(o->failed);
        EXPECT_EQ(o->frames, mono.size());
        EXPECT_EQ(o->rate, 8000u);
        // One frame a column is more columns than the overview holds: merged in
        // pairs until they fit, ceil(11004 / 8) = 1376 columns of 8 frames.
        const uint64_t per_column = row.per_column == 1 ? 8 : row.per_column;
        const Expected e = expected_overview(mono, row.bits, per_column);
        EXPECT_EQ(o->frames_per_column, e.frames_per_column);
        ASSERT_EQ(o->columns, e.minimum.size());
        EXPECT_EQ(std::vector<float>(o->minimum, o->minimum + o->columns), e.minimum);
        EXPECT_EQ(std::vector<float>(o->maximum, o->maximum + o->columns), e.maximum);
        waveform_close(reader);
    }
}

TEST(Overview, NothingIsReadFromWhatIsNotAReadableFile) {
    const std::string text = test_scratch_path("notes.txt");
    test_write_file(text, {'h', 'e', 'l', 'l', 'o', '\n'});
    for (const std::string& path :
         {std::string(""), test_scratch_path("missing.wav"), text, std::string("/dev/zero"), test_scratch_dir()}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(waveform_open(path.c_str(), 0), nullptr);
    }
}

// --- In the window -------------------------------------------------------------------

const char* const view_names[4] = {"Modulator Waveform", "Carrier Waveform", "Band Display", "Output Waveform"};

class ViewsTest : public GuiProgramTest {
  protected:
    void SetUp() override {
        GuiProgramTest::SetUp();
        start();
    }
    void TearDown() override {
        toolkit_test_set_audio(ToolkitTestAudio::real);
        GuiProgramTest::TearDown();
    }

    static QLineEdit* field(const char* name) { return gui_control<QLineEdit>(QString::fromUtf8(name)); }
    static QWidget* view(const char* name) { return gui_control<QWidget>(QString::fromUtf8(name)); }
    static ToolkitTestView data(const char* name) {
        ToolkitTestView d;
        QWidget* w = view(name);
        EXPECT_TRUE(w && toolkit_test_view(w, &d)) << name;
        return d;
    }
    // Lets the event loop run until `done` holds, at most ten seconds.
    static bool wait_until(const std::function<bool()>& done) {
        for (auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
            if (done()) return true;
            QTest::qWait(10);
            gui_pump();
        }
        return done();
    }
    // The row's Play button (the three are found by place, top to bottom, while
    // they all read "Play").
    QPushButton* play(int row) {
        if (play_buttons.empty()) {
            play_buttons = gui_controls<QPushButton>(QStringLiteral("Play"));
            std::sort(play_buttons.begin(), play_buttons.end(), [](QPushButton* a, QPushButton* b) {
                return a->mapTo(gui_main_window(), QPoint()).y() < b->mapTo(gui_main_window(), QPoint()).y();
            });
        }
        EXPECT_EQ(play_buttons.size(), 3u);
        return play_buttons.at(row);
    }
    std::vector<QPushButton*> play_buttons;
};

TEST_F(ViewsTest, TheViewsAreNamedForAScreenReaderAndSitUnderTheirRows) {
    const char* const fields[4] = {"Modulator File", "Carrier File", "Output File", "Output File"};
    int above = -1;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(view_names[i]);
        QWidget* w = view(view_names[i]);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(gui_accessible_name(w), QString::fromUtf8(view_names[i]));
        EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
        const int y = w->mapTo(gui_main_window(), QPoint()).y();
        EXPECT_GT(y, field(fields[i])->mapTo(gui_main_window(), QPoint()).y());
        EXPECT_GT(y, above);
        above = y;
    }
    // Nothing is drawn before there is something to draw.
    for (const char* name : view_names) EXPECT_EQ(data(name).columns, 0) << name;
}

TEST_F(ViewsTest, ARowDrawsItsFileInTheBackground) {
    const std::vector<int16_t> samples = square_then_silence(16, 30001, 20003);
    const std::string path = test_scratch_path("square.wav");
    fixture_write_sound(path, FIXTURE_WAVE, 16, 8000, 1, samples);
    const Expected e = expected_overview(samples, 16);
    for (const char* row : {"Modulator File", "Carrier File", "Output File"}) {
        SCOPED_TRACE(row);
        field(row)->setText(QString::fromStdString(path));
        const char* name = view_names[row[0] == 'M' ? 0 : row[0] == 'C' ? 1 : 3];
        ASSERT_TRUE(wait_until([&] { return data(name).columns == static_cast<int32_t>(e.minimum.size()); }))
            << data(name).columns;
        const ToolkitTestView d = data(name);
        EXPECT_EQ(d.minimum, e.minimum);
        EXPECT_EQ(d.maximum, e.maximum);
        EXPECT_EQ(d.total_columns, d.columns);
        // A path that names nothing readable empties the view.
        field(row)->setText(QString::fromStdString(path + ".missing"));
        EXPECT_TRUE(wait_until([&] { return data(name).columns == 0; }));
    }
}

TEST_F(ViewsTest, AfterARunTheBandDisplayShowsWhatTheBandsDid) {
    // A 3000 Hz sine at 44100 Hz: 67 ms windows of 2048 samples, overlap 1024,
    // 16 bands of 64 bins (1378 Hz): band 2 holds it.
    constexpr uint32_t rate = 44100, length = rate * 3, n = 2048, v = 1024;
    std::vector<int16_t> sine(length);
    for (uint32_t i = 0; i < length; ++i)
        sine[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 3000.0 * i / rate)));
    const std::string modulator = test_scratch_path("sine.wav"), carrier = test_scratch_path("saw.wav"),
                      output = test_scratch_path("out.wav");
    fixture_write_sound(modulator, FIXTURE_WAVE, 16, rate, 1, sine);
    fixture_write_sound(carrier, FIXTURE_WAVE, 16, rate, 1, fixture_saw(5000, 16, 401));
    field("Modulator File")->setText(QString::fromStdString(modulator));
    field("Carrier File")->setText(QString::fromStdString(carrier));
    field("Output File")->setText(QString::fromStdString(output));
    gui_pump();
    app_dispatch(ID_VOCODE);
    ASSERT_TRUE(gui_requesters().empty()) << gui_requester_texts()[0];

    // One column a window (fewer windows than the record's columns).
    const uint32_t windows = 1 + (length - n + (n - v) - 1) / (n - v);
    ToolkitTestView bands = data("Band Display");
    ASSERT_EQ(bands.columns, static_cast<int32_t>(windows));
    ASSERT_EQ(bands.bands, 16);
    ASSERT_EQ(bands.levels.size(), size_t{windows} * 16);
    std::vector<double> mean(16, 0.0);
    for (uint32_t c = 0; c < windows; ++c)
        for (int b = 0; b < 16; ++b) mean[b] += bands.levels[c * 16 + b];
    EXPECT_EQ(std::max_element(mean.begin(), mean.end()) - mean.begin(), 2);
    EXPECT_FLOAT_EQ(*std::max_element(bands.levels.begin(), bands.levels.end()), 1.0f);

    // The output's waveform at the band display's scale: a column a window.
    const uint64_t output_frames = uint64_t{windows} * (n - v) + v;
    const int32_t output_columns = static_cast<int32_t>((output_frames + (n - v) - 1) / (n - v));
    ASSERT_TRUE(wait_until([&] { return data("Output Waveform").columns == output_columns; }))
        << data("Output Waveform").columns;
    EXPECT_EQ(data("Band Display").total_columns, output_columns);
    EXPECT_EQ(data("Output Waveform").total_columns, output_columns);

    // Playing the output moves the cursor across both, and only them.
    toolkit_test_set_audio(ToolkitTestAudio::recorded);
    QTest::mouseClick(play(2), Qt::LeftButton);
    gui_pump();
    ASSERT_EQ(play(2)->text(), "Stop");
    EXPECT_TRUE(wait_until([&] { return data("Band Display").cursor > 0 && data("Output Waveform").cursor > 0; }));
    EXPECT_LT(data("Band Display").cursor, output_columns);
    EXPECT_EQ(data("Modulator Waveform").cursor, -1.0);
    QTest::mouseClick(play(2), Qt::LeftButton);
    gui_pump();
    EXPECT_TRUE(wait_until([&] { return data("Band Display").cursor < 0 && data("Output Waveform").cursor < 0; }));

    // A new output path: the band display no longer describes that row.
    field("Output File")->setText(QString::fromStdString(output + ".other.wav"));
    EXPECT_EQ(data("Band Display").columns, 0);
}

TEST_F(ViewsTest, PlayingARowMovesItsCursor) {
    const std::string path = test_scratch_path("voice.wav");
    fixture_write_sound(path, FIXTURE_WAVE, 16, 8000, 1, fixture_voice(8000 * 5, 16));
    field("Modulator File")->setText(QString::fromStdString(path));
    ASSERT_TRUE(wait_until([&] { return data("Modulator Waveform").columns > 0; }));
    toolkit_test_set_audio(ToolkitTestAudio::recorded);
    QTest::mouseClick(play(0), Qt::LeftButton);
    gui_pump();
    ASSERT_EQ(play(0)->text(), "Stop");
    double first = -1;
    ASSERT_TRUE(wait_until([&] { return (first = data("Modulator Waveform").cursor) >= 0; }));
    EXPECT_TRUE(wait_until([&] { return data("Modulator Waveform").cursor > first; }));
    EXPECT_EQ(data("Carrier Waveform").cursor, -1.0);
    EXPECT_EQ(data("Band Display").cursor, -1.0);
}

// --- An hour-long file -----------------------------------------------------------------

// The program's resident memory, in bytes.
int64_t resident_bytes() {
    std::vector<uint8_t> status = test_read_file("/proc/self/status");
    std::string text(status.begin(), status.end());
    size_t at = text.find("VmRSS:");
    return at == std::string::npos ? -1 : std::stoll(text.substr(at + 6)) * 1024;
}

TEST_F(ViewsTest, AnHourLongFileIsDrawnInBoundedMemory) {
    // 57.6 MB of samples at 8000 Hz; a sawtooth of period 40 in every column.
    const std::string hour = test_scratch_path("hour.wav");
    fixture_write_sound(hour, FIXTURE_WAVE, 16, 8000, 1, fixture_saw(8000 * 3600, 16, 40));
    const std::vector<int16_t> period = fixture_saw(40, 16, 40);
    const float low = *std::min_element(period.begin(), period.end()) / 32768.0f;
    const float high = *std::max_element(period.begin(), period.end()) / 32768.0f;
    const int64_t idle = resident_bytes();
    int64_t most = idle;
    field("Modulator File")->setText(QString::fromStdString(hour));
    // ceil(28 800 000 / 2048) = 14 063 frames a column: 2048 columns.
    ASSERT_TRUE(wait_until([&] {
        most = std::max(most, resident_bytes());
        return data("Modulator Waveform").columns == 2048;
    }));
    EXPECT_LT(most - idle, int64_t{8} << 20) << "idle " << idle << ", reading " << most;
    const ToolkitTestView d = data("Modulator Waveform");
    EXPECT_EQ(d.minimum, std::vector<float>(2048, low));
    EXPECT_EQ(d.maximum, std::vector<float>(2048, high));
}

}  // namespace
