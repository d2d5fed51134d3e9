// The toolkit layer on Qt 6 Widgets. Objects are plain records around their
// widgets; notifications push command ids onto the application's queue, which
// toolkit_input hands out one at a time.
#include "gui/toolkit.h"

#include "gui/toolkit_internal.h"

#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

struct ToolkitLibrary {
    int row;
};

struct ToolkitObject {
    enum class Kind { label, button, path_field, slider, check_mark, group, menu_strip, window, application };
    Kind kind;
    // The object's outermost widget, or, for path fields and sliders, the
    // layout of its widgets (so that they sit beside their label as siblings,
    // which is how screen readers find the label). Neither for the application.
    QWidget* widget = nullptr;
    QLayout* layout = nullptr;
    std::vector<ToolkitObject*> children;
    std::string text;  // a label's text; a path field's text as last read

    // Path fields.
    QLineEdit* line_edit = nullptr;
    QPushButton* popup_button = nullptr;
    QFileDialog* requester = nullptr;
    QString requester_title;
    bool for_saving = false;

    // Sliders.
    QSlider* slider = nullptr;

    // Windows.
    uint32_t window_id = 0;
    bool opened = false;
    ToolkitObject* application = nullptr;
    std::vector<std::function<void()>> close_actions;

    // The application.
    ToolkitObject* window = nullptr;
    std::string title, version, copyright, author, description, base;
    std::deque<int32_t> queue;
    QDialog* settings_window = nullptr;
    QPointer<QMessageBox> about_window;  // null once the user has closed it
};

void (*toolkit_test_idle_hook)() = nullptr;

namespace {

using Kind = ToolkitObject::Kind;

// --- Libraries ---------------------------------------------------------------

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
bool application_fails = false;

// Qt keeps references to these for the application's lifetime.
char program_name[] = "korvel-vocoder";
char* qt_argv[] = {program_name, nullptr};
int qt_argc = 1;
QApplication* qt_application = nullptr;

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
bool platform_available() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!is_set(platform) && !is_set(std::getenv("DISPLAY")) && !is_set(std::getenv("WAYLAND_DISPLAY"))) return false;
    if (is_set(platform) && (std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0))
        return true;
    std::fflush(nullptr);
    pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        qInstallMessageHandler(probe_message);
        QGuiApplication probe(qt_argc, qt_argv);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool start_qt() {
    if (qt_application) return true;
    if (!platform_available()) return false;
    qt_application = new QApplication(qt_argc, qt_argv);
    QGuiApplication::setDesktopFileName(QString::fromLatin1(program_name));
    return true;
}

void stop_qt() {
    toolkit_audio_release();
    delete qt_application;
    qt_application = nullptr;
}

// --- Objects -------------------------------------------------------------------

ToolkitObject* the_application = nullptr;

ToolkitObject* new_object(Kind kind, QWidget* widget) {
    auto* object = new ToolkitObject;
    object->kind = kind;
    object->widget = widget;
    return object;
}

// Frees the records of a tree; the widgets belong to Qt's parents.
void free_records(ToolkitObject* object) {
    for (ToolkitObject* child : object->children) free_records(child);
    delete object;
}

void delete_layout(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        if (QLayout* inner = item->layout()) delete_layout(inner);
        else delete item;
    }
    delete layout;
}

// Frees a tree that no parent has taken: its widget and everything below.
void free_tree(ToolkitObject* object) {
    if (!object) return;
    if (object->widget)
        delete object->widget;
    else if (object->layout)
        delete_layout(object->layout);
    free_records(object);
}

void free_all(std::initializer_list<ToolkitObject*> objects) {
    for (ToolkitObject* object : objects) free_tree(object);
}

void queue_id(ToolkitObject* application, int32_t id) {
    if (application) application->queue.push_back(id);
}

bool id_queued() { return the_application && !the_application->queue.empty(); }

}  // namespace

void toolkit_queue_id(ToolkitObject* application, int32_t id) { queue_id(application, id); }

