// SPDX-License-Identifier: MIT
// Inputs that the sound-file layer does not take, made into files it does.
//
// A run with params.convert set decodes, before it opens its files, every
// input that the layer refuses (another container, width, sample format or
// channel count) with libsndfile, mixes its channels to mono (their mean) and
// rounds it to 16-bit samples (float full scale 32768, to nearest, ties to
// even, clipped; no dither, so runs repeat to the byte). A carrier whose rate
// differs from the modulator's is resampled to the modulator's rate with
// libsoxr (very high quality), also when the layer takes it. The result goes
// block by block into a decoded copy in $TMPDIR (or /tmp), which the run opens
// in place of the input:
//   - a modulator in a WAVE or AIFF container becomes a copy in the same
//     container, of 8-bit samples if it holds 8-bit samples and 16-bit ones
//     otherwise; a modulator in any other container becomes a 16-bit WAVE copy
//     (the output takes the copy's rate, container and width);
//   - a carrier becomes a WAVE copy, 8-bit only if it holds 8-bit samples and
//     is not resampled. It holds only the carrier's first samples that the
//     run reads (the whole modulator's worth; the carrier is looped only when
//     it is shorter), so the output is the one a whole copy would give.
//     A --stereo run takes a stereo carrier that the layer reads as it is,
//     unless it is resampled: a copy is always mono, its channels mixed.
// An input that the layer takes and a carrier at the modulator's rate are
// opened as they are, and so is anything that is not a regular file (a pipe,
// a device): it is never read twice. A file that neither the layer nor
// libsndfile reads gets the layer's own message, or libsndfile's reason where
// the layer's says only that it knows no such format.
//
// A copy has no name where /proc shows the process's descriptors: it is made
// unnamed (O_TMPFILE), or removed as soon as mkostemp has made it, and the
// run opens it as /proc/self/fd/N; it goes with its descriptor, however the
// program ends. Otherwise it is named, registered with
// vocode_temporary_register as it is created (signals held meanwhile), and
// removed by vocode_convert_remove, by the program's exit, or by a signal
// handler's vocode_temporary_remove_all.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct VocodeJob;

// The role of an input, for the messages that name it.
enum VocodeInputRole { VOCODE_INPUT_MODULATOR, VOCODE_INPUT_CARRIER };

enum class VocodeInputKind {
    taken,        // the layer reads it as a vocoding input (a mono file of 8- or 16-bit samples)
    convertible,  // the layer refuses it; libsndfile reads it
    unreadable,   // neither reads it
};

// What a look at an input found. `rate` is the file's rate (0 when
// unreadable); `length` its frames as its header gives them (-1 when unknown:
// unreadable, not a regular file, or libsndfile cannot tell); `refusal` is
// the layer's message, "\n" included, when it is not taken, and empty
// otherwise; `decoder_refusal` libsndfile's text when it is unreadable.
struct VocodeInputProbe {
    VocodeInputKind kind;
    uint32_t rate;
    int64_t length;
    char refusal[256];
    char decoder_refusal[256];
};

// Looks at the file as a run opening it would, without reporting anything.
// A path that names something other than a regular file is `taken` (with
// rate 0, length -1) without being read. With `stereo_ok` (a --stereo run's
// carrier, a file to listen to), a file of two channels that the layer reads
// is taken too.
void vocode_input_probe(const char* path, VocodeInputRole role, VocodeInputProbe* probe, bool stereo_ok = false);

// The files a run opens: the job's, or decoded copies. A copy's path is
// "/proc/self/fd/N" (valid while its descriptor is held) or, without /proc,
// its name in the folder.
struct VocodeConversion {
    const char* modulator_path = nullptr;
    const char* carrier_path = nullptr;
    char copy_path[2][PATH_MAX] = {};  // by VocodeInputRole; empty when there is no copy
    int copy_fd[2] = {-1, -1};         // their descriptors, held until vocode_convert_remove
    bool copy_named[2] = {};           // whether a copy has a name in the folder (no /proc)
    int copy_slot[2] = {-1, -1};       // the named ones' slots in the temporary-file registry
};

