// SPDX-License-Identifier: MIT
#include "run/convert.h"

#include <sndfile.h>
#include <signal.h>
#include <soxr.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/error.h"
#include "dsp/geometry.h"
#include "run/run.h"
#include "run/temporary.h"
#include "wave/wave.h"

namespace {

// Frames decoded, mixed and resampled at a time, and the most samples of all
// channels that one decoding step holds (a file of many channels reads fewer
// frames a step).
constexpr size_t CONVERT_BLOCK_FRAMES = 16384;
constexpr size_t CONVERT_BLOCK_SAMPLES = 65536;
// The most samples a copy holds: its data size must fit the containers'
// 32-bit sizes at 16 bits a sample, and its length an int32_t.
constexpr int64_t CONVERT_MAX_SAMPLES = 0x7FFFFF00;

// The rates a copy is made from or resampled to. libsndfile reads no file
// below 1 Hz; above the highest, the rate times the longest window in
// milliseconds (500), which the engine derives its window from in 32-bit
// arithmetic, wraps.
constexpr uint32_t CONVERT_MIN_RATE = 1;
uint32_t convert_max_rate() {
    const auto longest_window_ms = static_cast<uint32_t>(vocode_parameter_table[VOCODE_PARAM_WINDOW_MS].maximum);
    return UINT32_MAX / longest_window_ms;
}

// 1.5 * 2^52: a double in -2^51 ... 2^51 plus this has no bits below its units.
constexpr double ROUNDING_SHIFT = 6755399441055744.0;

const char* const role_name[2] = {"modulator", "carrier"};

// libsndfile keeps the reason of a failed open in one place for the whole
// process: opens, and the reading of that reason, go one thread at a time.
std::mutex decoder_opening;

// sf_open for reading; on failure `reason` gets libsndfile's text for it.
SNDFILE* open_decoder(const char* path, SF_INFO* info, char (&reason)[256]) {
    std::lock_guard<std::mutex> hold(decoder_opening);
    SNDFILE* file = sf_open(path, SFM_READ, info);
    if (!file) std::snprintf(reason, sizeof reason, "%s", sf_strerror(nullptr));
    return file;
}

// Thrown by the hook that a probe installs: the layer's message, as reported.
struct Refusal {
    char message[256];
};

[[noreturn]] void refusing_hook(const char* message) {
    Refusal refusal;
    std::snprintf(refusal.message, sizeof refusal.message, "%s", message);
    throw refusal;
}

// Closes a file that an error left open; a second report from the close
// must not escape a destructor (the first error is the one that counts).
struct WaveCloser {
    void operator()(WaveFile* file) const {
        try {
            wave_close(file);
        } catch (...) {
        }
    }
};
using WaveHandle = std::unique_ptr<WaveFile, WaveCloser>;

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
    void operator()(soxr* resampler) const { soxr_delete(resampler); }
};
using SoxrHandle = std::unique_ptr<soxr, SoxrDeleter>;

// A pipe or a device would lose what a probe reads from it.
bool other_than_regular(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && !S_ISREG(st.st_mode);
}

// The layer's verdict: the file opens, is mono (or, for a stereo run's
// carrier, stereo), and its samples are of a width that wave_read decodes (a
// read of no samples checks that).
bool layer_check(const char* path, VocodeInputRole role, bool stereo_ok, VocodeInputProbe* probe) {
    WaveInfo info{};
    WaveHandle file(wave_open(path, &info));
    if (info.channels != 1 && !(stereo_ok && info.channels == 2)) {
        std::snprintf(probe->refusal, sizeof probe->refusal, "%s must be mono (1 channel)\n", role_name[role]);
        return false;
    }
    int16_t none[1];
    wave_read(file.get(), none, 0);
    probe->rate = info.rate;
    probe->length = std::max<int32_t>(info.frames, 0);
    return true;
}

// layer_check with the layer's report caught, the hook before put back.
bool layer_takes(const char* path, VocodeInputRole role, bool stereo_ok, VocodeInputProbe* probe) {
    const ErrorDisplayHook saved = error_display_hook;
    error_display_hook = refusing_hook;
    bool taken = false;
    try {
        taken = layer_check(path, role, stereo_ok, probe);
    } catch (const Refusal& refusal) {
        std::memcpy(probe->refusal, refusal.message, sizeof probe->refusal);
    } catch (...) {
        error_display_hook = saved;
        throw;
    }
    error_display_hook = saved;
    return taken;
}

