// SPDX-License-Identifier: MIT
// The window's Sound group on Qt's offscreen platform: each control found by
// its label, showing its value and reached by Tab; its changes in the
// settings; Restore Defaults; a built-in carrier in place of the carrier row;
// the refusal of a note list that is none; and the same output bytes as the
// command line for the same settings.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <filesystem>

#include "gui/gui_test_support.h"
#include "gui/main_window.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_testing.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

// The Sound group's rows as the window shows them at the defaults.
struct SoundRow {
    const char* label;
    QAccessible::Role role;
    const char* shown;  // the control's text (a slider: the number in the field beside it; a check mark: "on" or "off")
    const char* unit;   // the label in the row's third column
};
const SoundRow sound_rows[] = {
    {"Band Spacing :", QAccessible::ComboBox, "Linear", ""},
    {"Lowest Frequency :", QAccessible::SpinBox, "0 Hz", ""},
    {"Highest Frequency :", QAccessible::SpinBox, "Half the modulator's rate", ""},
    {"Noise :", QAccessible::Slider, "0", "%"},
    {"Dry Signal :", QAccessible::Slider, "0", "%"},
    {"Formant Shift :", QAccessible::SpinBox, "0 semitones", ""},
    {"Carrier :", QAccessible::ComboBox, "File", ""},
    {"Pitch :", QAccessible::EditableText, "110", "Hz"},
    {"Convert Inputs", QAccessible::CheckBox, "on", ""},  // a preference, on in the window for a new user
    {"Stereo", QAccessible::CheckBox, "off", ""},
    {"Stereo Spread :", QAccessible::Slider, "0", "%"},
    {"Engine :", QAccessible::ComboBox, "Transform", ""},
    {"Bank Order :", QAccessible::ComboBox, "6 Poles", ""},
    {"Attack :", QAccessible::SpinBox, "The engine's own", ""},
    {"Release :", QAccessible::SpinBox, "The engine's own", ""},
    {"Unvoiced Noise :", QAccessible::Slider, "0", "%"},
    {"Unvoiced Sensitivity :", QAccessible::Slider, "50", "%"},
    {"Hi-Thru :", QAccessible::Slider, "0", "%"},
    {"Hi-Thru Frequency :", QAccessible::SpinBox, "5000 Hz", ""},
    {"Gate :", QAccessible::SpinBox, "Off", ""},
    {"Freeze At :", QAccessible::SpinBox, "Off", ""},
    {"Band Width :", QAccessible::Slider, "100", "%"},
};

QGroupBox* frame_titled(const char* title) {
    QMainWindow* window = gui_main_window();
    if (!window) return nullptr;
    for (QGroupBox* box : window->findChildren<QGroupBox*>())
        if (box->title() == title) return box;
    return nullptr;
}

QGroupBox* sound_frame() { return frame_titled("Sound"); }

// A label of the Sound group, or of the Engine or Expression group beside it.
QLabel* sound_label(const char* text) {
    for (const char* title : {"Sound", "Engine", "Expression"}) {
        QGroupBox* frame = frame_titled(title);
        if (!frame) continue;
        for (QLabel* l : frame->findChildren<QLabel*>())
            if (l->text() == text) return l;
    }
    return nullptr;
}

// The control that the row's label is for.
QWidget* control(const char* label) {
    QLabel* l = sound_label(label);
    if (!l || !l->buddy()) ADD_FAILURE() << "no control labelled " << label;
    return l ? l->buddy() : nullptr;
}
template <typename W>
W* control_as(const char* label) {
    return qobject_cast<W*>(control(label));
}

// The number field to the right of the slider, in its layout.
QLineEdit* number_field(QSlider* s) {
    for (QLineEdit* l : s->parentWidget()->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly))
        if (l->x() > s->x() && std::abs(l->y() - s->y()) < s->height() && l->accessibleName() == s->accessibleName())
            return l;
    return nullptr;
}

// What the control shows.
std::string shown(QWidget* w) {
    if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText().toStdString();
    if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) return s->text().toStdString();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
    if (auto* c = qobject_cast<QCheckBox*>(w)) return c->isChecked() ? "on" : "off";
    if (auto* s = qobject_cast<QSlider*>(w)) {
        // The number field beside the slider, in the same layout.
        if (QLineEdit* l = number_field(s)) return l->text().toStdString();
        return "(no number beside the slider)";
    }
    return "(unknown control)";
}

