#include "run/temporary.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// A slot's path and identity are written before `used` is set and read only
// after it is seen set, so a signal handler never sees half a record.
struct Slot {
    volatile sig_atomic_t used;
    char path[PATH_MAX];
    dev_t device;
    ino_t inode;
};

Slot slots[VOCODE_TEMPORARY_SLOTS];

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
        if (slot.used) continue;
        std::memcpy(slot.path, path, length + 1);
        slot.device = st.st_dev;
        slot.inode = st.st_ino;
        std::atomic_signal_fence(std::memory_order_seq_cst);
        slot.used = 1;
        return i;
    }
    return -1;
}

void vocode_temporary_forget(int slot) {
    if (slot >= 0 && slot < VOCODE_TEMPORARY_SLOTS) slots[slot].used = 0;
}

void vocode_temporary_remove(int slot) {
    if (slot < 0 || slot >= VOCODE_TEMPORARY_SLOTS || !slots[slot].used) return;
    if (still_the_same(slots[slot])) unlink(slots[slot].path);
    slots[slot].used = 0;
}

void vocode_temporary_remove_all() {
    for (int i = 0; i < VOCODE_TEMPORARY_SLOTS; i++) vocode_temporary_remove(i);
}