// Where the decoded samples go, and how the copy is described.
struct CopyPlan {
    WaveInfo info;      // rate, bits, channels (1) and format of the copy
    double full_scale;  // 32768 or 128: the copy's value of 1.0
};

// One input, read as mono samples in [-1, 1) (floats may go beyond), through
// libsndfile or, for a file the layer takes, through the layer.
class Source {
  public:
    Source(const char* path, bool through_layer) : path_(path) {
        if (through_layer) {
            WaveInfo info{};
            wave_.reset(wave_open(path, &info));
            rate_ = info.rate;
            // A stereo carrier that the layer reads, to be resampled (--stereo).
            channels_ = info.channels == 2 ? 2 : 1;
            eight_bit_ = info.bits == 8;
            container_ = info.format;
            layer_scale_ = info.bits == 8 ? 128.0 : 32768.0;
            length_ = std::max<int32_t>(info.frames, 0);
            return;
        }
        SF_INFO info{};
        char reason[256];
        sndfile_.reset(open_decoder(path, &info, reason));
        if (!sndfile_) error_report("convert %s: %s", path, reason);
        rate_ = static_cast<uint32_t>(info.samplerate);
        channels_ = info.channels;
        length_ = info.frames == SF_COUNT_MAX ? -1 : info.frames;
        const int sub = info.format & SF_FORMAT_SUBMASK;
        eight_bit_ = sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8;
        switch (info.format & SF_FORMAT_TYPEMASK) {
            case SF_FORMAT_WAV:
            case SF_FORMAT_WAVEX:
                container_ = SOUND_FORMAT_RIFF_WAVE;
                break;
            case SF_FORMAT_AIFF:
                container_ = SOUND_FORMAT_AIFF;
                break;
            default:
                container_ = -1;
        }
        if (channels_ < 1 || rate_ == 0) error_report("convert %s: %s", path, "no channels or no sample rate");
    }

    uint32_t rate() const { return rate_; }
    bool eight_bit() const { return eight_bit_; }
    int container() const { return container_; }
    // Frames, as the header gives them; -1 when it does not.
    int64_t frames() const { return length_; }

    // Up to `count` frames mixed to mono into `mono`; 0 at the end.
    size_t read(double* mono, size_t count) {
        if (wave_) {
            samples_.resize(count * static_cast<size_t>(channels_));
            uint32_t got = wave_read(wave_.get(), samples_.data(), static_cast<uint32_t>(samples_.size()));
            if (channels_ == 2) {
                got /= 2;
                for (uint32_t i = 0; i < got; i++)
                    mono[i] = (samples_[2 * i] / layer_scale_ + samples_[2 * i + 1] / layer_scale_) * 0.5;
                return got;
            }
            for (uint32_t i = 0; i < got; i++) mono[i] = samples_[i] / layer_scale_;
            return got;
        }
        count = std::min(count, std::max<size_t>(1, CONVERT_BLOCK_SAMPLES / static_cast<size_t>(channels_)));
        frames_.resize(count * static_cast<size_t>(channels_));
        sf_count_t got = sf_readf_double(sndfile_.get(), frames_.data(), static_cast<sf_count_t>(count));
        if (sf_error(sndfile_.get()) != SF_ERR_NO_ERROR)
            error_report("convert %s: %s", path_, sf_strerror(sndfile_.get()));
        // Summed in double, the mean of channels that hold the same value is
        // that value exactly.
        // Two channels, the common case, halve without a division.
        const double* frame = frames_.data();
        if (channels_ == 1) {
            std::copy_n(frame, got, mono);
        } else if (channels_ == 2) {
            for (sf_count_t f = 0; f < got; f++) mono[f] = (frame[2 * f] + frame[2 * f + 1]) * 0.5;
        } else {
            for (sf_count_t f = 0; f < got; f++, frame += channels_) {
                double sum = 0.0;
                for (int c = 0; c < channels_; c++) sum += frame[c];
                mono[f] = sum / channels_;
            }
        }
        return static_cast<size_t>(got);
    }