// The grid cell's text in the label's row, `columns` to its right.
std::string beside(QLabel* label, int columns) {
    auto* grid = qobject_cast<QGridLayout*>(label->parentWidget()->layout());
    if (!grid) return "(no grid)";
    int row, column, rows, spans;
    grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &spans);
    QLayoutItem* item = grid->itemAtPosition(row, column + columns);
    auto* l = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return l ? l->text().toStdString() : "(no label)";
}

// Types `text` in place of the field's text, as a user would.
void retype(QWidget* w, const QString& text) {
    w->setFocus();
    QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(w, text);
}

std::string name_of(const char* label) {
    std::string name = label;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, " :") == 0) name.resize(name.size() - 2);
    return name;
}

class SoundGroupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui_test_prepare();
        gui_start();
        gui_close_requesters();
        gui_pump();
        window = gui_main_window();
        ASSERT_NE(sound_frame(), nullptr);
    }
    void TearDown() override { ASSERT_EQ(app_object ? gui_shutdown() : 0, 0); }

    // Each row's control shows what a row of sound_rows says it shows; the
    // preference Convert Inputs as `convert` says.
    void expect_defaults_shown(bool convert = true) {
        for (const SoundRow& r : sound_rows) {
            SCOPED_TRACE(r.label);
            QWidget* w = control(r.label);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(shown(w), std::string(r.label) == "Convert Inputs" ? (convert ? "on" : "off") : r.shown);
        }
        VocodeUserParams defaults;
        vocode_user_params_defaults(&defaults);
        defaults.convert = convert;
        for (int i = 0; i < VOCODE_PARAM_COUNT; ++i) {
            auto id = static_cast<VocodeParamId>(i);
            EXPECT_EQ(vocode_parameter_format(id, &vocode_settings), vocode_parameter_format(id, &defaults))
                << vocode_parameter_table[i].flag;
        }
    }

    QPushButton* button(const char* name) { return gui_control<QPushButton>(QString::fromUtf8(name)); }
    QLineEdit* field(const char* name) { return gui_control<QLineEdit>(QString::fromUtf8(name)); }

    QMainWindow* window = nullptr;
};

TEST_F(SoundGroupTest, EachControlIsLabelledShowsItsValueAndIsReachedByTab) {
    // Below "Parameters", above the command row.
    QGroupBox* parameters = nullptr;
    for (QGroupBox* box : window->findChildren<QGroupBox*>())
        if (box->title() == "Parameters") parameters = box;
    ASSERT_NE(parameters, nullptr);
    EXPECT_GT(sound_frame()->mapTo(window, QPoint()).y(),
              parameters->mapTo(window, QPoint()).y() + parameters->height() - 1);
    EXPECT_GT(button("Vocode")->mapTo(window, QPoint()).y(), sound_frame()->mapTo(window, QPoint()).y());
    // Engine beside Sound and Expression beside Engine, at Sound's height.
    QGroupBox* engine = frame_titled("Engine");
    QGroupBox* expression = frame_titled("Expression");
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(expression, nullptr);
    EXPECT_GE(engine->mapTo(window, QPoint()).x(), sound_frame()->mapTo(window, QPoint()).x() + sound_frame()->width());
    EXPECT_GE(expression->mapTo(window, QPoint()).x(), engine->mapTo(window, QPoint()).x() + engine->width());
    EXPECT_EQ(engine->mapTo(window, QPoint()).y(), sound_frame()->mapTo(window, QPoint()).y());
    EXPECT_EQ(expression->mapTo(window, QPoint()).y(), sound_frame()->mapTo(window, QPoint()).y());

    std::vector<QWidget*> expected_order;
    for (const SoundRow& r : sound_rows) {
        SCOPED_TRACE(r.label);
        QWidget* w = control(r.label);
        ASSERT_NE(w, nullptr);
        expected_order.push_back(w);
        // A slider's number field comes next.
        if (auto* s = qobject_cast<QSlider*>(w)) expected_order.push_back(number_field(s));
        EXPECT_EQ(gui_accessible_role(w), r.role);
        const QString name = QString::fromStdString(name_of(r.label));
        EXPECT_EQ(w->accessibleName(), name);
        // A drop-down list's accessible name is its choice on Linux; it and
        // every other control are labelled through the Label relation.
        if (r.role != QAccessible::ComboBox) {
            EXPECT_EQ(gui_accessible_name(w), name);
        }
        bool labelled = false;
        for (auto& [other, relation] : QAccessible::queryAccessibleInterface(w)->relations(QAccessible::Label))
            labelled = labelled || other->text(QAccessible::Name).startsWith(name);
        EXPECT_TRUE(labelled);
        EXPECT_TRUE(w->isEnabled());
        EXPECT_EQ(beside(sound_label(r.label), 2), r.unit);
    }
    expect_defaults_shown();

    // Tab from Normalize walks through the group in reading order, then on to Vocode.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QCheckBox* normalize = gui_control<QCheckBox>(QStringLiteral("Normalize"));
    ASSERT_NE(normalize, nullptr);
    normalize->setFocus();
    expected_order.push_back(button("Vocode"));
    for (QWidget* next : expected_order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next) << gui_accessible_name(next).toStdString();
    }
}

