// SPDX-License-Identifier: MIT
// The toolkit layer's input: notifications push command ids onto the
// application's queue, which toolkit_input hands out one at a time after
// handling the desktop's pending events; toolkit_wait blocks in Qt's event
// loop until more input arrives.
#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>

#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_internal.h"
#include "gui/toolkit/toolkit_testing.h"

void (*toolkit_test_idle_hook)() = nullptr;

namespace {

using Kind = ToolkitObject::Kind;

// The one signal that toolkit_input hands out for toolkit_wait.
constexpr uint32_t input_signal = 1u << 12;

bool id_queued() { return toolkit_current_application && !toolkit_current_application->queue.empty(); }

}  // namespace

void toolkit_queue_id(ToolkitObject* application, int32_t id) {
    if (application) application->queue.push_back(id);
}

void toolkit_notify(ToolkitObject* source, ToolkitEvent event, ToolkitObject* application, int32_t id) {
    auto push = [application, id] { toolkit_queue_id(application, id); };
    switch (event) {
        case ToolkitEvent::close_request:
            if (source->kind == Kind::window) source->close_actions.push_back(push);
            break;
        case ToolkitEvent::value_changed:
            if (source->slider)
                QObject::connect(source->slider, &QSlider::valueChanged, source->slider, push);
            else
                toolkit_connect_change(source, push);
            break;
        case ToolkitEvent::selected_changed:
            if (auto* check = qobject_cast<QCheckBox*>(source->widget))
                QObject::connect(check, &QCheckBox::toggled, check, push);
            break;
        case ToolkitEvent::clicked:
            if (auto* button = qobject_cast<QPushButton*>(source->widget))
                QObject::connect(button, &QPushButton::clicked, button, push);
            break;
        case ToolkitEvent::number_entered:
            if (source->kind == Kind::slider && source->line_edit)
                QObject::connect(source->line_edit, &QLineEdit::editingFinished, source->line_edit, push);
            break;
    }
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
