// SPDX-License-Identifier: MIT
#include "run/output_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <mutex>

#include "run/temporary.h"
#include "base/error.h"

namespace {

using Route = VocodeOutputRoute;
using OutputState = VocodeOutputState;

// Read by every run, set only by tests.
std::atomic<bool> refuse_tmpfile{false};

bool copy(char (&buffer)[PATH_MAX], const char* text) {
    size_t length = std::strlen(text);
    if (length >= PATH_MAX) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

// Every signal held in this thread while it lives, so that a handler never
// interrupts it with a file half made, half registered or half copied; a
// report from within (a hook that throws) lets them go as it leaves.
struct SignalsHeld {
    sigset_t saved;
    SignalsHeld() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, &saved);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Follows symbolic links from `path` to the name that is not a link (it need
// not exist). False for a loop, a chain too long or a path too long.
bool follow_links(const char* path, char (&target)[PATH_MAX]) {
    if (!copy(target, path)) return false;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(target, &st) != 0) return errno == ENOENT;
        if (!S_ISLNK(st.st_mode)) return true;
        char link[PATH_MAX];
        ssize_t length = readlink(target, link, sizeof link - 1);
        if (length < 0) return false;
        link[length] = '\0';
        if (link[0] == '/') {
            if (!copy(target, link)) return false;
            continue;
        }
        // A relative link is taken from the folder that holds it.
        const char* slash = std::strrchr(target, '/');
        size_t folder = slash ? static_cast<size_t>(slash - target) + 1 : 0;
        if (folder + static_cast<size_t>(length) >= PATH_MAX) return false;
        std::memcpy(target + folder, link, static_cast<size_t>(length) + 1);
    }
    return false;
}

// The file-creation mask, read without changing it where /proc shows it: a
// run in another thread that creates a file meanwhile must not see it
// cleared. Otherwise it is set and put back, one run at a time.
mode_t creation_mask() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[4096];
        ssize_t got = read(fd, text, sizeof text - 1);
        close(fd);
        text[got > 0 ? got : 0] = '\0';
        const char* line = std::strstr(text, "\nUmask:");
        char* end = nullptr;
        unsigned long mask = line ? std::strtoul(line + 7, &end, 8) : 0;
        if (line && end != line + 7) return static_cast<mode_t>(mask & 0777);
    }
    static std::mutex changing;
    std::lock_guard<std::mutex> hold(changing);
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

mode_t new_file_mode() { return 0666 & ~creation_mask(); }