  private:
    const char* path_;
    WaveHandle wave_;
    SndfileHandle sndfile_;
    uint32_t rate_ = 0;
    int channels_ = 1;
    bool eight_bit_ = false;
    int container_ = -1;
    double layer_scale_ = 32768.0;
    int64_t length_ = -1;
    std::vector<int16_t> samples_;
    std::vector<double> frames_;
};

// The folder that copies are made in: $TMPDIR, or /tmp.
const char* copy_folder() {
    const char* folder = std::getenv("TMPDIR");
    return folder && folder[0] != '\0' ? folder : "/tmp";
}

// The system's reason at the end of a report ("...: No space left on
// device\n"), without the line break.
void reason_of(const char* message, char (&reason)[256]) {
    const char* colon = nullptr;
    for (const char* at = std::strstr(message, ": "); at; at = std::strstr(at + 1, ": ")) colon = at;
    std::snprintf(reason, sizeof reason, "%s", colon ? colon + 2 : message);
    size_t length = std::strlen(reason);
    if (length > 0 && reason[length - 1] == '\n') reason[length - 1] = '\0';
}

// Runs one step of writing a copy (creating, writing or closing it). A report
// from the layer, whose messages name the file by its descriptor or not at
// all, becomes one that names the input and the folder being written, so
// that a full $TMPDIR does not read like a full output disk.
template <typename Step>
void writing_copy(const char* source_path, Step step) {
    const ErrorDisplayHook saved = error_display_hook;
    error_display_hook = refusing_hook;
    try {
        step();
    } catch (const Refusal& refusal) {
        error_display_hook = saved;
        char reason[256];
        reason_of(refusal.message, reason);
        error_report("convert %s: cannot write the copy in %s: %s", source_path, copy_folder(), reason);
    } catch (...) {
        error_display_hook = saved;
        throw;
    }
    error_display_hook = saved;
}

// Rounds to the copy's width and writes, up to the samples the copy needs;
// counts what was written.
class Sink {
  public:
    Sink(const char* source_path, WaveFile* file, const CopyPlan& plan, int64_t needed)
        : source_path_(source_path), file_(file), full_scale_(plan.full_scale), needed_(needed) {}

    // Writes as many of the `count` samples as the copy still needs; false
    // once it holds all it needs.
    bool write(const double* mono, size_t count) {
        count = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(count), needed_ - written_));
        written_ += static_cast<int64_t>(count);
        if (written_ > CONVERT_MAX_SAMPLES)
            error_report("convert %s: more than %lld samples", source_path_,
                         static_cast<long long>(CONVERT_MAX_SAMPLES));
        const double high = full_scale_ - 1.0;
        samples_.resize(count);
        for (size_t i = 0; i < count; i++) {
            // Clipped first, then rounded to nearest, ties to even: adding and
            // taking away 1.5 * 2^52 leaves a double of this size no fraction
            // (as nearbyint would, without its library call).
            double v = mono[i] * full_scale_;
            if (!(v >= -full_scale_)) v = -full_scale_;  // also NaN
            if (v > high) v = high;
            v = (v + ROUNDING_SHIFT) - ROUNDING_SHIFT;
            samples_[i] = static_cast<int16_t>(v);
        }
        writing_copy(source_path_, [&] { wave_write(file_, samples_.data(), static_cast<uint32_t>(count)); });
        return written_ < needed_;
    }

    int64_t written() const { return written_; }

  private:
    const char* source_path_;
    WaveFile* file_;
    double full_scale_;
    int64_t needed_;
    int64_t written_ = 0;
    std::vector<int16_t> samples_;
};

void copy_plain(Source& source, Sink& sink) {
    std::vector<double> block(CONVERT_BLOCK_FRAMES);
    for (;;) {
        size_t got = source.read(block.data(), block.size());
        if (got == 0 || !sink.write(block.data(), got)) return;
    }
}