// Fills `conversion` for the job: without job->params.convert, the job's own
// paths; with it, as above. Reports, before decoding anything, an unreadable
// input as above (carrier first, as the run opens them), an output that is
// the same file as an input to be decoded with the run's own message for it,
// and a rate that a copy would be made from or at outside 1 Hz ... the highest
// rate whose longest window the engine computes in 32 bits (UINT32_MAX / 500)
// as "convert %s: sample rate %u Hz out of range (1 to %u Hz)", naming the
// file of that rate; then, before writing, a copy longer than the containers
// hold by its header's length (and during it, by what is decoded) as
// "convert %s: more than %lld samples"; a decoding or resampling failure as
// "convert %s: %s" (the input's path, libsndfile's or libsoxr's text); a copy
// that cannot be made or written as "convert %s: cannot create a copy in %s:
// %s" or "convert %s: cannot write the copy in %s: %s" (the input, the
// folder, the system's reason). A copy already made is removed before a
// report.
void vocode_convert_inputs(const VocodeJob* job, VocodeConversion* conversion);
// One file for listening: the path itself when the layer takes it, mono or
// stereo (or when it is not a regular file), else a decoded copy made as for
// a modulator, at the file's own rate, held in
// conversion->copy_path[VOCODE_INPUT_MODULATOR].
// Reports an unreadable file, a rate out of range and conversion failures as
// vocode_convert_inputs does.
const char* vocode_convert_copy(const char* path, VocodeConversion* conversion);
// Removes the copies and closes their descriptors (once the run has opened
// them, or after an error); any number of times.
void vocode_convert_remove(VocodeConversion* conversion);

// Advice for a run without conversion. Whether `message`, reported by a run
// of these inputs (carrier_path null for a built-in carrier), is the layer's
// refusal of an input that conversion would read (the message's "\n" may be
// left out). Reports nothing; may be
// called from an error hook.
bool vocode_convert_would_read(const char* modulator_path, const char* carrier_path, const char* message);
// True, with both rates, when the layer takes both inputs and the carrier's
// rate is not the modulator's.
bool vocode_convert_rates_differ(const char* modulator_path, const char* carrier_path, uint32_t* modulator_rate,
                                 uint32_t* carrier_rate);

// A file read for a look at it (the window's overviews): a regular file that
// the layer or libsndfile reads, as mono samples in -1 ... 1 (channels mixed to
// their mean, as for a decoded copy; not resampled, not rounded), a block at a
// time, so that a file of any length takes the memory of one block.
struct VocodeSoundReader;
// Opens the file; null, reporting nothing, when it is not a regular file or
// neither the layer nor libsndfile reads it. *rate receives its rate and
// *frames the frames its header announces (0 when it does not say). A file
// that changes under the look may still be reported as the run would.
VocodeSoundReader* vocode_sound_reader_open(const char* path, uint32_t* rate, uint64_t* frames);
// Up to `count` frames into `mono`; 0 at the end. A read that fails is
// reported ("convert %s: %s", or the layer's message).
size_t vocode_sound_reader_read(VocodeSoundReader* reader, double* mono, size_t count);
// Closes the file and frees the reader; null is ignored.
void vocode_sound_reader_close(VocodeSoundReader* reader);

// The file name extensions of the inputs that a run with params.convert reads,
// for a file requester: lower case, without the dot, each once. First the
// sound-file layer's own (wav, aif, aiff, aifc), then every container that the
// libsndfile in use reads, in its order, as it names them ("flac", "caf",
// "oga", ...), with "ogg" beside "oga", "opus" when it decodes Opus and "mp3"
// (and "mp2") when it decodes MPEG audio. Header-less raw audio is left out:
// nothing in such a file says how to read it.
std::vector<std::string> vocode_convert_extensions();
