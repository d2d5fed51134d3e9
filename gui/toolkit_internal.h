// Shared by the files of the toolkit layer only (gui/toolkit*.cpp); the rest
// of the program uses gui/toolkit.h.
#pragma once
#include <cstdint>

struct ToolkitObject;

// Queues `id` for toolkit_input of `application` (ignored when it is null).
// Main thread only.
void toolkit_queue_id(ToolkitObject* application, int32_t id);

// Stops the sound output and ends its thread; no end id follows. Called before
// the application's tree is freed and before the toolkit ends.
void toolkit_audio_release();
