// SPDX-License-Identifier: MIT
// The parameter controls as a user meets them: each slider's number field,
// read as the command line reads the same value, a click in a slider's groove,
// and what every control says of itself in its tooltip and to a screen reader.
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <filesystem>
#include <string>

#include "gui/app.h"
#include "gui/gui_test_support.h"
#include "gui/settings.h"
#include "gui/startup.h"
#include "params/parameters.h"
#include "support/sound_fixtures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// "Window Length :" -> "Window Length".
std::string name_of(const VocodeParameter& row) {
    std::string name = row.label;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, " :") == 0) name.resize(name.size() - 2);
    return name;
}

std::string number(double value) { return std::to_string(static_cast<long>(value)); }

QLabel* status_line() {
    for (QLabel* label : gui_main_window()->findChildren<QLabel*>()) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        if (iface && iface->text(QAccessible::Description) == "Status") return label;
    }
    ADD_FAILURE() << "no status line";
    return nullptr;
}

class ControlsTest : public GuiProgramTest {
  protected:
    void SetUp() override {
        GuiProgramTest::SetUp();
        start();
        window = gui_main_window();
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    QSlider* slider(const std::string& name) { return gui_control<QSlider>(QString::fromStdString(name)); }
    // The slider's number field: the one line of the same name.
    QLineEdit* number_field(const std::string& name) { return gui_control<QLineEdit>(QString::fromStdString(name)); }
    // Types `text` over the field's text and ends the edit with `end` (Return or Tab).
    void type(QLineEdit* field, const std::string& text, Qt::Key end = Qt::Key_Return) {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, QString::fromStdString(text));
        QTest::keyClick(field, end);
        gui_pump();
    }

    QMainWindow* window = nullptr;
};

TEST_F(ControlsTest, ATypedNumberMovesItsSliderAndTheSliderShowsItsNumber) {
    struct Case {
        VocodeParamId id;
        std::string typed;
        int value;
        int32_t VocodeUserParams::*setting;
    };
    const Case cases[] = {
        {VOCODE_PARAM_WINDOW_MS, "30", 30, &VocodeUserParams::window_ms},
        {VOCODE_PARAM_WINDOW_MS, "500", 500, &VocodeUserParams::window_ms},
        {VOCODE_PARAM_WINDOW_MS, "007", 7, &VocodeUserParams::window_ms},  // shown as the table writes it
        {VOCODE_PARAM_OVERLAP, "0", 0, &VocodeUserParams::overlap_percent},
        {VOCODE_PARAM_BANDS, "64", 64, &VocodeUserParams::band_count},
        {VOCODE_PARAM_NOISE, "35", 35, &VocodeUserParams::noise_percent},
        {VOCODE_PARAM_DRY, "100", 100, &VocodeUserParams::dry_percent},
    };
    for (const Case& c : cases) {
        const std::string name = name_of(vocode_parameter_table[c.id]);
        SCOPED_TRACE(name + " <- " + c.typed);
        QLineEdit* field = number_field(name);
        ASSERT_NE(field, nullptr);
        type(field, c.typed);
        EXPECT_EQ(slider(name)->value(), c.value);
        EXPECT_EQ(vocode_settings.*c.setting, c.value);
        EXPECT_EQ(field->text().toStdString(), std::to_string(c.value));
    }
    // The volume is kept as a factor.
    type(number_field("Output Volume"), "150");
    EXPECT_EQ(vocode_settings.volume, 1.5);
    // Leaving the field after an edit takes the number too.
    type(number_field("Band Count"), "12", Qt::Key_Tab);
    EXPECT_EQ(slider("Band Count")->value(), 12);
    EXPECT_EQ(vocode_settings.band_count, 12);

    // And the other way round: the slider moved, its field shows the number.
    slider("Window Length")->setFocus();
    QTest::keyClick(slider("Window Length"), Qt::Key_Home);
    QTest::keyClick(slider("Window Length"), Qt::Key_Right);
    gui_pump();
    EXPECT_EQ(number_field("Window Length")->text(), "2");
    EXPECT_EQ(vocode_settings.window_ms, 2);
}

// A number typed and not yet entered when Vocode is asked for, by the key or
// by a click: the run takes it, as the command line's option would.
TEST_F(ControlsTest, VocodeRunsWithTheNumberJustTyped) {
    const std::string dir = test_scratch_dir();
    const std::string modulator = dir + "/voice.wav", carrier = dir + "/saw.wav";
    fixture_write_sound(modulator, 1, 16, 8000, 1, fixture_voice(4000, 16));
    fixture_write_sound(carrier, 1, 16, 8000, 1, fixture_saw(1000, 16, 37));
    gui_control<QLineEdit>(QStringLiteral("Modulator File"))->setText(QString::fromStdString(modulator));
    gui_control<QLineEdit>(QStringLiteral("Carrier File"))->setText(QString::fromStdString(carrier));
    for (bool by_key : {true, false}) {
        SCOPED_TRACE(by_key ? "Ctrl+Return" : "a click on Vocode");
        const std::string typed = by_key ? "30" : "41";
        const std::string output = dir + "/out-" + typed + ".wav", expected = dir + "/cli-" + typed + ".wav";
        ASSERT_EQ(test_run_cli("--window-ms " + typed + " " + test_shell_words({modulator, carrier, expected})).status,
                  0);
        gui_control<QLineEdit>(QStringLiteral("Output File"))->setText(QString::fromStdString(output));
        QLineEdit* field = number_field("Window Length");
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, QString::fromStdString(typed));
        if (by_key)
            QTest::keyClick(field, Qt::Key_Return, Qt::ControlModifier);
        else
            QTest::mouseClick(gui_control<QPushButton>(QStringLiteral("Vocode")), Qt::LeftButton);
        gui_pump();
        EXPECT_EQ(slider("Window Length")->value(), std::stoi(typed));
        ASSERT_TRUE(fs::exists(output)) << status_line()->text().toStdString();
        EXPECT_EQ(test_read_file(output), test_read_file(expected));
    }
}