// The resampler gives each output sample once the input it depends on has
// come in, so a copy that stops early holds the samples of a whole one.
void copy_resampled(const char* path, Source& source, Sink& sink, uint32_t to_rate) {
    soxr_error_t failure = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    // One thread: the same samples on every run.
    soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    SoxrHandle resampler(soxr_create(source.rate(), to_rate, 1, &failure, &io, &quality, &runtime));
    if (failure) error_report("convert %s: %s", path, failure);

    // Fewer input frames a step when each makes many output frames, and room
    // for every output of a whole step, so that each call takes all of it.
    const double ratio = static_cast<double>(to_rate) / source.rate();
    const size_t step =
        std::clamp<size_t>(static_cast<size_t>(CONVERT_BLOCK_FRAMES / std::ceil(ratio)), 1, CONVERT_BLOCK_FRAMES);
    std::vector<double> in(step);
    std::vector<double> out(static_cast<size_t>(std::ceil(static_cast<double>(step) * ratio)) * 2 + 1024);
    size_t made = 0;
    for (;;) {
        size_t got = source.read(in.data(), in.size());
        if (got == 0) break;
        for (size_t offset = 0; offset < got;) {
            size_t taken = 0;
            failure =
                soxr_process(resampler.get(), in.data() + offset, got - offset, &taken, out.data(), out.size(), &made);
            if (failure) error_report("convert %s: %s", path, failure);
            if (taken == 0 && made == 0) error_report("convert %s: %s", path, "the resampler takes no more input");
            if (!sink.write(out.data(), made)) return;
            offset += taken;
        }
    }
    // No more input (a null one): what the resampler still holds.
    do {
        failure = soxr_process(resampler.get(), nullptr, 0, nullptr, out.data(), out.size(), &made);
        if (failure) error_report("convert %s: %s", path, failure);
        if (!sink.write(out.data(), made)) return;
    } while (made != 0);
}

// Creates the copy, registered or without a name. Where /proc shows the
// process's descriptors, the copy is a file that has no name from the start
// (O_TMPFILE) or, on a filesystem without such files, one made by mkostemp
// and removed at once: it is written and read through its descriptor's
// name, /proc/self/fd/N, and goes with the descriptor however the program
// ends (kill -9 included). Without /proc it keeps its name and is registered.
// Signals are held meanwhile, so that a handler never misses a named file
// that exists.
void create_copy(const char* source_path, VocodeConversion* conversion, VocodeInputRole role) {
    const char* folder = copy_folder();
    char named[PATH_MAX];
    int length = std::snprintf(named, PATH_MAX, "%s/korvel-convert-XXXXXX", folder);
    if (length < 0 || length >= PATH_MAX) error_report("convert %s: %s", source_path, "temporary folder path too long");
    const bool by_descriptor = access("/proc/self/fd", X_OK) == 0;

    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    int fd = by_descriptor ? open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600) : -1;
    bool has_name = false;
    if (fd < 0) {
        fd = mkostemp(named, O_CLOEXEC);
        has_name = fd >= 0;
        if (has_name && by_descriptor) {
            unlink(named);
            has_name = false;
        }
    }
    const int error_number = errno;
    if (has_name) conversion->copy_slot[role] = vocode_temporary_register(named);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0)
        error_report("convert %s: cannot create a copy in %s: %s", source_path, folder, std::strerror(error_number));

    conversion->copy_fd[role] = fd;
    conversion->copy_named[role] = has_name;
    if (has_name)
        std::memcpy(conversion->copy_path[role], named, static_cast<size_t>(length) + 1);
    else
        std::snprintf(conversion->copy_path[role], PATH_MAX, "/proc/self/fd/%d", fd);
}

// Refuses a rate that no copy is made from or at, naming the file that has it.
void check_rate(const char* path, uint32_t rate) {
    if (rate < CONVERT_MIN_RATE || rate > convert_max_rate())
        error_report("convert %s: sample rate %u Hz out of range (%u to %u Hz)", path, rate, CONVERT_MIN_RATE,
                     convert_max_rate());
}