// The filter bank has no window: choosing it greys Window Length and Window
// Overlap, as a built-in carrier greys the carrier row; the transform brings
// them back, and so does Restore Defaults.
TEST_F(SoundGroupTest, TheFilterBankGreysTheWindowControls) {
    QComboBox* engine = control_as<QComboBox>("Engine :");
    ASSERT_NE(engine, nullptr);
    const QString window_controls[] = {QStringLiteral("Window Length"), QStringLiteral("Window Overlap")};
    auto enabled = [&window_controls](bool expected) {
        for (const QString& name : window_controls) {
            QWidget* w = gui_control<QSlider>(name);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->isEnabled(), expected) << name.toStdString();
        }
    };
    enabled(true);
    engine->setFocus();
    QTest::keyClick(engine, Qt::Key_Down);
    gui_pump();
    EXPECT_EQ(shown(engine), "Filter Bank");
    EXPECT_EQ(vocode_settings.engine, VOCODE_ENGINE_BANK);
    enabled(false);
    EXPECT_TRUE(gui_control<QSlider>(QStringLiteral("Band Count"))->isEnabled());
    QTest::keyClick(engine, Qt::Key_Up);
    gui_pump();
    EXPECT_EQ(vocode_settings.engine, VOCODE_ENGINE_FFT);
    enabled(true);
    QTest::keyClick(engine, Qt::Key_Down);
    gui_pump();
    enabled(false);
    button("Restore Defaults")->click();
    gui_pump();
    enabled(true);
}