TEST_F(ControlsTest, ARefusedNumberPutsTheFieldBackAndTheStatusLineSaysWhy) {
    // Every slider of the table, each with what the command line refuses.
    std::string last_refusal;
    for (int i = 0; i < VOCODE_PARAM_COUNT; ++i) {
        const VocodeParameter& row = vocode_parameter_table[i];
        if (row.kind != VocodeParamKind::whole_number) continue;
        const std::string name = name_of(row);
        QSlider* s = slider(name);
        QLineEdit* field = number_field(name);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(field, nullptr);
        const int before = s->value();
        for (const std::string& typed :
             {number(row.minimum - 1), number(row.maximum + 1), std::string("abc"), std::string("12.5"),
              std::string(" 30"), std::string("+5"), std::string("1e2"), std::string("")}) {
            SCOPED_TRACE(name + " <- '" + typed + "'");
            type(field, typed);
            EXPECT_EQ(s->value(), before);
            EXPECT_EQ(field->text().toStdString(), std::to_string(before));
            last_refusal = name + " must be a whole number from " + number(row.minimum) + " to " + number(row.maximum) +
                           ", not '" + typed + "'.";
            EXPECT_EQ(status_line()->text().toStdString(), last_refusal);
            // The command line refuses the same text for the same parameter.
            if (!typed.empty() && typed != "-1") {
                CliResult cli =
                    test_run_cli(std::string(row.flag) + " " + test_shell_quote(typed) + " m.wav c.wav o.wav");
                EXPECT_EQ(cli.status, 2) << cli.err;
                EXPECT_NE(cli.err.find("must be a whole number from " + number(row.minimum) + " to " +
                                       number(row.maximum) + ", not '" + typed + "'"),
                          std::string::npos)
                    << cli.err;
            }
        }
    }
    EXPECT_EQ(vocode_settings.window_ms, 67);
    EXPECT_EQ(vocode_settings.band_count, 16);
    // The last refusal stays in the status line.
    EXPECT_EQ(status_line()->text().toStdString(), last_refusal);
}

TEST_F(ControlsTest, AClickInTheGrooveMovesTheHandleThere) {
    // Window Length, 1 to 500 at 67: a page would be 49 ms either way.
    QSlider* s = slider("Window Length");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->value(), 67);
    struct Click {
        double at;      // the share of the slider's width, from its left
        int low, high;  // where the value may land
    };
    for (const Click& c : {Click{0.5, 200, 300}, Click{0.9, 400, 500}, Click{0.1, 1, 100}, Click{0.5, 200, 300}}) {
        SCOPED_TRACE(c.at);
        QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier,
                          QPoint(static_cast<int>(s->width() * c.at), s->height() / 2));
        gui_pump();
        EXPECT_GE(s->value(), c.low);
        EXPECT_LE(s->value(), c.high);
        EXPECT_EQ(vocode_settings.window_ms, s->value());
        EXPECT_EQ(number_field("Window Length")->text(), QString::number(s->value()));
    }
    // The keys still step by one, and by a page.
    const int value = s->value();
    s->setFocus();
    QTest::keyClick(s, Qt::Key_Left);
    EXPECT_EQ(s->value(), value - 1);
    QTest::keyClick(s, Qt::Key_PageDown);
    EXPECT_EQ(s->value(), value - 1 - 49);
}

TEST_F(ControlsTest, EveryControlSaysWhatItIsForFromTheParameterTable) {
    // Some of the texts, written out.
    const std::pair<VocodeParamId, const char*> written[] = {
        {VOCODE_PARAM_WINDOW_MS, "Window length in milliseconds"},
        {VOCODE_PARAM_NORMALIZE, "Divide each band by the carrier's band energy"},
        {VOCODE_PARAM_CARRIER, "A built-in carrier instead of the carrier file"},
        {VOCODE_PARAM_CONVERT, "Decode inputs of any other format, width or rate"},
    };
    for (const auto& [id, text] : written) EXPECT_EQ(vocode_parameter_window_help(id), text);

    for (int i = 0; i < VOCODE_PARAM_COUNT; ++i) {
        const VocodeParameter& row = vocode_parameter_table[i];
        SCOPED_TRACE(row.label);
        // The table's words for the window, with a capital.
        std::string expected = row.window_help ? row.window_help : row.help;
        expected[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(expected[0])));
        const QString help = QString::fromStdString(expected);
        // The control that the row's label is for, and a slider's number field.
        QWidget* control = nullptr;
        for (QLabel* label : window->findChildren<QLabel*>())
            if (label->text().remove(QLatin1Char('&')) == QString::fromUtf8(row.label)) control = label->buddy();
        ASSERT_NE(control, nullptr);
        std::vector<QWidget*> parts = {control};
        if (row.kind == VocodeParamKind::whole_number) parts.push_back(number_field(name_of(row)));
        for (QWidget* w : parts) {
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->toolTip(), help);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(iface, nullptr);
            EXPECT_EQ(iface->text(QAccessible::Description), help);
        }
    }
}

}  // namespace