namespace {

// "Window Length :" → "Window Length": the name a screen reader announces.
QString accessible_text(const std::string& label) {
    QString text = QString::fromUtf8(label.c_str());
    if (text.endsWith(QLatin1Char(':'))) text.chop(1);
    return text.trimmed();
}

QWidget* focus_widget(ToolkitObject* control) {
    switch (control->kind) {
        case Kind::path_field:
            return control->line_edit;
        case Kind::slider:
            return control->slider;
        default:
            return control->widget;
    }
}

// The controls that take the keyboard focus, in reading order.
void collect_focus_chain(ToolkitObject* object, std::vector<QWidget*>& chain) {
    switch (object->kind) {
        case Kind::path_field:
            chain.push_back(object->line_edit);
            chain.push_back(object->popup_button);
            break;
        case Kind::slider:
        case Kind::check_mark:
        case Kind::button:
            chain.push_back(focus_widget(object));
            break;
        default:
            for (ToolkitObject* child : object->children) collect_focus_chain(child, chain);
    }
}

QString window_group(uint32_t id) {
    char name[5] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16), static_cast<char>(id >> 8),
                    static_cast<char>(id), 0};
    return QString::fromLatin1(name);
}

QString base_name(ToolkitObject* application) { return QString::fromUtf8(application->base.c_str()); }

// A window that turns the user's close request into its notifications.
class NotifyingWindow final : public QMainWindow {
public:
    explicit NotifyingWindow(ToolkitObject* object) : object_(object) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        for (auto& action : object_->close_actions) action();
    }

private:
    ToolkitObject* object_;
};

