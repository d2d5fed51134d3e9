// SPDX-License-Identifier: MIT
// The window's Preset drop-down (gui/main_window.h): a preset sets every
// control and runs as `korvel-vocode --preset NAME` does, a change marks it
// modified, Save Preset... writes a user preset the command line reads by name,
// and Delete Preset removes a user preset only.
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.h"
#include "gui/gui_test_support.h"
#include "gui/main_window.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "run/presets.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace {

// Every parameter as text, in table order, but Convert Inputs (no part of a preset).
std::vector<std::string> texts(const VocodeUserParams& params) {
    std::vector<std::string> out;
    for (int i = 0; i < VOCODE_PARAM_COUNT; i++)
        if (i != VOCODE_PARAM_CONVERT) out.push_back(vocode_parameter_format(static_cast<VocodeParamId>(i), &params));
    return out;
}

// Answers the next text requester with `text` (OK), or cancels it when `text` is null.
void answer_text_requester(const char* text) {
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        timer->stop();
        timer->deleteLater();
        if (text) {
            dialog->setTextValue(QString::fromUtf8(text));
            dialog->accept();
        } else {
            dialog->reject();
        }
    });
    timer->start(10);
}

class PresetsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gui_test_prepare();
        gui_start();
        gui_close_requesters();
        gui_pump();
        for (QComboBox* b : gui_main_window()->findChildren<QComboBox*>())
            if (b->findText("Robot") >= 0) box = b;
        ASSERT_NE(box, nullptr);
        modulator = test_scratch_path("preset-voice.wav");
        carrier = test_scratch_path("preset-saw.wav");
        fixture_write_sound(modulator, 1, 16, 22050, 1, fixture_voice(11025, 16));
        fixture_write_sound(carrier, 1, 16, 22050, 1, fixture_saw(3000, 16, 90));
        field("Modulator File")->setText(QString::fromStdString(modulator));
        field("Carrier File")->setText(QString::fromStdString(carrier));
    }
    void TearDown() override {
        if (app_object) {
            EXPECT_EQ(gui_shutdown(), 0);
        }
    }

    QPushButton* button(const char* name) { return gui_control<QPushButton>(QString::fromUtf8(name)); }
    QLineEdit* field(const char* name) { return gui_control<QLineEdit>(QString::fromUtf8(name)); }
    void choose(const char* name) {
        box->setCurrentIndex(box->findText(QString::fromUtf8(name)));
        gui_pump();
    }

    // The window's output after Vocode, and korvel-vocode's with `options`
    // (the carrier file given unless the window's carrier row is disabled).
    std::vector<uint8_t> through_window(const std::string& name) {
        const std::string out = test_scratch_path(name);
        field("Output File")->setText(QString::fromStdString(out));
        QTest::mouseClick(button("Vocode"), Qt::LeftButton);
        gui_pump();
        EXPECT_TRUE(gui_requesters().empty()) << gui_requesters().front().text;
        return test_read_file(out);
    }
    std::vector<uint8_t> command_line(const std::string& options, const std::string& name) {
        const std::string out = test_scratch_path(name);
        const bool with_carrier = field("Carrier File")->isEnabled();
        const std::string command = std::string(KORVEL_VOCODE_PATH) + " " + options + " " +
                                    test_shell_quote(modulator) +
                                    (with_carrier ? " " + test_shell_quote(carrier) : "") + " " + test_shell_quote(out);
        EXPECT_EQ(test_run(command + " 2>/dev/null"), 0) << command;
        return test_read_file(out);
    }

    QComboBox* box = nullptr;
    std::string modulator, carrier;
};