// Decodes `path` into a new copy described by the role's rule, of at most
// `needed` samples (the first ones); *written, if given, gets how many it holds.
const char* make_copy(const char* path, bool through_layer, VocodeInputRole role, uint32_t modulator_rate,
                      int64_t needed, VocodeConversion* conversion, int64_t* written) {
    Source source(path, through_layer);
    CopyPlan plan{};
    const bool resample = role == VOCODE_INPUT_CARRIER && modulator_rate != 0 && source.rate() != modulator_rate;
    const bool known_container = source.container() >= 0;
    const bool eight_bit = source.eight_bit() && !resample && (role == VOCODE_INPUT_CARRIER || known_container);
    plan.info.rate = resample ? modulator_rate : source.rate();
    plan.info.bits = eight_bit ? 8 : 16;
    plan.info.channels = 1;
    plan.info.format = role == VOCODE_INPUT_MODULATOR && known_container ? source.container() : SOUND_FORMAT_RIFF_WAVE;
    plan.full_scale = eight_bit ? 128.0 : 32768.0;

    // The copy's length as the header gives it, before any of it is written.
    if (source.frames() >= 0) {
        double length = static_cast<double>(source.frames());
        if (resample) length = std::ceil(length * plan.info.rate / source.rate());
        if (std::min(length, static_cast<double>(needed)) > static_cast<double>(CONVERT_MAX_SAMPLES))
            error_report("convert %s: more than %lld samples", path, static_cast<long long>(CONVERT_MAX_SAMPLES));
    }

    create_copy(path, conversion, role);
    WaveHandle copy;
    writing_copy(path, [&] { copy.reset(wave_create(conversion->copy_path[role], &plan.info)); });
    Sink sink(path, copy.get(), plan, needed);
    if (resample)
        copy_resampled(path, source, sink, modulator_rate);
    else
        copy_plain(source, sink);
    writing_copy(path, [&] { wave_close(copy.release()); });
    if (written) *written = sink.written();
    return conversion->copy_path[role];
}