void open_requester(ToolkitObject* field) {
    if (!field->requester) {
        auto* dialog = new QFileDialog(field->line_edit->window(), field->requester_title);
        // Qt's own dialog everywhere, so that it is non-modal on every desktop.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setWindowModality(Qt::NonModal);
        dialog->setAcceptMode(field->for_saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(field->for_saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
        dialog->setNameFilters({QStringLiteral("Sound files (*.wav *.WAV *.aif *.AIF *.aiff *.AIFF *.aifc *.AIFC)"),
                                QStringLiteral("All files (*)")});
        QLineEdit* edit = field->line_edit;
        QObject::connect(dialog, &QFileDialog::fileSelected, edit, [edit](const QString& path) {
            QString chosen = QDir::toNativeSeparators(path);
            // Cut to the field's length, the path would name another file,
            // which a run would then read or even create: refuse it instead.
            if (chosen.size() > edit->maxLength()) {
                std::string text = "The chosen path is longer than " + std::to_string(edit->maxLength()) +
                                   " characters and cannot be used.";
                toolkit_request(the_application, the_application ? the_application->window : nullptr, "OK",
                                text.c_str());
                return;
            }
            edit->setText(chosen);
        });
        field->requester = dialog;
    }
    QFileDialog* dialog = field->requester;
    if (!dialog->isVisible()) {
        // Start where the field points, if it points anywhere that exists.
        QString current = field->line_edit->text();
        if (!current.isEmpty()) {
            QFileInfo info(current);
            if (info.isDir()) {
                dialog->setDirectory(info.absoluteFilePath());
            } else if (info.absoluteDir().exists()) {
                dialog->setDirectory(info.absolutePath());
                dialog->selectFile(info.fileName());
            }
        }
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// What the toolkit keeps for an application: its window places and its look.
QSettings toolkit_settings(ToolkitObject* application) {
    return QSettings(base_name(application), base_name(application));
}

void apply_stored_look(ToolkitObject* application) {
    QSettings settings = toolkit_settings(application);
    QString style = settings.value(QStringLiteral("Toolkit/style")).toString();
    if (!style.isEmpty())
        if (QStyle* s = QStyleFactory::create(style)) QApplication::setStyle(s);
    QString font = settings.value(QStringLiteral("Toolkit/font")).toString();
    QFont f;
    if (!font.isEmpty() && f.fromString(font)) QApplication::setFont(f);
}

QDialog* build_settings_window(ToolkitObject* application) {
    QWidget* parent = application->window ? application->window->widget : nullptr;
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(QString::fromUtf8(application->title.c_str()) + QStringLiteral(": Toolkit Settings"));
    auto* form = new QFormLayout;

    auto* style = new QComboBox;
    style->addItems(QStyleFactory::keys());
    style->setCurrentIndex(style->findText(QApplication::style()->name(), Qt::MatchFixedString));
    form->addRow(QStringLiteral("Widget &style:"), style);

    auto* family = new QFontComboBox;
    family->setCurrentFont(QApplication::font());
    form->addRow(QStringLiteral("&Font:"), family);

    auto* size = new QSpinBox;
    size->setRange(6, 48);
    size->setValue(QApplication::font().pointSize() > 0 ? QApplication::font().pointSize() : 10);
    form->addRow(QStringLiteral("Font si&ze:"), size);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);

    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(buttons);

    std::string base = application->base;
    auto store = [base](const QString& key, const QString& value) {
        QString name = QString::fromUtf8(base.c_str());
        QSettings(name, name).setValue(key, value);
    };
    QObject::connect(style, &QComboBox::currentTextChanged, dialog, [store](const QString& name) {
        if (QStyle* s = QStyleFactory::create(name)) {
            QApplication::setStyle(s);
            store(QStringLiteral("Toolkit/style"), name);
        }
    });
    auto apply_font = [store, family, size] {
        QFont f = family->currentFont();
        f.setPointSize(size->value());
        QApplication::setFont(f);
        store(QStringLiteral("Toolkit/font"), f.toString());
    };
    QObject::connect(family, &QFontComboBox::currentFontChanged, dialog, apply_font);
    QObject::connect(size, &QSpinBox::valueChanged, dialog, apply_font);
    return dialog;
}

}  // namespace

// --- Libraries ---------------------------------------------------------------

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

// --- Objects -------------------------------------------------------------------

ToolkitObject* toolkit_label(const char* text) {
    auto* label = new QLabel(QString::fromUtf8(text));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ToolkitObject* object = new_object(Kind::label, label);
    object->text = text;
    return object;
}

ToolkitObject* toolkit_key_label(const char* text, char key) {
    ToolkitObject* object = toolkit_label(text);
    QString shown = QString::fromUtf8(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    int at = shown.indexOf(QLatin1Char(key), 0, Qt::CaseInsensitive);
    if (at >= 0) shown.insert(at, QLatin1Char('&'));
    static_cast<QLabel*>(object->widget)->setText(shown);
    return object;
}

void toolkit_label_for(ToolkitObject* label, ToolkitObject* control) {
    if (!label || !control) return;
    QWidget* target = focus_widget(control);
    static_cast<QLabel*>(label->widget)->setBuddy(target);
    target->setAccessibleName(accessible_text(label->text));
}

ToolkitObject* toolkit_text_button(const char* text) {
    auto* button = new QPushButton(QString::fromUtf8(text));
    button->setAutoDefault(false);
    return new_object(Kind::button, button);
}

void toolkit_set_text(ToolkitObject* button, const char* text) {
    if (auto* b = qobject_cast<QPushButton*>(button->widget)) b->setText(QString::fromUtf8(text));
}

ToolkitObject* toolkit_path_field(const char* requester_title, int32_t max_length, bool for_saving) {
    auto* layout = new QHBoxLayout;
    layout->setSpacing(2);
    auto* edit = new QLineEdit;
    edit->setMaxLength(max_length);
    // Room for a usual path at first; the window can still be made wider.
    edit->setMinimumWidth(edit->fontMetrics().averageCharWidth() * 36);
    auto* button = new QPushButton;
    QIcon icon = button->style()->standardIcon(QStyle::SP_DirOpenIcon);
    if (icon.isNull())
        button->setText(QStringLiteral("..."));
    else
        button->setIcon(icon);
    button->setAutoDefault(false);
    button->setAccessibleName(QString::fromUtf8(requester_title));
    button->setToolTip(QString::fromUtf8(requester_title));
    layout->addWidget(edit, 1);
    layout->addWidget(button);

    ToolkitObject* object = new_object(Kind::path_field, nullptr);
    object->layout = layout;
    object->line_edit = edit;
    object->popup_button = button;
    object->requester_title = QString::fromUtf8(requester_title);
    object->for_saving = for_saving;
    QObject::connect(button, &QPushButton::clicked, button, [object] { open_requester(object); });
    return object;
}

ToolkitObject* toolkit_slider(int32_t minimum, int32_t maximum, int32_t value) {
    auto* layout = new QHBoxLayout;
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(minimum, maximum);
    slider->setValue(value);
    slider->setPageStep(std::max(1, (maximum - minimum) / 10));
    slider->setFocusPolicy(Qt::StrongFocus);
    auto* number = new QLabel(QString::number(value));
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFontMetrics metrics(number->font());
    number->setMinimumWidth(std::max(metrics.horizontalAdvance(QString::number(minimum)),
                                     metrics.horizontalAdvance(QString::number(maximum))));
    layout->addWidget(slider, 1);
    layout->addWidget(number);
    QObject::connect(slider, &QSlider::valueChanged, number, [number](int v) { number->setNum(v); });

    ToolkitObject* object = new_object(Kind::slider, nullptr);
    object->layout = layout;
    object->slider = slider;
    return object;
}

ToolkitObject* toolkit_check_mark(bool selected) {
    auto* check = new QCheckBox;
    check->setChecked(selected);
    return new_object(Kind::check_mark, check);
}

ToolkitObject* toolkit_group(ToolkitLayout layout, int32_t columns, const char* frame_title,
                             std::initializer_list<ToolkitObject*> children) {
    for (ToolkitObject* child : children) {
        if (!child) {
            free_all(children);
            return nullptr;
        }
    }
    QWidget* widget = frame_title ? new QGroupBox(QString::fromUtf8(frame_title)) : new QWidget;
    ToolkitObject* object = new_object(Kind::group, widget);
    object->children.assign(children.begin(), children.end());

    if (layout == ToolkitLayout::columns) {
        auto* grid = new QGridLayout(widget);
        int32_t n = columns > 0 ? columns : 1;
        int i = 0;
        for (ToolkitObject* child : children) {
            if (child->layout)
                grid->addLayout(child->layout, i / n, i % n);
            else
                grid->addWidget(child->widget, i / n, i % n);
            // The columns of fields and sliders take the room the labels leave.
            if (child->kind == Kind::path_field || child->kind == Kind::slider) grid->setColumnStretch(i % n, 1);
            ++i;
        }
        if (!frame_title) grid->setContentsMargins(0, 0, 0, 0);
    } else {
        QBoxLayout* box = layout == ToolkitLayout::horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(widget))
                                                              : static_cast<QBoxLayout*>(new QVBoxLayout(widget));
        for (ToolkitObject* child : children) {
            // Buttons side by side share the row evenly.
            if (layout == ToolkitLayout::horizontal && child->kind == Kind::button)
                child->widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            int stretch = layout == ToolkitLayout::horizontal ? 1 : 0;
            if (child->layout)
                box->addLayout(child->layout, stretch);
            else
                box->addWidget(child->widget, stretch);
        }
        if (!frame_title) box->setContentsMargins(0, 0, 0, 0);
    }
    return object;
}

ToolkitObject* toolkit_menu_strip(const ToolkitMenuEntry* entries) {
    auto* bar = new QMenuBar;
    QMenu* menu = nullptr;
    for (const ToolkitMenuEntry* e = entries; e->kind != ToolkitMenuKind::end; ++e) {
        switch (e->kind) {
            case ToolkitMenuKind::title: {
                // The title's first letter opens the menu with Alt.
                QString title = QString::fromUtf8(e->label).replace(QLatin1Char('&'), QStringLiteral("&&"));
                menu = bar->addMenu(QLatin1Char('&') + title);
                break;
            }
            case ToolkitMenuKind::item: {
                if (!menu) break;
                QString label = QString::fromUtf8(e->label).replace(QLatin1Char('&'), QStringLiteral("&&"));
                QAction* action = menu->addAction(label);
                if (e->key) action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromUtf8(e->key)));
                action->setMenuRole(QAction::NoRole);
                int32_t id = e->id;
                QObject::connect(action, &QAction::triggered, bar, [id] { queue_id(the_application, id); });
                break;
            }
            case ToolkitMenuKind::bar:
                if (menu) menu->addSeparator();
                break;
            case ToolkitMenuKind::end:
                break;
        }
    }
    return new_object(Kind::menu_strip, bar);
}

