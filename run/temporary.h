// SPDX-License-Identifier: MIT
// Files that must not outlive an unfinished run: the output's temporary file,
// an output that a run is writing in place, decoded copies of inputs. Each is
// registered when it is created and unregistered once it is either kept or
// removed; whatever is registered when the program is stopped (an error hook
// that ends the program, a signal handler) is removed by
// vocode_temporary_remove_all, which is async-signal-safe; the first register
// also has it run when the program ends through exit. The registry is the
// process's one (a handler has no other way to it): runs in several threads
// register and forget their own files at the same time, each through its
// own slots.
#pragma once

// How many files can be registered at once.
inline constexpr int VOCODE_TEMPORARY_SLOTS = 8;

// Registers the file now at `path` (copied; at most PATH_MAX - 1 bytes), with
// its identity (device and inode), so that removal never takes a file that
// has since replaced it under the same name. Returns the slot, or -1 when the
// path is too long, the file cannot be found, or every slot is taken.
int vocode_temporary_register(const char* path);
// Forgets the slot's file without removing it (a slot of -1 is ignored).
void vocode_temporary_forget(int slot);
// Removes the slot's file if it is still the registered one, and forgets it.
void vocode_temporary_remove(int slot);
// vocode_temporary_remove for every registered file. Async-signal-safe: it
// only calls lstat and unlink and uses lock-free atomics, and it may
// interrupt a register or a forget, in its own thread or while other threads
// go on. It is for the program's end: while it runs, a register in another
// thread returns -1, and a run that goes on after it holds no slot.
void vocode_temporary_remove_all();
