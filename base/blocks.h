// SPDX-License-Identifier: MIT
// Private to the engine's folders: the run's arrays, allocated through checked_malloc (a
// failure is reported, never returned) and released back to null, so that a
// release may be repeated.
#pragma once
#include <cstdint>
#include <cstdlib>

#include "base/error.h"

template <typename T>
T* vocode_allocate(uint32_t count) {
    return static_cast<T*>(checked_malloc(count * static_cast<uint32_t>(sizeof(T))));
}

template <typename T>
void vocode_release_block(T*& block) {
    if (block) {
        std::free(block);
        block = nullptr;
    }
}