TEST_F(SoundGroupTest, ChangesShowTheirValuesAndReachTheSettings) {
    // Logarithmic spacing takes its own band range.
    QComboBox* spacing = control_as<QComboBox>("Band Spacing :");
    ASSERT_NE(spacing, nullptr);
    spacing->setFocus();
    QTest::keyClick(spacing, Qt::Key_Down);
    gui_pump();
    EXPECT_EQ(shown(spacing), "Logarithmic");
    EXPECT_EQ(vocode_settings.band_spacing, VOCODE_SPACING_LOG);
    EXPECT_EQ(shown(control("Lowest Frequency :")), "100 Hz");
    EXPECT_EQ(shown(control("Highest Frequency :")), "8000 Hz");
    EXPECT_EQ(vocode_settings.low_hz, 100.0);
    EXPECT_EQ(vocode_settings.high_hz, 8000.0);

    // Typed numbers with decimals; the formant shift shows its sign.
    struct Typed {
        const char* label;
        const char* text;
        const char* shown;
        double VocodeUserParams::*field;
        double value;
    };
    const Typed typed[] = {
        {"Lowest Frequency :", "150.5", "150.5 Hz", &VocodeUserParams::low_hz, 150.5},
        {"Highest Frequency :", "7000", "7000 Hz", &VocodeUserParams::high_hz, 7000},
        {"Formant Shift :", "2.5", "+2.5 semitones", &VocodeUserParams::formant_shift, 2.5},
        {"Formant Shift :", "-3", "-3 semitones", &VocodeUserParams::formant_shift, -3},
        // Between the highest frequency's 0 and 1 Hz nothing is taken: the field keeps its number.
        {"Highest Frequency :", ".5", "7000 Hz", &VocodeUserParams::high_hz, 7000},
        {"Attack :", "2.5", "2.5 ms", &VocodeUserParams::attack_ms, 2.5},
        {"Release :", "150", "150 ms", &VocodeUserParams::release_ms, 150},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::string(t.label) + " " + t.text);
        QWidget* w = control(t.label);
        retype(w, QString::fromUtf8(t.text));
        QTest::keyClick(w, Qt::Key_Tab);
        gui_pump();
        EXPECT_EQ(shown(w), t.shown);
        EXPECT_EQ(vocode_settings.*t.field, t.value);
    }
    // The highest frequency's 0 is half the modulator's rate; the next number is 1 Hz.
    QWidget* high = control("Highest Frequency :");
    retype(high, QStringLiteral("0"));
    QTest::keyClick(high, Qt::Key_Tab);
    gui_pump();
    EXPECT_EQ(shown(high), "Half the modulator's rate");
    EXPECT_EQ(vocode_settings.high_hz, 0.0);
    high->setFocus();
    QTest::keyClick(high, Qt::Key_Up);
    gui_pump();
    EXPECT_EQ(shown(high), "1 Hz");
    EXPECT_EQ(vocode_settings.high_hz, 1.0);

    control_as<QSlider>("Noise :")->setValue(20);
    control_as<QSlider>("Dry Signal :")->setValue(10);
    control_as<QComboBox>("Carrier :")->setCurrentIndex(2);
    retype(control("Pitch :"), QStringLiteral("220,330.5"));
    control("Convert Inputs")->setFocus();
    QTest::keyClick(control("Convert Inputs"), Qt::Key_Space);
    gui_pump();
    EXPECT_EQ(shown(control("Noise :")), "20");
    EXPECT_EQ(shown(control("Carrier :")), "Square");
    EXPECT_EQ(vocode_settings.noise_percent, 20);
    EXPECT_EQ(vocode_settings.dry_percent, 10);
    EXPECT_EQ(vocode_settings.carrier_synth, VOCODE_CARRIER_SQUARE);
    EXPECT_EQ(vocode_settings.pitch_count, 2);
    EXPECT_EQ(vocode_settings.pitch_hz[1], 330.5);
    EXPECT_EQ(vocode_settings.convert, 0);

    // Restore Defaults puts every one of them back, and the first group's too,
    // but for the preference Convert Inputs, which stays off.
    control_as<QSlider>("Noise :")->setFocus();
    QTest::mouseClick(button("Restore Defaults"), Qt::LeftButton);
    gui_pump();
    expect_defaults_shown(false);
    EXPECT_TRUE(field("Carrier File")->isEnabled());
}

