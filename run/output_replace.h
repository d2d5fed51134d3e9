// How a run's output takes the place of the file that was there: the run
// writes a new file beside it and renames that over it only once the output
// has been closed without error, so that an error, a cancel or a signal leaves
// the old file as it was. Used by vocode_run; vocode_open_files called on its
// own creates the output where it is named, as always.
//
// What is written where:
//   - a regular file, or a name that does not exist yet: a temporary file
//     "<output>.korvel-XXXXXX" in the same folder, renamed over the output by
//     vocode_output_commit; a replaced file keeps its permission bits (and,
//     where the system allows, its owner and group);
//   - a symbolic link: the same for the file it leads to, so the link stays;
//   - anything else (a device such as /dev/null or /dev/full, a link under
//     /proc to a memory or deleted file, whose text names no file), an existing
//     file that the user may not write, or a folder where no new file can be
//     made: the output itself, in place. Then an error or a cancel removes the
//     output if it is a regular file, since it is incomplete.
// Every file the run may have to remove is registered with
// vocode_temporary_register, so that a front end that ends the program from
// its error hook or a signal handler removes it with
// vocode_temporary_remove_all.
#pragma once

// Called by vocode_run before vocode_open_files: the next creation of the
// output (through vocode_output_create_path) is that of a run that replaces it.
void vocode_output_begin(const char* output_path);
// The path at which vocode_open_files creates the output named `output_path`:
// after vocode_output_begin, a new temporary file (or the output itself, in
// place); otherwise `output_path` unchanged. Reports nothing: a path that
// cannot be created is left for the creation to report.
const char* vocode_output_create_path(const char* output_path);
// After vocode_open_files has created the output: an existing regular file
// written in place is from now on removed by an error or a cancel.
void vocode_output_opened();
// After the output has been closed without error: the temporary file takes the
// output's place. Reports "rename %s: %s" (the output's path, the system's
// text) if it cannot, after removing the temporary file. Ends what
// vocode_output_begin began; does nothing without it.
void vocode_output_commit();
// After an error or a cancel: removes the temporary file, or an incomplete
// output written in place that is a regular file; a file that was replaced
// through a temporary file is left as it was. Ends what vocode_output_begin
// began; does nothing without it.
void vocode_output_abandon();