void drop_line_break(char* text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

bool starts_with(const char* text, const char* start) { return std::strncmp(text, start, std::strlen(start)) == 0; }

bool ends_with(const char* text, const char* end) {
    size_t length = std::strlen(text), end_length = std::strlen(end);
    return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

// A file that nothing reads: the layer's own message, except where it says
// only that the layer knows no such format. libsndfile was asked too then,
// and its reason is the one that tells what is wrong with the file.
[[noreturn]] void report_refusal(VocodeInputProbe& probe, const char* path) {
    drop_line_break(probe.refusal);
    if (starts_with(probe.refusal, "wave_open ") && ends_with(probe.refusal, ": unknown format") &&
        probe.decoder_refusal[0] != '\0')
        error_report("convert %s: %s", path, probe.decoder_refusal);
    error_report("%s", probe.refusal);
}

// The carrier samples that a run with a modulator of `length` samples reads
// at most, in the window loop of run/vocode.cpp: a first window of n, then
// n - v for each further window, one for every n - v modulator samples (or
// part of them) after the first n. A copy of at least this many of the
// carrier's first samples makes the same output as the whole carrier, which
// is looped only when it is shorter. INT64_MAX when the window is unknown.
int64_t carrier_samples_needed(int64_t length, const WindowGeometry& window) {
    const int64_t n = window.window_length, v = window.window_overlap;
    if (length < 0 || n < 2 || v >= n) return INT64_MAX;
    if (length <= n) return n;
    const int64_t step = n - v;
    return n + (length - n + step - 1) / step * step;
}

}  // namespace

void vocode_input_probe(const char* path, VocodeInputRole role, VocodeInputProbe* probe, bool stereo_ok) {
    probe->kind = VocodeInputKind::taken;
    probe->rate = 0;
    probe->length = -1;
    probe->refusal[0] = '\0';
    probe->decoder_refusal[0] = '\0';
    if (other_than_regular(path) || layer_takes(path, role, stereo_ok, probe)) return;
    SF_INFO info{};
    SNDFILE* file = open_decoder(path, &info, probe->decoder_refusal);
    if (!file) {
        probe->kind = VocodeInputKind::unreadable;
        return;
    }
    probe->kind = VocodeInputKind::convertible;
    probe->rate = static_cast<uint32_t>(info.samplerate);
    probe->length = info.frames == SF_COUNT_MAX ? -1 : info.frames;
    sf_close(file);
}

void vocode_convert_inputs(const VocodeJob* job, VocodeConversion* conversion) {
    conversion->modulator_path = job->modulator_path;
    conversion->carrier_path = job->carrier_path;
    if (!job->params.convert) return;

    const char* paths[2] = {job->modulator_path, job->carrier_path};
    VocodeInputProbe probes[2] = {};
    // The carrier first, as the run opens them.
    for (int role : {VOCODE_INPUT_CARRIER, VOCODE_INPUT_MODULATOR}) {
        if (!paths[role]) continue;
        vocode_input_probe(paths[role], static_cast<VocodeInputRole>(role), &probes[role],
                           role == VOCODE_INPUT_CARRIER && job->params.stereo != 0);
        if (probes[role].kind == VocodeInputKind::unreadable) report_refusal(probes[role], paths[role]);
    }

    const uint32_t modulator_rate = probes[VOCODE_INPUT_MODULATOR].rate;
    bool copy[2];
    copy[VOCODE_INPUT_MODULATOR] = probes[VOCODE_INPUT_MODULATOR].kind == VocodeInputKind::convertible;
    const bool resample = paths[VOCODE_INPUT_CARRIER] && probes[VOCODE_INPUT_CARRIER].rate != 0 &&
                          modulator_rate != 0 && probes[VOCODE_INPUT_CARRIER].rate != modulator_rate;
    copy[VOCODE_INPUT_CARRIER] =
        paths[VOCODE_INPUT_CARRIER] && (probes[VOCODE_INPUT_CARRIER].kind == VocodeInputKind::convertible || resample);
    // The run compares the output with the files it opens, which for a copy
    // is not the user's file; creating the output would empty that file.
    for (int role : {VOCODE_INPUT_MODULATOR, VOCODE_INPUT_CARRIER}) {
        if (copy[role] && vocode_same_file(job->output_path, paths[role]))
            error_report("wave_create %s: output is the same file as the %s", job->output_path, role_name[role]);
    }
    // Every rate that a copy is made from or at, the carrier's first.
    if (copy[VOCODE_INPUT_CARRIER]) check_rate(paths[VOCODE_INPUT_CARRIER], probes[VOCODE_INPUT_CARRIER].rate);
    if (copy[VOCODE_INPUT_MODULATOR] || resample) check_rate(paths[VOCODE_INPUT_MODULATOR], modulator_rate);

    try {
        int64_t modulator_length = probes[VOCODE_INPUT_MODULATOR].length;
        if (copy[VOCODE_INPUT_MODULATOR])
            conversion->modulator_path = make_copy(paths[VOCODE_INPUT_MODULATOR], false, VOCODE_INPUT_MODULATOR, 0,
                                                   INT64_MAX, conversion, &modulator_length);
        if (copy[VOCODE_INPUT_CARRIER]) {
            // The window that the run derives from the modulator's rate.
            const WindowGeometry window =
                job->geometry         ? *job->geometry
                : modulator_rate == 0 ? WindowGeometry{}
                                      : vocode_window_geometry(modulator_rate, job->params.window_ms,
                                                               job->params.overlap_percent, job->params.band_count);
            conversion->carrier_path =
                make_copy(paths[VOCODE_INPUT_CARRIER], probes[VOCODE_INPUT_CARRIER].kind == VocodeInputKind::taken,
                          VOCODE_INPUT_CARRIER, modulator_rate, carrier_samples_needed(modulator_length, window),
                          conversion, nullptr);
        }
    } catch (...) {
        vocode_convert_remove(conversion);
        throw;
    }
}

const char* vocode_convert_copy(const char* path, VocodeConversion* conversion) {
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe, true);
    if (probe.kind == VocodeInputKind::taken) return path;
    if (probe.kind == VocodeInputKind::unreadable) report_refusal(probe, path);
    check_rate(path, probe.rate);
    try {
        return make_copy(path, false, VOCODE_INPUT_MODULATOR, 0, INT64_MAX, conversion, nullptr);
    } catch (...) {
        vocode_convert_remove(conversion);
        throw;
    }
}

void vocode_convert_remove(VocodeConversion* conversion) {
    for (int role = 0; role < 2; role++) {
        if (conversion->copy_slot[role] >= 0)
            vocode_temporary_remove(conversion->copy_slot[role]);
        else if (conversion->copy_named[role])
            unlink(conversion->copy_path[role]);
        if (conversion->copy_fd[role] >= 0) close(conversion->copy_fd[role]);
        conversion->copy_slot[role] = -1;
        conversion->copy_fd[role] = -1;
        conversion->copy_named[role] = false;
        conversion->copy_path[role][0] = '\0';
    }
}

