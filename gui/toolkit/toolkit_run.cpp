// SPDX-License-Identifier: MIT
// The toolkit layer's parts for a run that the user watches and stops, and for
// files that come in as on any desktop: the progress bar and the status line,
// the window kept busy while a run holds the program, pending input handled
// from inside a run, keys that click a button, path fields filled from outside
// (the command line, dropped files) and the window's icon.
#include <QAccessible>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QMainWindow>
#include <QMimeData>
#include <QPixmap>
#include <QProgressBar>
#include <QShortcut>
#include <QUrl>
#include <vector>

#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_internal.h"

namespace {

using Kind = ToolkitObject::Kind;

ToolkitObject* new_object(Kind kind, QWidget* widget) {
    auto* object = new ToolkitObject;
    object->kind = kind;
    object->widget = widget;
    return object;
}

// The widgets of an object: its own, or those of its layout.
std::vector<QWidget*> widgets_of(ToolkitObject* object) {
    std::vector<QWidget*> widgets;
    if (object->widget) widgets.push_back(object->widget);
    if (object->layout)
        for (int i = 0; i < object->layout->count(); ++i)
            if (QWidget* w = object->layout->itemAt(i)->widget()) widgets.push_back(w);
    return widgets;
}

// Sound files dropped from a file manager: the local paths, in order.
QStringList dropped_files(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.push_back(url.toLocalFile());
    return files;
}

// Takes file drops for the window and its path fields: one file dropped on a
// field, or beside it on its row (its label, its buttons), fills that field;
// several files, or one dropped elsewhere on the window, fill the empty fields
// in order. A path longer than a field takes is skipped rather than cut, and the
// status line says so.
class FileDrops final : public QObject {
  public:
    FileDrops(QObject* parent, std::vector<ToolkitObject*> fields, ToolkitObject* status_line)
        : QObject(parent), fields_(std::move(fields)), status_line_(status_line) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::DragEnter && event->type() != QEvent::DragMove && event->type() != QEvent::Drop)
            return false;
        auto* drop = static_cast<QDropEvent*>(event);
        QStringList files = dropped_files(drop->mimeData());
        if (files.isEmpty()) return false;  // text and the like: the field's own handling
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (event->type() == QEvent::Drop) fill(watched, drop->position().toPoint(), files);
        return true;
    }

  private:
    // The field that a drop at `at` (in `target`'s coordinates) is meant for:
    // the field itself, or the one whose row the point lies on.
    ToolkitObject* field_at(QObject* target, QPoint at) const {
        for (ToolkitObject* field : fields_)
            if (field->line_edit == target) return field;
        auto* widget = qobject_cast<QWidget*>(target);
        if (!widget) return nullptr;
        for (ToolkitObject* field : fields_) {
            QWidget* edit = field->line_edit;
            if (!edit->isVisible() || edit->window() != widget->window()) continue;
            int top = edit->mapTo(widget, QPoint(0, 0)).y();
            // The row's height, and half the spacing to the rows around it.
            if (at.y() >= top - 3 && at.y() < top + edit->height() + 3) return field;
        }
        return nullptr;
    }
    void fill(QObject* target, QPoint at, const QStringList& files) {
        if (files.size() == 1) {
            if (ToolkitObject* field = field_at(target, at)) {
                set(field, files.front());
                return;
            }
        }
        int next = 0;
        for (ToolkitObject* field : fields_) {
            if (!field->line_edit->isEnabled() || !field->line_edit->text().isEmpty()) continue;
            while (next < files.size() && !set(field, files[next++])) {
            }
        }
    }
    // Fills the field, or says why not.
    bool set(ToolkitObject* field, const QString& path) {
        if (!toolkit_path_fits(field, path)) {
            if (status_line_) toolkit_set_status_text(status_line_, toolkit_long_path_text(field, "dropped").c_str());
            return false;
        }
        field->line_edit->setText(path);
        return true;
    }
    std::vector<ToolkitObject*> fields_;
    ToolkitObject* status_line_;
};

}  // namespace

// --- Progress and status ---------------------------------------------------------

ToolkitObject* toolkit_progress_bar(const char* name, const char* format) {
    auto* bar = new QProgressBar;
    bar->setAccessibleName(QString::fromUtf8(name));
    bar->setFormat(QString::fromUtf8(format));
    bar->setTextVisible(true);
    bar->setRange(0, 1);
    bar->setValue(0);
    return new_object(Kind::progress_bar, bar);
}

