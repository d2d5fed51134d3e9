// SPDX-License-Identifier: MIT
// The toolkit layer's views of sounds and bands: a sound's overview, the band
// display, a group that scrolls them together, and calls from the event loop
// for the code that fills them.
#include <QAccessible>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_internal.h"
#include "gui/toolkit/toolkit_testing.h"

namespace {

using Kind = ToolkitObject::Kind;

// What both views share: a width that stands for a number of columns, and a
// cursor.
class ColumnView : public QWidget {
  public:
    ColumnView(const char* name, int32_t height) {
        setAccessibleName(QString::fromUtf8(name));
        setFixedHeight(height);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumWidth(64);
        setFocusPolicy(Qt::NoFocus);
    }

    int32_t columns = 0;
    int32_t total_columns = 0;
    double cursor = -1.0;

    // The x of a column's left edge.
    double x_of(double column) const { return total_columns > 0 ? column * width() / total_columns : 0.0; }

    void set_cursor(double column) {
        if (column == cursor) return;
        cursor = column;
        update();
    }

  protected:
    void paint_cursor(QPainter& painter) {
        if (cursor < 0 || total_columns <= 0) return;
        const int x = static_cast<int>(std::lround(x_of(cursor)));
        painter.setPen(QPen(QColor(255, 64, 64), 1));
        painter.drawLine(x, 0, x, height() - 1);
    }
};

// Each pixel across: the least and greatest sample of the columns it covers.
class WaveView final : public ColumnView {
  public:
    using ColumnView::ColumnView;
    std::vector<float> minimum, maximum;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QPalette& colours = palette();
        painter.fillRect(rect(), colours.color(QPalette::Base));
        const int h = height();
        const double middle = (h - 1) / 2.0;
        painter.setPen(colours.color(QPalette::Mid));
        painter.drawLine(0, static_cast<int>(middle), width() - 1, static_cast<int>(middle));
        if (columns > 0 && total_columns > 0) {
            painter.setPen(isEnabled() ? QColor(40, 110, 200) : colours.color(QPalette::Disabled, QPalette::Text));
            auto y = [&](float v) {
                return static_cast<int>(std::lround(middle - std::clamp(v, -1.0f, 1.0f) * middle));
            };
            for (int x = 0; x < width(); ++x) {
                // The columns under this pixel: at least the one at its left edge.
                const double from = static_cast<double>(x) * total_columns / width();
                const double to = static_cast<double>(x + 1) * total_columns / width();
                int32_t first = static_cast<int32_t>(from);
                int32_t end = std::max(first + 1, static_cast<int32_t>(std::ceil(to)));
                if (first >= columns) break;
                end = std::min(end, columns);
                float low = minimum[first], high = maximum[first];
                for (int32_t c = first + 1; c < end; ++c) {
                    low = std::min(low, minimum[c]);
                    high = std::max(high, maximum[c]);
                }
                painter.drawLine(x, y(high), x, y(low));
            }
        }
        paint_cursor(painter);
    }
};

// The level as a colour: dark blue through purple and orange to pale yellow.
QRgb level_colour(float level) {
    static const QColor stops[] = {{8, 8, 24}, {36, 28, 120}, {170, 40, 120}, {245, 130, 30}, {255, 248, 200}};
    const double at = std::clamp(static_cast<double>(level), 0.0, 1.0) * 4.0;
    const int i = std::min(3, static_cast<int>(at));
    const double f = at - i;
    auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return qRgb(mix(stops[i].red(), stops[i + 1].red()), mix(stops[i].green(), stops[i + 1].green()),
                mix(stops[i].blue(), stops[i + 1].blue()));
}

// The levels as an image of one pixel per column and band, drawn stretched.
class BandView final : public ColumnView {
  public:
    using ColumnView::ColumnView;
    int32_t bands = 0;
    std::vector<float> levels;
    QImage image;

    void make_image() {
        image = QImage();
        if (columns <= 0 || bands <= 0) return;
        image = QImage(columns, bands, QImage::Format_RGB32);
        for (int32_t c = 0; c < columns; ++c)
            for (int32_t b = 0; b < bands; ++b)
                image.setPixel(c, bands - 1 - b, level_colour(levels[static_cast<size_t>(c) * bands + b]));
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(8, 8, 24));
        if (!image.isNull() && total_columns > 0) {
            const QRectF target(0, 0, x_of(columns), height());
            painter.drawImage(target, image);
            if (!isEnabled()) painter.fillRect(rect(), QColor(128, 128, 128, 96));
        }
        paint_cursor(painter);
    }
};

ToolkitObject* new_view(QWidget* widget) {
    auto* object = new ToolkitObject;
    object->kind = Kind::view;
    object->widget = widget;
    return object;
}