void close_descriptor(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void end_run(OutputState* state) {
    close_descriptor(state->folder);
    close_descriptor(state->file);
    close_descriptor(state->output);
    *state = OutputState{};
}

// Reports format with the output's path and the system's text for `error`,
// after letting go of everything the run holds for its output: the new
// contents, and a file registered for removal (a named temporary file, a new
// file made in place).
[[noreturn]] void fail(OutputState* state, const char* format, int error) {
    char path[PATH_MAX];
    std::memcpy(path, state->path, sizeof path);
    vocode_temporary_remove(state->slot);
    end_run(state);
    error_report(format, path, std::strerror(error));
}

// The target's folder, opened, and its name within it; false when the target
// names no file in a folder (it ends in "/") or the folder cannot be opened.
bool open_folder(OutputState* state) {
    const char* slash = std::strrchr(state->target, '/');
    const char* base = slash ? slash + 1 : state->target;
    size_t length = std::strlen(base);
    if (length == 0 || length > NAME_MAX) return false;
    std::memcpy(state->base, base, length + 1);
    char folder[PATH_MAX];
    if (!slash) {
        std::strcpy(folder, ".");
    } else {
        size_t folder_length = slash == state->target ? 1 : static_cast<size_t>(slash - state->target);
        std::memcpy(folder, state->target, folder_length);
        folder[folder_length] = '\0';
    }
    state->folder = open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    return state->folder >= 0;
}

// Whether the user may put another file in place of `existing` (null: a name
// that does not exist) in the opened folder: not so in a folder with the
// sticky bit (such as /tmp) for a file of another user in another's folder.
bool may_replace(const OutputState* state, const struct stat* existing) {
    struct stat folder;
    uid_t user = geteuid();
    if (!existing || user == 0 || fstat(state->folder, &folder) != 0) return true;
    return !(folder.st_mode & S_ISVTX) || existing->st_uid == user || folder.st_uid == user;
}

// The new contents as a file without a name in the output's folder. Sets
// *refused when the filesystem does not make such files.
bool create_unnamed(OutputState* state, bool* refused) {
    // Without /proc only the superuser could link the file at the end (see
    // link_unnamed): the named file serves better then.
    *refused = refuse_tmpfile.load(std::memory_order_relaxed) || (access("/proc/self/fd", F_OK) != 0 && geteuid() != 0);
    if (*refused) return false;
    state->file = openat(state->folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (state->file >= 0) return true;
    *refused = errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL;
    return false;
}

// The new contents as "<target>.korvel-XXXXXX", registered at once.
bool create_named(OutputState* state) {
    static const char suffix[] = ".korvel-XXXXXX";
    size_t length = std::strlen(state->target);
    if (length + sizeof suffix > PATH_MAX) return false;
    std::memcpy(state->temporary, state->target, length);
    std::memcpy(state->temporary + length, suffix, sizeof suffix);

    SignalsHeld held;
    state->file = mkostemp(state->temporary, O_CLOEXEC);
    if (state->file < 0) return false;
    state->slot = vocode_temporary_register(state->temporary);
    if (state->slot < 0) {
        unlink(state->temporary);
        close_descriptor(state->file);
        return false;
    }
    return true;
}

// The output itself, open for writing but not emptied, and a file without a
// name for the new contents. False (nothing opened) for anything but a
// regular file or a name that does not exist; reports an output that cannot
// be opened as fopen would.
bool open_in_place(OutputState* state) {
    struct stat st;
    bool exists = stat(state->path, &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) return false;
    {
        // A new file is this run's: registered at once, removed after an
        // error. A link that leads nowhere yet is followed to the file it
        // makes.
        SignalsHeld held;
        struct stat link;
        bool dangling = !exists && lstat(state->path, &link) == 0;
        int flags = O_WRONLY | O_CLOEXEC | (exists ? 0 : dangling ? O_CREAT : O_CREAT | O_EXCL);
        state->output = open(state->path, flags, 0666);
        if (state->output >= 0 && !exists && (!dangling || state->target[0] != '\0'))
            state->slot = vocode_temporary_register(dangling ? state->target : state->path);
    }
    if (state->output < 0) fail(state, "fopen %s: %s", errno);
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    state->file = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (state->file < 0) state->file = memfd_create("korvel-output", MFD_CLOEXEC);
    if (state->file < 0) fail(state, "wave_create %s: %s", errno);
    return true;
}

// A stream on a second descriptor of the new contents, for the sound-file
// layer, which closes it; ours stays open for the commit.
WaveFile* create_on_file(OutputState* state, const WaveInfo* info) {
    int second = fcntl(state->file, F_DUPFD_CLOEXEC, 0);
    FILE* stream = second >= 0 ? fdopen(second, "wb") : nullptr;
    if (!stream) {
        int error = errno;
        if (second >= 0) close(second);
        fail(state, "fopen %s: %s", error);
    }
    return wave_create_stream(stream, info, state->path);
}

// The owner first: changing it may clear the set-user and set-group bits.
void give_mode(const OutputState* state) {
    if (state->keep_owner && fchown(state->file, state->owner, state->group) != 0) {
        // Only the superuser may give a file away; the owner stays the user.
    }
    if (fchmod(state->file, state->mode) != 0) {
        // The file is ours: this fails only with the filesystem itself.
    }
}

// A short name in the folder for the file without a name: "<name>.korvel-"
// and six letters, or ".korvel-" and six letters where the name is long.
int link_unnamed(const OutputState* state, char (&name)[NAME_MAX + 1]) {
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const char suffix[] = ".korvel-";
    size_t base = std::strlen(state->base);
    if (base + sizeof suffix - 1 + 6 > NAME_MAX) base = 0;
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", state->file);
    for (int attempt = 0; attempt < 100; attempt++) {
        unsigned char random[6] = {};
        if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
            timespec now;
            clock_gettime(CLOCK_REALTIME, &now);
            uint64_t mix = static_cast<uint64_t>(now.tv_nsec) * 6364136223846793005u + static_cast<uint64_t>(attempt);
            for (unsigned char& r : random) r = static_cast<unsigned char>(mix >>= 8);
        }
        std::memcpy(name, state->base, base);
        std::memcpy(name + base, suffix, sizeof suffix - 1);
        for (size_t k = 0; k < 6; k++) name[base + sizeof suffix - 1 + k] = letters[random[k] % (sizeof letters - 1)];
        name[base + sizeof suffix - 1 + 6] = '\0';
        // Through /proc any user may link the file; without /proc, only one
        // who may (the superuser) through the descriptor itself.
        if (linkat(AT_FDCWD, proc, state->folder, name, AT_SYMLINK_FOLLOW) == 0) return 0;
        if (errno == ENOENT && linkat(state->file, "", state->folder, name, AT_EMPTY_PATH) == 0) return 0;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

void commit_unnamed(OutputState* state) {
    give_mode(state);
    char name[NAME_MAX + 1];
    int error = link_unnamed(state, name);
    if (error == 0 && renameat(state->folder, name, state->folder, state->base) != 0) {
        error = errno;
        unlinkat(state->folder, name, 0);
    }
    if (error != 0) fail(state, "rename %s: %s", error);
}

void commit_named(OutputState* state) {
    give_mode(state);
    if (rename(state->temporary, state->target) != 0) fail(state, "rename %s: %s", errno);
    vocode_temporary_forget(state->slot);
}

// Copies the new contents over the output and cuts it to their length. The
// space is reserved first where the filesystem can, so that a disk too full
// fails before a byte of the old file is overwritten.
void commit_in_place(OutputState* state) {
    struct stat st;
    int error = fstat(state->file, &st) == 0 ? 0 : errno;
    off_t size = error == 0 ? st.st_size : 0;
    if (error == 0 && size > 0 && fallocate(state->output, FALLOC_FL_KEEP_SIZE, 0, size) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        error = errno;
    char block[65536];
    for (off_t done = 0; error == 0 && done < size;) {
        ssize_t got = pread(state->file, block, sizeof block, done);
        if (got <= 0) {
            error = got < 0 ? errno : EIO;
            break;
        }
        for (ssize_t put = 0; error == 0 && put < got;) {
            ssize_t wrote = pwrite(state->output, block + put, static_cast<size_t>(got - put), done + put);
            if (wrote < 0)
                error = errno;
            else
                put += wrote;
        }
        done += got;
    }
    if (error == 0 && ftruncate(state->output, size) != 0) error = errno;
    if (error == 0 && close(state->output) != 0) error = errno;
    state->output = -1;
    if (error != 0) fail(state, "write %s: %s", error);
    vocode_temporary_forget(state->slot);
}

}  // namespace

void vocode_output_begin(VocodeOutputState* state, const char* output_path) {
    end_run(state);
    state->begun = copy(state->path, output_path);
}

WaveFile* vocode_output_create(VocodeOutputState* state, const char* output_path, const WaveInfo* info) {
    if (!state->begun || state->created || std::strcmp(output_path, state->path) != 0)
        return wave_create(output_path, info);
    state->created = true;

    struct stat st {};
    bool followed = follow_links(output_path, state->target);
    if (!followed) state->target[0] = '\0';
    if (followed) {
        bool exists = lstat(state->target, &st) == 0;
        // The links under /proc read as names of files that are not the ones
        // they open (a deleted file, a memory file): such an output is
        // written in place, not replaced at the name its link shows.
        struct stat opened;
        bool opens = stat(output_path, &opened) == 0;
        bool named_truly = opens ? exists && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino : !exists;
        // A file the user may not write is left to the open in place to refuse.
        bool replaceable = named_truly && (!exists || (S_ISREG(st.st_mode) && access(state->target, W_OK) == 0));
        if (replaceable && open_folder(state) && may_replace(state, exists ? &st : nullptr)) {
            bool refused = false;
            if (create_unnamed(state, &refused))
                state->route = Route::unnamed;
            else if (refused && create_named(state))
                state->route = Route::named;
        }
        if (state->route != Route::direct) {
            state->mode = exists ? (st.st_mode & 07777) : new_file_mode();
            state->keep_owner = exists;
            state->owner = st.st_uid;
            state->group = st.st_gid;
            return create_on_file(state, info);
        }
        close_descriptor(state->folder);
    }
    if (open_in_place(state)) {
        state->route = Route::in_place;
        return create_on_file(state, info);
    }
    return wave_create(output_path, info);
}

void vocode_output_commit(VocodeOutputState* state) {
    if (!state->begun) return;
    {
        SignalsHeld held;
        switch (state->route) {
            case Route::direct:
                break;
            case Route::unnamed:
                commit_unnamed(state);
                break;
            case Route::named:
                commit_named(state);
                break;
            case Route::in_place:
                commit_in_place(state);
                break;
        }
    }
    end_run(state);
}

void vocode_output_abandon(VocodeOutputState* state) {
    if (!state->begun) return;
    vocode_temporary_remove(state->slot);
    end_run(state);
}

void vocode_output_test_refuse_tmpfile(bool refuse) { refuse_tmpfile.store(refuse, std::memory_order_relaxed); }