void toolkit_set_progress(ToolkitObject* bar, int32_t done, int32_t total) {
    auto* progress = static_cast<QProgressBar*>(bar->widget);
    if (total < 1) total = 1;
    if (done > total) done = total;
    if (progress->maximum() != total) progress->setRange(0, total);
    progress->setValue(done < 0 ? 0 : done);
}

void toolkit_set_progress_text(ToolkitObject* bar, const char* text) {
    QString shown = QString::fromUtf8(text).replace(QLatin1Char('%'), QStringLiteral("%%"));
    static_cast<QProgressBar*>(bar->widget)->setFormat(shown);
}

ToolkitObject* toolkit_status_line(const char* name) {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setAccessibleDescription(QString::fromUtf8(name));
    ToolkitObject* object = new_object(Kind::status_line, label);
    return object;
}

void toolkit_set_status_text(ToolkitObject* line, const char* text) {
    auto* label = static_cast<QLabel*>(line->widget);
    label->setText(QString::fromUtf8(text));
    line->text = text;
    // Told to a screen reader as it changes.
    QAccessibleEvent changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
    if (label->isVisible()) label->repaint();
}

void toolkit_set_shown(ToolkitObject* object, bool shown) {
    for (QWidget* w : widgets_of(object)) {
        // Hidden, it keeps its room: the window does not change size as it shows.
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
        w->setVisible(shown);
    }
}

void toolkit_set_busy(ToolkitObject* window, ToolkitObject* except, bool busy) {
    for (ToolkitObject* part : window->children) {
        if (part->kind == Kind::menu_strip) {
            part->widget->setEnabled(!busy);
            continue;
        }
        for (ToolkitObject* child : part->children) {
            if (child == except) continue;
            for (QWidget* w : widgets_of(child)) {
                w->setEnabled(!busy);
                if (w->isVisible()) w->repaint();
            }
        }
    }
}

// --- Input during a run ------------------------------------------------------------

void toolkit_handle_pending_input() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

bool toolkit_id_queued(ToolkitObject* application, int32_t id) {
    if (!application) return false;
    for (int32_t queued : application->queue)
        if (queued == id) return true;
    return false;
}

void toolkit_key_clicks(ToolkitObject* window, const char* key, ToolkitObject* button) {
    auto* shortcut = new QShortcut(QKeySequence(QString::fromUtf8(key)), window->widget);
    shortcut->setContext(Qt::WindowShortcut);
    auto* target = qobject_cast<QPushButton*>(button->widget);
    // A click does nothing while the button is disabled, nor does the key then.
    QObject::connect(shortcut, &QShortcut::activated, target, [target] {
        // A number typed into a field and not yet entered is entered first, as
        // it is when a click moves the focus to the button.
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        if (target->isEnabled() && edit && edit->isModified()) {
            edit->setModified(false);
            edit->editingFinished();
        }
        target->click();
    });
}

void toolkit_return_clicks(ToolkitObject* path_field, ToolkitObject* button) {
    auto* target = qobject_cast<QPushButton*>(button->widget);
    QObject::connect(path_field->line_edit, &QLineEdit::returnPressed, target, [target] { target->click(); });
}

// --- Files from outside -------------------------------------------------------------

bool toolkit_set_path_text(ToolkitObject* path_field, const char* text) {
    QString path = QFile::decodeName(text);
    if (!toolkit_path_fits(path_field, path)) return false;
    path_field->line_edit->setText(path);
    return true;
}

void toolkit_accept_file_drops(ToolkitObject* window, std::initializer_list<ToolkitObject*> path_fields,
                               ToolkitObject* status_line) {
    std::vector<ToolkitObject*> fields(path_fields);
    auto* drops = new FileDrops(window->widget, fields, status_line);
    window->widget->setAcceptDrops(true);
    window->widget->installEventFilter(drops);
    for (ToolkitObject* field : fields) field->line_edit->installEventFilter(drops);
}

void toolkit_set_window_icon(ToolkitObject* window, const char* theme_name, const char* svg_text) {
    QIcon icon = QIcon::fromTheme(QString::fromUtf8(theme_name));
    if (icon.isNull()) {
        QPixmap drawn;
        if (drawn.loadFromData(QByteArray(svg_text), "SVG")) icon = QIcon(drawn);
    }
    if (icon.isNull()) return;
    window->widget->setWindowIcon(icon);
    QApplication::setWindowIcon(icon);
}
