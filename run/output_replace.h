// How a run's output takes the place of the file that was there: the run
// writes the new contents somewhere the old file does not see them and puts
// them in its place only once the output has been closed without error, so
// that an error, a cancel or a signal leaves the old file as it was. Used by
// vocode_run, which has checked everything that needs only the inputs before
// it creates the output; vocode_open_files called on its own creates the
// output where it is named, as always.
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
#pragma once

#include "wave/wave.h"

// Called by vocode_run before vocode_open_files: the next creation of the
// output (through vocode_output_create) is that of a run that replaces it.
void vocode_output_begin(const char* output_path);
// Creates the output named `output_path` with wave_create's description:
// after vocode_output_begin, as above; otherwise wave_create(output_path).
// Reports what wave_create reports for the path itself; in place, an output
// that cannot be opened for writing as "fopen %s: %s" (the output's path, the
// system's text).
WaveFile* vocode_output_create(const char* output_path, const WaveInfo* info);
// After the output has been closed without error: the new contents take the
// output's place. Reports "rename %s: %s" if the file without a name or the
// temporary file cannot take its name, "write %s: %s" if a copy in place
// fails (the output's path, the system's text; the temporary file removed,
// an output written in place left as the failed copy left it: as it was when
// the space could not be had). Ends what vocode_output_begin began; does
// nothing without it.
void vocode_output_commit();
// After an error or a cancel: lets the new contents go (and removes a new
// file made in place); a file that was there is left as it was, but for a
// device or a pipe, written as the run went. Ends what vocode_output_begin
// began; does nothing without it.
void vocode_output_abandon();

// For tests: whether to behave as on a filesystem that refuses O_TMPFILE,
// so that the named temporary file is used (false at program start).
void vocode_output_test_refuse_tmpfile(bool refuse);