ToolkitObject* toolkit_window(uint32_t id, const char* title, const char* screen_title, ToolkitObject* menu_strip,
                              ToolkitObject* contents) {
    (void)screen_title;
    if (!menu_strip || !contents || !contents->widget) {
        free_all({menu_strip, contents});
        return nullptr;
    }
    ToolkitObject* object = new_object(Kind::window, nullptr);
    auto* window = new NotifyingWindow(object);
    object->widget = window;
    object->window_id = id;
    object->children = {menu_strip, contents};
    window->setWindowTitle(QString::fromUtf8(title));
    window->setMenuBar(static_cast<QMenuBar*>(menu_strip->widget));
    if (QLayout* layout = contents->widget->layout()) {
        QStyle* style = window->style();
        layout->setContentsMargins(style->pixelMetric(QStyle::PM_LayoutLeftMargin),
                                   style->pixelMetric(QStyle::PM_LayoutTopMargin),
                                   style->pixelMetric(QStyle::PM_LayoutRightMargin),
                                   style->pixelMetric(QStyle::PM_LayoutBottomMargin));
    }
    window->setCentralWidget(contents->widget);

    std::vector<QWidget*> chain;
    collect_focus_chain(contents, chain);
    for (size_t i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
    return object;
}

ToolkitObject* toolkit_application(const ToolkitApplicationInfo* info, ToolkitObject* window) {
    if (!window || application_fails || the_application || !qt_application) {
        free_tree(window);
        return nullptr;
    }
    ToolkitObject* object = new_object(Kind::application, nullptr);
    object->window = window;
    object->children = {window};
    object->title = info->title;
    object->version = info->version;
    object->copyright = info->copyright;
    object->author = info->author;
    object->description = info->description;
    object->base = info->base;
    window->application = object;
    the_application = object;
    apply_stored_look(object);
    return object;
}

void toolkit_dispose(ToolkitObject* application) {
    if (!application) return;
    toolkit_audio_release();
    if (ToolkitObject* window = application->window) {
        if (window->opened) {
            toolkit_settings(application)
                .setValue(window_group(window->window_id) + QStringLiteral("/geometry"),
                          window->widget->saveGeometry());
        }
        window->close_actions.clear();
        delete window->widget;  // every control, requester and the settings window with it
    }
    if (the_application == application) the_application = nullptr;
    free_records(application);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

bool toolkit_open_window(ToolkitObject* window) {
    if (window->application) {
        QByteArray saved =
            toolkit_settings(window->application).value(window_group(window->window_id) + QStringLiteral("/geometry"))
                .toByteArray();
        if (!saved.isEmpty()) window->widget->restoreGeometry(saved);
    }
    window->widget->show();
    window->opened = true;
    return true;
}

// --- Notifications and input ----------------------------------------------------

void toolkit_notify(ToolkitObject* source, ToolkitEvent event, ToolkitObject* application, int32_t id) {
    auto push = [application, id] { queue_id(application, id); };
    switch (event) {
        case ToolkitEvent::close_request:
            if (source->kind == Kind::window) source->close_actions.push_back(push);
            break;
        case ToolkitEvent::value_changed:
            if (source->slider) QObject::connect(source->slider, &QSlider::valueChanged, source->slider, push);
            break;
        case ToolkitEvent::selected_changed:
            if (auto* check = qobject_cast<QCheckBox*>(source->widget))
                QObject::connect(check, &QCheckBox::toggled, check, push);
            break;
        case ToolkitEvent::clicked:
            if (auto* button = qobject_cast<QPushButton*>(source->widget))
                QObject::connect(button, &QPushButton::clicked, button, push);
            break;
    }
}

namespace {
constexpr uint32_t input_signal = 1u << 12;
}

int32_t toolkit_input(ToolkitObject* application, uint32_t* signal_set) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    int32_t id = 0;
    if (application && !application->queue.empty()) {
        id = application->queue.front();
        application->queue.pop_front();
    }
    *signal_set = application && !application->queue.empty() ? 0 : input_signal;
    return id;
}

void toolkit_wait(uint32_t signal_set) {
    if (signal_set == 0 || id_queued()) return;
    if (toolkit_test_idle_hook) {
        toolkit_test_idle_hook();
        if (id_queued()) return;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// --- Values and states ------------------------------------------------------------

int32_t toolkit_value(ToolkitObject* slider) { return slider->slider->value(); }

void toolkit_set_value(ToolkitObject* slider, int32_t value) { slider->slider->setValue(value); }

const char* toolkit_text(ToolkitObject* path_field) {
    path_field->text = QFile::encodeName(path_field->line_edit->text()).toStdString();
    return path_field->text.c_str();
}

bool toolkit_selected(ToolkitObject* check_mark) { return static_cast<QCheckBox*>(check_mark->widget)->isChecked(); }

void toolkit_set_selected(ToolkitObject* check_mark, bool selected) {
    static_cast<QCheckBox*>(check_mark->widget)->setChecked(selected);
}

void toolkit_set_disabled(ToolkitObject* control, bool disabled) {
    std::vector<QWidget*> widgets;
    if (control->widget) widgets.push_back(control->widget);
    if (control->layout)
        for (int i = 0; i < control->layout->count(); ++i)
            if (QWidget* w = control->layout->itemAt(i)->widget()) widgets.push_back(w);
    for (QWidget* w : widgets) {
        w->setEnabled(!disabled);
        // Drawn now: a vocoding run may keep the event loop from drawing for a while.
        if (w->isVisible()) w->repaint();
    }
}

bool toolkit_requester_open(ToolkitObject* path_field) {
    return path_field->requester && path_field->requester->isVisible();
}

// --- Requesters and the toolkit's own windows ---------------------------------------

void toolkit_request(ToolkitObject* application, ToolkitObject* window, const char* button, const char* body) {
    QMessageBox box(window ? window->widget : nullptr);
    box.setWindowTitle(QString::fromUtf8(application ? application->title.c_str() : ""));
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromUtf8(body));
    QPushButton* only = box.addButton(QString::fromUtf8(button), QMessageBox::AcceptRole);
    box.setDefaultButton(only);
    box.setEscapeButton(only);
    box.exec();
}

void toolkit_about_toolkit(ToolkitObject* application) {
    if (application->about_window) {
        application->about_window->show();
        application->about_window->raise();
        application->about_window->activateWindow();
        return;
    }
    // Qt shows its About box only modally, in an event loop of its own, which
    // would hold the program's loop and lock the main window. As soon as it
    // shows, its contents move to a window that runs alongside the main window,
    // like the toolkit's settings window, and the modal box ends.
    QTimer::singleShot(0, [application] {
        auto* modal = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!modal) return;
        QWidget* parent = application->window ? application->window->widget : nullptr;
        auto* about = new QMessageBox(parent);
        about->setAttribute(Qt::WA_DeleteOnClose);
        about->setWindowModality(Qt::NonModal);
        about->setWindowTitle(modal->windowTitle());
        about->setTextFormat(modal->textFormat());
        about->setText(modal->text());
        about->setInformativeText(modal->informativeText());
        about->setIconPixmap(modal->iconPixmap());
        about->setStandardButtons(QMessageBox::Ok);
        application->about_window = about;
        modal->done(0);
        about->show();
    });
    QMessageBox::aboutQt(nullptr);
}

void toolkit_open_settings_window(ToolkitObject* application) {
    if (!application->settings_window) application->settings_window = build_settings_window(application);
    application->settings_window->show();
    application->settings_window->raise();
    application->settings_window->activateWindow();
}

void toolkit_set_iconified(ToolkitObject* application, bool iconified) {
    if (!application->window) return;
    QWidget* window = application->window->widget;
    if (iconified)
        window->showMinimized();
    else
        window->showNormal();
}

bool toolkit_iconified(ToolkitObject* application) {
    return application->window && application->window->widget->isMinimized();
}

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

void toolkit_test_fail_application(bool fail) { application_fails = fail; }
