#include "run/output_replace.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/temporary.h"
#include "base/error.h"

namespace {

struct OutputState {
    bool begun = false;
    bool created = false;            // vocode_output_create_path has run for this run
    bool through_temporary = false;  // else written in place
    int slot = -1;                   // the registered file to remove after an error, if any
    mode_t mode = 0;                 // the permission bits the output gets
    bool keep_owner = false;         // a replaced file: give its owner and group back
    uid_t owner = 0;
    gid_t group = 0;
    char output[PATH_MAX] = {};      // as the user named it, for messages
    char target[PATH_MAX] = {};      // the file that is replaced: links followed
    char temporary[PATH_MAX] = {};
};

OutputState state;

bool copy(char (&buffer)[PATH_MAX], const char* text) {
    size_t length = std::strlen(text);
    if (length >= PATH_MAX) return false;
    std::memcpy(buffer, text, length + 1);
    return true;
}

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

mode_t new_file_mode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Creates the temporary file beside the target and registers it; signals are
// held meanwhile, so that a handler never misses a file that exists.
bool create_temporary() {
    static const char suffix[] = ".korvel-XXXXXX";
    size_t length = std::strlen(state.target);
    if (length + sizeof suffix > PATH_MAX) return false;
    std::memcpy(state.temporary, state.target, length);
    std::memcpy(state.temporary + length, suffix, sizeof suffix);

    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    int fd = mkostemp(state.temporary, O_CLOEXEC);
    if (fd >= 0) {
        state.slot = vocode_temporary_register(state.temporary);
        if (state.slot < 0) unlink(state.temporary);
        close(fd);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    return fd >= 0 && state.slot >= 0;
}

// The output written where it is named. A new file is made here, so that it
// is known to be this run's and is removed after an error; an existing one is
// registered by vocode_output_opened once the creation has emptied it.
void write_in_place() {
    state.through_temporary = false;
    struct stat st;
    if (lstat(state.output, &st) != 0 && errno == ENOENT) {
        int fd = open(state.output, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            state.slot = vocode_temporary_register(state.output);
        }
    }
}

void end_run() { state = OutputState{}; }

}  // namespace

void vocode_output_begin(const char* output_path) {
    end_run();
    state.begun = copy(state.output, output_path);
}

const char* vocode_output_create_path(const char* output_path) {
    if (!state.begun || state.created || std::strcmp(output_path, state.output) != 0) return output_path;
    state.created = true;

    struct stat st;
    if (follow_links(output_path, state.target)) {
        bool exists = lstat(state.target, &st) == 0;
        // The links under /proc read as names of files that are not the ones
        // they open (a deleted file, a memory file): such an output is
        // written through, in place, not replaced at the name its link shows.
        struct stat opened;
        bool opens = stat(output_path, &opened) == 0;
        bool named_truly = opens ? exists && st.st_dev == opened.st_dev && st.st_ino == opened.st_ino : !exists;
        // A file the user may not write is left to the creation to refuse.
        bool replaceable =
            named_truly && (!exists || (S_ISREG(st.st_mode) && access(state.target, W_OK) == 0));
        if (replaceable && create_temporary()) {
            state.through_temporary = true;
            state.mode = exists ? (st.st_mode & 07777) : new_file_mode();
            state.keep_owner = exists;
            state.owner = st.st_uid;
            state.group = st.st_gid;
            return state.temporary;
        }
    }
    write_in_place();
    return output_path;
}

void vocode_output_opened() {
    if (!state.begun || !state.created || state.through_temporary || state.slot >= 0) return;
    struct stat st;
    char written[PATH_MAX];
    if (stat(state.output, &st) == 0 && S_ISREG(st.st_mode) && realpath(state.output, written))
        state.slot = vocode_temporary_register(written);
}

void vocode_output_commit() {
    if (!state.begun) return;
    if (!state.through_temporary) {
        vocode_temporary_forget(state.slot);
        end_run();
        return;
    }
    // The owner first: changing it may clear the set-user and set-group bits.
    if (state.keep_owner && chown(state.temporary, state.owner, state.group) != 0) {
        // Only the superuser may give a file away; the owner stays the user.
    }
    chmod(state.temporary, state.mode);
    if (rename(state.temporary, state.target) != 0) {
        int error = errno;
        vocode_temporary_remove(state.slot);
        char output[PATH_MAX];
        std::memcpy(output, state.output, sizeof output);
        end_run();
        error_report("rename %s: %s", output, std::strerror(error));
    }
    vocode_temporary_forget(state.slot);
    end_run();
}

void vocode_output_abandon() {
    if (!state.begun) return;
    vocode_temporary_remove(state.slot);
    end_run();
}