TEST_F(SoundGroupTest, ABuiltInCarrierDisablesTheCarrierRow) {
    std::vector<QPushButton*> play = gui_controls<QPushButton>(QStringLiteral("Play"));
    ASSERT_EQ(play.size(), 3u);
    QLineEdit* carrier_field = field("Carrier File");
    QPushButton* carrier_play = nullptr;  // the Play button in the carrier field's grid row
    for (QPushButton* p : play)
        if (std::abs(p->mapTo(window, QPoint()).y() - carrier_field->mapTo(window, QPoint()).y()) < p->height() / 2)
            carrier_play = p;
    ASSERT_NE(carrier_play, nullptr);
    QPushButton* chooser = button("Select a Carrier File...");
    auto carrier_row = [&] {
        return std::vector<bool>{carrier_field->isEnabled(), chooser->isEnabled(), carrier_play->isEnabled()};
    };
    const std::vector<bool> enabled = {true, true, true}, disabled = {false, false, false};

    QComboBox* carrier = control_as<QComboBox>("Carrier :");
    ASSERT_NE(carrier, nullptr);
    for (const char* choice : {"Sawtooth", "Square", "Noise", "File"}) {
        SCOPED_TRACE(choice);
        carrier->setCurrentText(QString::fromUtf8(choice));
        gui_pump();
        EXPECT_EQ(carrier_row(), std::string(choice) == "File" ? enabled : disabled);
        // The other rows stay as they were.
        EXPECT_TRUE(field("Modulator File")->isEnabled());
        EXPECT_TRUE(field("Output File")->isEnabled());
    }

    // With a built-in carrier an empty carrier field is no missing path.
    carrier->setCurrentText(QStringLiteral("Noise"));
    gui_pump();
    field("Modulator File")->setText("voice.wav");
    QTest::mouseClick(button("Vocode"), Qt::LeftButton);
    gui_pump();
    EXPECT_EQ(gui_requester_texts(), std::vector<std::string>{"Output file not specified!"});

    QTest::mouseClick(button("Restore Defaults"), Qt::LeftButton);
    gui_pump();
    EXPECT_EQ(carrier_row(), enabled);

    // A carrier file that plays stops when a built-in carrier is chosen: its
    // Stop button is ghosted.
    toolkit_test_set_audio(ToolkitTestAudio::recorded);
    std::string file = test_scratch_path("saw.wav");
    fixture_write_sound(file, 1, 16, 8000, 1, fixture_saw(2000, 16, 40));
    carrier_field->setText(QString::fromStdString(file));
    QTest::mouseClick(carrier_play, Qt::LeftButton);
    gui_pump();
    ASSERT_EQ(carrier_play->text(), "Stop");
    carrier->setCurrentText(QStringLiteral("Square"));
    gui_pump();
    EXPECT_EQ(carrier_play->text(), "Play");
    EXPECT_FALSE(toolkit_sound_playing(app_object));
    toolkit_test_set_audio(ToolkitTestAudio::real);
}

TEST_F(SoundGroupTest, APitchThatIsNoListIsRefusedNamingTheField) {
    std::string modulator = test_scratch_path("voice.wav"), carrier = test_scratch_path("saw.wav");
    std::string output = test_scratch_path("never.wav");
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(4000, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(2000, 16, 40));
    field("Modulator File")->setText(QString::fromStdString(modulator));
    field("Carrier File")->setText(QString::fromStdString(carrier));
    field("Output File")->setText(QString::fromStdString(output));
    retype(control("Pitch :"), QStringLiteral("110,,165"));
    QTest::mouseClick(button("Vocode"), Qt::LeftButton);
    gui_pump();
    EXPECT_EQ(gui_requester_texts(),
              std::vector<std::string>{"Pitch must be 1 to 8 frequencies from 20 to 5000 Hz, separated by commas!"});
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(button("Vocode")->isEnabled());
    EXPECT_EQ(shown(control("Pitch :")), "110,,165");
    EXPECT_NE(app_object, nullptr);
}

// The window's run and korvel-vocode's for the same files and settings.
class SoundRunTest : public SoundGroupTest {
  protected:
    void SetUp() override {
        SoundGroupTest::SetUp();
        modulator = test_scratch_path("voice.wav");
        carrier = test_scratch_path("saw.wav");
        fixture_write_sound(modulator, 1, 16, 22050, 1, fixture_voice(11025, 16));
        fixture_write_sound(carrier, 1, 16, 22050, 1, fixture_saw(3000, 16, 90));
        field("Modulator File")->setText(QString::fromStdString(modulator));
        field("Carrier File")->setText(QString::fromStdString(carrier));
    }

    // korvel-vocode's output with `options` (and the carrier file unless
    // `with_carrier` is false); empty if it failed.
    std::vector<uint8_t> command_line(const std::string& options, bool with_carrier, const std::string& name) {
        std::string out = test_scratch_path(name);
        std::string command = std::string(KORVEL_VOCODE_PATH) + " " + options + " " + test_shell_quote(modulator) +
                              (with_carrier ? " " + test_shell_quote(carrier) : "") + " " + test_shell_quote(out);
        if (test_run(command + " 2>/dev/null") != 0) return {};
        return test_read_file(out);
    }