TEST_F(PresetsTest, AFactoryPresetSetsEveryControlAndRunsAsTheCommandLine) {
    // At the defaults, the window shows Classic, which a user cannot delete.
    EXPECT_EQ(box->currentText(), "Classic");
    EXPECT_FALSE(button("Delete Preset")->isEnabled());

    const std::vector<VocodePresetEntry> entries = vocode_presets_list();
    ASSERT_FALSE(entries.empty());
    for (const VocodePresetEntry& entry : entries) {
        SCOPED_TRACE(entry.name);
        VocodePreset preset;
        ASSERT_TRUE(vocode_presets_load(entry.path, &preset).ok);
        choose(entry.name.c_str());
        EXPECT_EQ(box->currentText().toStdString(), entry.name);
        EXPECT_EQ(texts(vocode_settings), texts(vocode_preset_params(&preset)));
        EXPECT_FALSE(button("Delete Preset")->isEnabled());
    }
    // One with a built-in carrier and one with the carrier file, by their bytes.
    for (const char* name : {"Robot", "Intelligible Speech"}) {
        SCOPED_TRACE(name);
        choose(name);
        const std::vector<uint8_t> ours = through_window("preset-window.wav");
        ASSERT_FALSE(ours.empty());
        EXPECT_EQ(ours, command_line("--preset " + test_shell_quote(name), "preset-cli.wav"));
    }
}

TEST_F(PresetsTest, AChangedControlShowsThePresetAsModified) {
    choose("Robot");
    ASSERT_EQ(box->currentText(), "Robot");
    const int bands = static_cast<int>(ui_control_value(UI_BAND_COUNT));
    ui_set_control_value(UI_BAND_COUNT, bands + 1);
    gui_pump();
    EXPECT_EQ(box->currentText(), "Robot (modified)");
    // Back to its value, it is the preset again.
    ui_set_control_value(UI_BAND_COUNT, bands);
    gui_pump();
    EXPECT_EQ(box->currentText(), "Robot");
    ui_set_control_text(UI_PITCH, "220");
    gui_pump();
    EXPECT_EQ(box->currentText(), "Robot (modified)");
    // Another preset, and Robot again: its values anew.
    choose("Classic");
    choose("Robot");
    EXPECT_EQ(box->currentText(), "Robot");
    EXPECT_EQ(std::string(ui_control_text(UI_PITCH)), "110");
    // Restore Defaults gives Classic's values, but leaves Robot chosen.
    app_dispatch(ID_RESTORE_DEFAULTS);
    gui_pump();
    EXPECT_EQ(box->currentText(), "Robot (modified)");
}

TEST_F(PresetsTest, SavedPresetRunsByNameOnTheCommandLineAndDeleteRemovesIt) {
    choose("Robot");
    ui_set_control_value(UI_BAND_COUNT, 12);
    ui_set_control_value(UI_WINDOW_LENGTH, 40);
    gui_pump();
    const std::vector<std::string> saved = texts(vocode_settings);

    // A name that cannot be a file's is refused, and nothing is written.
    answer_text_requester("../Escape");
    QTest::mouseClick(button("Save Preset..."), Qt::LeftButton);
    gui_pump();
    ASSERT_EQ(gui_requesters().size(), 1u);
    EXPECT_NE(gui_requesters().front().text.find("cannot name a preset"), std::string::npos);
    gui_requesters().clear();
    EXPECT_EQ(box->currentText(), "Robot (modified)");

    answer_text_requester("My Robot");
    QTest::mouseClick(button("Save Preset..."), Qt::LeftButton);
    gui_pump();
    const std::string path = gui_test_config_dir() + "/korvel/presets/My Robot.korvel-preset";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(box->currentText(), "My Robot");
    EXPECT_TRUE(button("Delete Preset")->isEnabled());
    EXPECT_EQ(texts(vocode_settings), saved);

    // The command line finds it by name in the same folder (XDG_CONFIG_HOME is the tests').
    const std::vector<uint8_t> ours = through_window("saved-window.wav");
    ASSERT_FALSE(ours.empty());
    EXPECT_EQ(ours, command_line("--preset 'my robot'", "saved-cli.wav"));

    // Cancel writes nothing.
    answer_text_requester(nullptr);
    QTest::mouseClick(button("Save Preset..."), Qt::LeftButton);
    gui_pump();
    EXPECT_TRUE(gui_requesters().empty());

    QTest::mouseClick(button("Delete Preset"), Qt::LeftButton);
    gui_pump();
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(box->findText("My Robot"), -1);
    EXPECT_EQ(box->currentText(), "Custom");  // the settings stay, from no preset now
    EXPECT_EQ(texts(vocode_settings), saved);
    EXPECT_FALSE(button("Delete Preset")->isEnabled());
}

}  // namespace
