// SPDX-License-Identifier: MIT
// How a run's output takes the place of the file that was there: the run
// writes the new contents somewhere the old file does not see them and puts
// them in its place only once the output has been closed without error, so
// that an error, a cancel or a signal leaves the old file as it was. Used by
// vocode_state_run (and so vocode_run), which has checked everything that
// needs only the inputs before it creates the output; vocode_open_files
// called on its own creates the output where it is named, as always.
//
// What is written where:
//   - a regular file the user may write, or a name that does not exist yet:
//     a file without a name in the same folder (O_TMPFILE), given a short
//     name there and renamed over the output by vocode_output_commit, so the
//     output's path may be as long as the system takes. Where the folder's
//     filesystem refuses such files, a named temporary file
//     "<output>.korvel-XXXXXX" beside it instead (when that name fits in
//     PATH_MAX). A replaced file keeps its permission bits (and, where the
//     system allows, its owner and group), set through the descriptor;
//     another hard link to it keeps the old contents;
//   - a symbolic link: the same for the file it leads to, so the link stays;
//   - a regular file that cannot be replaced beside it (its folder takes no
//     new file: not writable by the user, a read-only filesystem; another
//     user's file in another user's folder with the sticky bit, such as /tmp;
//     a link under /proc to a memory or deleted file, whose text names no
//     file), in
//     place: the output is opened for writing without being emptied, the new
//     contents go to a file without a name in $TMPDIR (or /tmp; in memory if
//     there is none), and vocode_output_commit copies them over the output,
//     with signals held, and cuts it to their length. So an error, a cancel
//     or a signal before then leaves it as it was, and so does a disk too
//     full for the new contents where the filesystem can reserve the space
//     first. A file the user may not write is refused by that open, as is a
//     new name in such a folder ("fopen %s: %s");
//   - anything else (a device such as /dev/null or /dev/full, a pipe): the
//     output itself, written as the run goes.
// A file the run has to remove after an error (a named temporary file, a new
// file made in place) is registered with vocode_temporary_register, so that a
// front end that ends the program from its error hook or a signal handler
// removes it with vocode_temporary_remove_all; a file without a name needs
// no removing, and after kill -9 nothing of it is left.
//
// What a run knows of its output lives in its record (run/state.h), so runs
// in different threads replace their outputs independently.
#pragma once
#include <sys/types.h>

#include <climits>

#include "wave/wave.h"

// Where the new contents go until the commit.
enum class VocodeOutputRoute {
    direct,    // the output itself, as the run goes (a device, a pipe; or no vocode_output_begin)
    unnamed,   // a file without a name in the output's folder, linked and renamed at the commit
    named,     // a temporary file beside the output, renamed at the commit
    in_place,  // a file without a name elsewhere, copied over the output at the commit
};

// One run's output, from vocode_output_begin to its commit or abandon. As
// declared it holds nothing; the functions below put it back so.
struct VocodeOutputState {
    bool begun = false;
    bool created = false;  // vocode_output_create has run for this run
    VocodeOutputRoute route = VocodeOutputRoute::direct;
    int folder = -1;          // unnamed: the output's folder (O_PATH)
    int file = -1;            // unnamed, named, in_place: the new contents, our own descriptor
    int output = -1;          // in_place: the output, open for writing, never emptied
    int slot = -1;            // the registered file to remove after an error, if any
    mode_t mode = 0;          // unnamed, named: the permission bits the output gets
    bool keep_owner = false;  // a replaced file: give its owner and group back
    uid_t owner = 0;
    gid_t group = 0;
    char path[PATH_MAX] = {};       // the output as the user named it, for messages
    char target[PATH_MAX] = {};     // the file that is replaced: links followed
    char base[NAME_MAX + 1] = {};   // unnamed: the target's name within its folder
    char temporary[PATH_MAX] = {};  // named: the temporary file's path
};

// Called by vocode_state_run before it opens the files: the next creation of
// the output (through vocode_output_create on the same state) is that of a
// run that replaces it.
void vocode_output_begin(VocodeOutputState* state, const char* output_path);
// Creates the output named `output_path` with wave_create's description:
// after vocode_output_begin, as above; otherwise wave_create(output_path).
// Reports what wave_create reports for the path itself; in place, an output
// that cannot be opened for writing as "fopen %s: %s" (the output's path, the
// system's text).
WaveFile* vocode_output_create(VocodeOutputState* state, const char* output_path, const WaveInfo* info);
// After the output has been closed without error: the new contents take the
// output's place. Reports "rename %s: %s" if the file without a name or the
// temporary file cannot take its name, "write %s: %s" if a copy in place
// fails (the output's path, the system's text; the temporary file removed,
// an output written in place left as the failed copy left it: as it was when
// the space could not be had). Ends what vocode_output_begin began; does
// nothing without it.
void vocode_output_commit(VocodeOutputState* state);
// After an error or a cancel: lets the new contents go (and removes a new
// file made in place); a file that was there is left as it was, but for a
// device or a pipe, written as the run went. Ends what vocode_output_begin
// began; does nothing without it.
void vocode_output_abandon(VocodeOutputState* state);

// For tests: whether to behave as on a filesystem that refuses O_TMPFILE,
// so that the named temporary file is used (false at program start; for
// every run of the process).
void vocode_output_test_refuse_tmpfile(bool refuse);