    // The window's output after Vocode.
    std::vector<uint8_t> vocode_through_window(const std::string& name) {
        std::string out = test_scratch_path(name);
        field("Output File")->setText(QString::fromStdString(out));
        QTest::mouseClick(button("Vocode"), Qt::LeftButton);
        gui_pump();
        EXPECT_TRUE(gui_requesters().empty()) << gui_requesters().front().text;
        return test_read_file(out);
    }

    std::string modulator, carrier;
};

TEST_F(SoundRunTest, EverySoundSettingGivesWhatTheCommandLineGives) {
    control_as<QComboBox>("Band Spacing :")->setCurrentText(QStringLiteral("Logarithmic"));
    gui_pump();
    control_as<QDoubleSpinBox>("Lowest Frequency :")->setValue(150);
    control_as<QDoubleSpinBox>("Highest Frequency :")->setValue(7000);
    control_as<QSlider>("Noise :")->setValue(20);
    control_as<QSlider>("Dry Signal :")->setValue(10);
    control_as<QDoubleSpinBox>("Formant Shift :")->setValue(3.5);
    control_as<QLineEdit>("Pitch :")->setText(QStringLiteral("220,330"));
    control_as<QCheckBox>("Convert Inputs")->setChecked(true);
    gui_pump();
    std::vector<uint8_t> ours = vocode_through_window("window-sound.wav");
    ASSERT_GT(ours.size(), 44u);
    EXPECT_EQ(ours, command_line("--band-spacing log --low-hz 150 --high-hz 7000 --noise 20 --dry 10 "
                                 "--formant-shift 3.5 --pitch 220,330 --convert",
                                 true, "cli-sound.wav"));

    // Each option back at its neutral value: what no option gives.
    control_as<QComboBox>("Band Spacing :")->setCurrentText(QStringLiteral("Linear"));
    control_as<QDoubleSpinBox>("Lowest Frequency :")->setValue(0);
    control_as<QDoubleSpinBox>("Highest Frequency :")->setValue(0);
    control_as<QSlider>("Noise :")->setValue(0);
    control_as<QSlider>("Dry Signal :")->setValue(0);
    control_as<QDoubleSpinBox>("Formant Shift :")->setValue(0);
    control_as<QCheckBox>("Convert Inputs")->setChecked(false);
    gui_pump();
    ours = vocode_through_window("window-neutral.wav");
    ASSERT_GT(ours.size(), 44u);
    EXPECT_EQ(ours, command_line("", true, "cli-neutral.wav"));
}

TEST_F(SoundRunTest, ABuiltInCarrierGivesWhatTheCommandLineGives) {
    std::vector<uint8_t> expected = command_line("--carrier-synth saw --pitch 110,165", false, "cli-saw.wav");
    ASSERT_GT(expected.size(), 44u);
    control_as<QComboBox>("Carrier :")->setCurrentText(QStringLiteral("Sawtooth"));
    control_as<QLineEdit>("Pitch :")->setText(QStringLiteral("110,165"));
    gui_pump();
    EXPECT_EQ(vocode_through_window("window-saw.wav"), expected);
    // The run gives the window back with the carrier row still ghosted.
    EXPECT_FALSE(field("Carrier File")->isEnabled());
    EXPECT_TRUE(field("Modulator File")->isEnabled());
}

// The one band range that only the modulator's rate refuses: the run ends
// once the file is open, and the requester names the control, not the option.
TEST_F(SoundRunTest, ALowLimitAtHalfTheRateIsRefusedByTheRunNamingTheControl) {
    const std::string output = test_scratch_path("never.wav");
    field("Output File")->setText(QString::fromStdString(output));
    control_as<QDoubleSpinBox>("Lowest Frequency :")->setValue(11025);
    gui_pump();
    QTest::mouseClick(button("Vocode"), Qt::LeftButton);
    gui_pump();
    EXPECT_EQ(gui_requester_texts(),
              std::vector<std::string>{"Lowest Frequency must be below half the modulator's rate, 11025 Hz!"});
    EXPECT_FALSE(std::filesystem::exists(output));
    EXPECT_TRUE(button("Vocode")->isEnabled());
    EXPECT_NE(app_object, nullptr);
}

}  // namespace
