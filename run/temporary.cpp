// SPDX-License-Identifier: MIT
#include "run/temporary.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// What a slot holds. A slot is claimed (free to filling) by one atomic
// exchange, so two threads never take the same one; its path and identity
// are written while it is filling and read only once it is seen held, so a
// signal handler never sees half a record.
enum SlotState : int { SLOT_FREE, SLOT_FILLING, SLOT_HELD };

struct Slot {
    std::atomic<int> state;
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
};

// Lock-free, so that the handler may read the states.
static_assert(std::atomic<int>::is_always_lock_free);

Slot slots[VOCODE_TEMPORARY_SLOTS];

// How many vocode_temporary_remove_all calls are reading the slots (in a
// handler, say, while other threads go on). No slot is filled meanwhile, so
// none is written while it is read.
std::atomic<int> sweeping{0};

bool still_the_same(const Slot& slot) {
    struct stat now;
    return lstat(slot.path, &now) == 0 && now.st_dev == slot.device && now.st_ino == slot.inode;
}

}  // namespace

int vocode_temporary_register(const char* path) {
    // A program that ends through exit (an error hook that returns, say)
    // leaves nothing behind either.
    static bool at_exit = std::atexit(vocode_temporary_remove_all) == 0;
    (void)at_exit;
    size_t length = std::strlen(path);
    if (length >= PATH_MAX) return -1;
    struct stat st;
    if (lstat(path, &st) != 0) return -1;
    for (int i = 0; i < VOCODE_TEMPORARY_SLOTS; i++) {
        Slot& slot = slots[i];
        int expected = SLOT_FREE;
        if (!slot.state.compare_exchange_strong(expected, SLOT_FILLING)) continue;
        if (sweeping.load() != 0) {
            // The program is being ended: nothing more is taken on.
            slot.state.store(SLOT_FREE);
            return -1;
        }
        std::memcpy(slot.path, path, length + 1);
        slot.device = st.st_dev;
        slot.inode = st.st_ino;
        slot.state.store(SLOT_HELD);
        return i;
    }
    return -1;
}

void vocode_temporary_forget(int slot) {
    if (slot >= 0 && slot < VOCODE_TEMPORARY_SLOTS) slots[slot].state.store(SLOT_FREE);
}

void vocode_temporary_remove(int slot) {
    if (slot < 0 || slot >= VOCODE_TEMPORARY_SLOTS || slots[slot].state.load() != SLOT_HELD) return;
    if (still_the_same(slots[slot])) unlink(slots[slot].path);
    slots[slot].state.store(SLOT_FREE);
}

void vocode_temporary_remove_all() {
    sweeping.fetch_add(1);
    for (int i = 0; i < VOCODE_TEMPORARY_SLOTS; i++) vocode_temporary_remove(i);
    sweeping.fetch_sub(1);
}