// The scroll group's area: its views at one pixel a column, or stretched.
class ScrollGroup final : public QScrollArea {
  public:
    explicit ScrollGroup(QWidget* contents) {
        setFrameShape(QFrame::NoFrame);
        // No scroll bars, which would take the views' room: the wheel and a
        // drag scroll across, and so does the cursor.
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(contents);
        setFocusPolicy(Qt::NoFocus);
        setFixedHeight(contents->sizeHint().height());
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

  protected:
    void wheelEvent(QWheelEvent* event) override {
        const QPoint delta = event->angleDelta();
        const int steps = (delta.x() != 0 ? delta.x() : delta.y()) / 8;
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps * 2);
        event->accept();
    }
    void mousePressEvent(QMouseEvent* event) override {
        drag_from_ = event->position().x();
        drag_value_ = horizontalScrollBar()->value();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            horizontalScrollBar()->setValue(drag_value_ - static_cast<int>(event->position().x() - drag_from_));
    }

  public:
    // Keeps the view's cursor in the middle, where the views are wider than the room.
    void follow(ColumnView* view) {
        if (view->cursor < 0 || widget()->width() <= viewport()->width()) return;
        const int x = view->mapTo(widget(), QPoint(static_cast<int>(view->x_of(view->cursor)), 0)).x();
        horizontalScrollBar()->setValue(x - viewport()->width() / 2);
    }

  private:
    double drag_from_ = 0.0;
    int drag_value_ = 0;
};

struct Later {
    QPointer<QTimer> timer;
    void (*call)() = nullptr;
};
Later later;

}  // namespace

ToolkitObject* toolkit_wave_view(const char* name, int32_t height) { return new_view(new WaveView(name, height)); }

void toolkit_set_wave(ToolkitObject* view, const float* minimum, const float* maximum, int32_t columns,
                      int32_t total_columns) {
    auto* w = dynamic_cast<WaveView*>(view->widget);
    if (!w) return;
    columns = std::max(columns, 0);
    w->minimum.assign(minimum, minimum + columns);
    w->maximum.assign(maximum, maximum + columns);
    w->columns = columns;
    w->total_columns = std::max(columns, total_columns);
    w->update();
}

ToolkitObject* toolkit_band_view(const char* name, int32_t height) { return new_view(new BandView(name, height)); }

void toolkit_set_bands(ToolkitObject* view, const float* levels, int32_t columns, int32_t bands,
                       int32_t total_columns) {
    auto* w = dynamic_cast<BandView*>(view->widget);
    if (!w) return;
    columns = std::max(columns, 0);
    bands = columns > 0 ? std::max(bands, 0) : 0;
    w->levels.assign(levels, levels + static_cast<size_t>(columns) * bands);
    w->columns = columns;
    w->bands = bands;
    w->total_columns = std::max(columns, total_columns);
    w->make_image();
    w->update();
}

void toolkit_set_cursor(ToolkitObject* view, double column) {
    auto* w = dynamic_cast<ColumnView*>(view->widget);
    if (!w) return;
    w->set_cursor(column < 0 ? -1.0 : column);
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
        if (auto* group = dynamic_cast<ScrollGroup*>(up)) {
            group->follow(w);
            break;
        }
}

ToolkitObject* toolkit_scroll_group(const std::vector<ToolkitObject*>& children) {
    for (ToolkitObject* child : children) {
        if (!child) {
            for (ToolkitObject* c : children) {
                if (c) delete c->widget;
                delete c;
            }
            return nullptr;
        }
    }
    auto* contents = new QWidget;
    auto* box = new QVBoxLayout(contents);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(2);
    for (ToolkitObject* child : children) box->addWidget(child->widget);
    box->addStretch(1);
    ToolkitObject* object = new_view(new ScrollGroup(contents));
    object->children.assign(children.begin(), children.end());
    return object;
}

void toolkit_set_scroll_columns(ToolkitObject* group, int32_t columns) {
    if (auto* area = dynamic_cast<ScrollGroup*>(group->widget)) area->widget()->setMinimumWidth(std::max(columns, 0));
}

void toolkit_watch_path(ToolkitObject* path_field, void (*changed)(int32_t tag), int32_t tag) {
    if (!path_field->line_edit) return;
    QObject::connect(path_field->line_edit, &QLineEdit::textChanged, path_field->line_edit,
                     [changed, tag] { changed(tag); });
}

void toolkit_call_later(ToolkitObject* application, int32_t milliseconds, void (*call)()) {
    if (!application || !application->window || !application->window->widget) return;
    // The timer belongs to the window: disposing of the application ends it.
    if (!later.timer || later.timer->parent() != application->window->widget) {
        delete later.timer;
        later.timer = new QTimer(application->window->widget);
        later.timer->setSingleShot(true);
        QObject::connect(later.timer, &QTimer::timeout, later.timer, [] {
            if (later.call) later.call();
        });
    }
    later.call = call;
    later.timer->start(std::max(milliseconds, 0));
}

// --- For tests ---------------------------------------------------------------------

bool toolkit_test_view(const QWidget* widget, ToolkitTestView* out) {
    auto* view = dynamic_cast<const ColumnView*>(widget);
    if (!view) return false;
    *out = ToolkitTestView{};
    out->columns = view->columns;
    out->total_columns = view->total_columns;
    out->cursor = view->cursor;
    if (auto* wave = dynamic_cast<const WaveView*>(view)) {
        out->minimum = wave->minimum;
        out->maximum = wave->maximum;
    }
    if (auto* bands = dynamic_cast<const BandView*>(view)) {
        out->bands = bands->bands;
        out->levels = bands->levels;
    }
    return true;
}