bool vocode_convert_would_read(const char* modulator_path, const char* carrier_path, const char* message) {
    // The message may live in the buffer that the probes' reports overwrite.
    // Compared without its "\n", which a requester's text has dropped.
    char reported[256];
    std::snprintf(reported, sizeof reported, "%s", message);
    drop_line_break(reported);
    const char* paths[2] = {modulator_path, carrier_path};
    for (int role : {VOCODE_INPUT_CARRIER, VOCODE_INPUT_MODULATOR}) {
        if (!paths[role]) continue;
        VocodeInputProbe probe;
        vocode_input_probe(paths[role], static_cast<VocodeInputRole>(role), &probe);
        drop_line_break(probe.refusal);
        if (probe.kind == VocodeInputKind::convertible && std::strcmp(probe.refusal, reported) == 0) return true;
    }
    return false;
}

bool vocode_convert_rates_differ(const char* modulator_path, const char* carrier_path, uint32_t* modulator_rate,
                                 uint32_t* carrier_rate) {
    if (!modulator_path || !carrier_path) return false;
    VocodeInputProbe modulator, carrier;
    vocode_input_probe(modulator_path, VOCODE_INPUT_MODULATOR, &modulator);
    vocode_input_probe(carrier_path, VOCODE_INPUT_CARRIER, &carrier);
    if (modulator.kind != VocodeInputKind::taken || carrier.kind != VocodeInputKind::taken) return false;
    if (modulator.rate == 0 || carrier.rate == 0 || modulator.rate == carrier.rate) return false;
    *modulator_rate = modulator.rate;
    *carrier_rate = carrier.rate;
    return true;
}

// The path is kept for the messages of later reads.
struct VocodeSoundReader {
    VocodeSoundReader(const char* file, bool through_layer) : path(file), source(path.c_str(), through_layer) {}
    std::string path;
    Source source;
};

VocodeSoundReader* vocode_sound_reader_open(const char* path, uint32_t* rate, uint64_t* frames) {
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe);
    if (probe.kind == VocodeInputKind::unreadable) return nullptr;
    auto* reader = new VocodeSoundReader(path, probe.kind == VocodeInputKind::taken);
    *rate = reader->source.rate();
    // 0 when the header does not say.
    *frames = reader->source.frames() > 0 ? static_cast<uint64_t>(reader->source.frames()) : 0;
    return reader;
}

size_t vocode_sound_reader_read(VocodeSoundReader* reader, double* mono, size_t count) {
    return reader->source.read(mono, count);
}

void vocode_sound_reader_close(VocodeSoundReader* reader) { delete reader; }

std::vector<std::string> vocode_convert_extensions() {
    std::vector<std::string> extensions = {"wav", "aif", "aiff", "aifc"};
    auto add = [&extensions](const std::string& extension) {
        if (!extension.empty() && std::find(extensions.begin(), extensions.end(), extension) == extensions.end())
            extensions.push_back(extension);
    };
    bool decodes[3] = {};  // Opus, MPEG Layer II, Layer III
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof count);
    for (int i = 0; i < count; i++) {
        SF_FORMAT_INFO subtype{};
        subtype.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &subtype, sizeof subtype) != 0) continue;
        if (subtype.format == SF_FORMAT_OPUS) decodes[0] = true;
        if (subtype.format == SF_FORMAT_MPEG_LAYER_II) decodes[1] = true;
        if (subtype.format == SF_FORMAT_MPEG_LAYER_III) decodes[2] = true;
    }
    count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; i++) {
        SF_FORMAT_INFO major{};
        major.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof major) != 0 || !major.extension) continue;
        const int container = major.format & SF_FORMAT_TYPEMASK;
        if (container == SF_FORMAT_RAW) continue;
        std::string extension = major.extension;
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        add(extension);
        if (container == SF_FORMAT_OGG) {
            add("ogg");
            if (decodes[0]) add("opus");
        }
        if (container == SF_FORMAT_MPEG) {
            if (decodes[2]) add("mp3");
            if (decodes[1]) add("mp2");
        }
    }
    return extensions;
}
