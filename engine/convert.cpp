#include "engine/convert.h"

#include <sndfile.h>
#include <signal.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/run.h"
#include "engine/temporary.h"
#include "wave/error.h"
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

// 1.5 * 2^52: a double in -2^51 ... 2^51 plus this has no bits below its units.
constexpr double ROUNDING_SHIFT = 6755399441055744.0;

const char* const role_name[2] = {"modulator", "carrier"};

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

// The layer's verdict: the file opens, is mono, and its samples are of a
// width that wave_read decodes (a read of no samples checks that).
bool layer_check(const char* path, VocodeInputRole role, VocodeInputProbe* probe) {
    WaveInfo info{};
    WaveHandle file(wave_open(path, &info));
    if (info.channels != 1) {
        std::snprintf(probe->refusal, sizeof probe->refusal, "%s must be mono (1 channel)\n", role_name[role]);
        return false;
    }
    int16_t none[1];
    wave_read(file.get(), none, 0);
    probe->rate = info.rate;
    return true;
}

// layer_check with the layer's report caught, the hook before put back.
bool layer_takes(const char* path, VocodeInputRole role, VocodeInputProbe* probe) {
    const ErrorDisplayHook saved = error_display_hook;
    error_display_hook = refusing_hook;
    bool taken = false;
    try {
        taken = layer_check(path, role, probe);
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
            channels_ = 1;
            eight_bit_ = info.bits == 8;
            container_ = info.format;
            layer_scale_ = info.bits == 8 ? 128.0 : 32768.0;
            return;
        }
        SF_INFO info{};
        sndfile_.reset(sf_open(path, SFM_READ, &info));
        if (!sndfile_) error_report("convert %s: %s", path, sf_strerror(nullptr));
        rate_ = static_cast<uint32_t>(info.samplerate);
        channels_ = info.channels;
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

    // Up to `count` frames mixed to mono into `mono`; 0 at the end.
    size_t read(double* mono, size_t count) {
        if (wave_) {
            samples_.resize(count);
            uint32_t got = wave_read(wave_.get(), samples_.data(), static_cast<uint32_t>(count));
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
    std::vector<int16_t> samples_;
    std::vector<double> frames_;
};

// Rounds to the copy's width and writes; counts what was written.
class Sink {
public:
    Sink(const char* source_path, WaveFile* file, const CopyPlan& plan)
        : source_path_(source_path), file_(file), full_scale_(plan.full_scale) {}

    void write(const double* mono, size_t count) {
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
        wave_write(file_, samples_.data(), static_cast<uint32_t>(count));
    }

private:
    const char* source_path_;
    WaveFile* file_;
    double full_scale_;
    int64_t written_ = 0;
    std::vector<int16_t> samples_;
};

void copy_plain(Source& source, Sink& sink) {
    std::vector<double> block(CONVERT_BLOCK_FRAMES);
    for (;;) {
        size_t got = source.read(block.data(), block.size());
        if (got == 0) return;
        sink.write(block.data(), got);
    }
}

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
    const size_t step = std::clamp<size_t>(static_cast<size_t>(CONVERT_BLOCK_FRAMES / std::ceil(ratio)), 1,
                                           CONVERT_BLOCK_FRAMES);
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
            sink.write(out.data(), made);
            offset += taken;
        }
    }
    // No more input (a null one): what the resampler still holds.
    do {
        failure = soxr_process(resampler.get(), nullptr, 0, nullptr, out.data(), out.size(), &made);
        if (failure) error_report("convert %s: %s", path, failure);
        sink.write(out.data(), made);
    } while (made != 0);
}

// mkstemp in $TMPDIR or /tmp, registered at once.
void create_copy(const char* source_path, VocodeConversion* conversion, VocodeInputRole role) {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || folder[0] == '\0') folder = "/tmp";
    char* path = conversion->copy_path[role];
    int length = std::snprintf(path, PATH_MAX, "%s/korvel-convert-XXXXXX", folder);
    if (length < 0 || length >= PATH_MAX) {
        path[0] = '\0';
        error_report("convert %s: %s", source_path, "temporary folder path too long");
    }
    // Signals are held from the creation to the registration, so that a
    // handler never misses a copy that exists.
    sigset_t all, saved;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &saved);
    int fd = mkstemp(path);
    int error_number = errno;
    if (fd >= 0) {
        close(fd);
        conversion->copy_slot[role] = vocode_temporary_register(path);
    }
    sigprocmask(SIG_SETMASK, &saved, nullptr);
    if (fd < 0) {
        path[0] = '\0';
        error_report("convert %s: %s", source_path, std::strerror(error_number));
    }
    // A program that ends from its error hook removes what is still registered.
    static bool removal_at_exit = false;
    if (!removal_at_exit) {
        std::atexit(vocode_temporary_remove_all);
        removal_at_exit = true;
    }
}

// Decodes `path` into a new copy described by the role's rule.
const char* make_copy(const char* path, bool through_layer, VocodeInputRole role, uint32_t modulator_rate,
                      VocodeConversion* conversion) {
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

    create_copy(path, conversion, role);
    WaveHandle copy(wave_create(conversion->copy_path[role], &plan.info));
    Sink sink(path, copy.get(), plan);
    if (resample)
        copy_resampled(path, source, sink, modulator_rate);
    else
        copy_plain(source, sink);
    wave_close(copy.release());
    return conversion->copy_path[role];
}

void drop_line_break(char* text) {
    size_t length = std::strlen(text);
    if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';
}

// The layer's own message for a file that nothing reads.
[[noreturn]] void report_refusal(VocodeInputProbe& probe) {
    drop_line_break(probe.refusal);
    error_report("%s", probe.refusal);
}

}  // namespace

void vocode_input_probe(const char* path, VocodeInputRole role, VocodeInputProbe* probe) {
    probe->kind = VocodeInputKind::taken;
    probe->rate = 0;
    probe->refusal[0] = '\0';
    if (other_than_regular(path) || layer_takes(path, role, probe)) return;
    SF_INFO info{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (!file) {
        probe->kind = VocodeInputKind::unreadable;
        return;
    }
    probe->kind = VocodeInputKind::convertible;
    probe->rate = static_cast<uint32_t>(info.samplerate);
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
        vocode_input_probe(paths[role], static_cast<VocodeInputRole>(role), &probes[role]);
        if (probes[role].kind == VocodeInputKind::unreadable) report_refusal(probes[role]);
    }

    const uint32_t modulator_rate = probes[VOCODE_INPUT_MODULATOR].rate;
    bool copy[2];
    copy[VOCODE_INPUT_MODULATOR] = probes[VOCODE_INPUT_MODULATOR].kind == VocodeInputKind::convertible;
    copy[VOCODE_INPUT_CARRIER] =
        paths[VOCODE_INPUT_CARRIER] && (probes[VOCODE_INPUT_CARRIER].kind == VocodeInputKind::convertible ||
                                        (probes[VOCODE_INPUT_CARRIER].rate != 0 && modulator_rate != 0 &&
                                         probes[VOCODE_INPUT_CARRIER].rate != modulator_rate));
    // The run compares the output with the files it opens, which for a copy
    // is not the user's file; creating the output would empty that file.
    for (int role : {VOCODE_INPUT_MODULATOR, VOCODE_INPUT_CARRIER}) {
        if (copy[role] && vocode_same_file(job->output_path, paths[role]))
            error_report("wave_create %s: output is the same file as the %s", job->output_path, role_name[role]);
    }

    try {
        if (copy[VOCODE_INPUT_MODULATOR])
            conversion->modulator_path =
                make_copy(paths[VOCODE_INPUT_MODULATOR], false, VOCODE_INPUT_MODULATOR, 0, conversion);
        if (copy[VOCODE_INPUT_CARRIER])
            conversion->carrier_path =
                make_copy(paths[VOCODE_INPUT_CARRIER], probes[VOCODE_INPUT_CARRIER].kind == VocodeInputKind::taken,
                          VOCODE_INPUT_CARRIER, modulator_rate, conversion);
    } catch (...) {
        vocode_convert_remove(conversion);
        throw;
    }
}

const char* vocode_convert_copy(const char* path, VocodeConversion* conversion) {
    VocodeInputProbe probe;
    vocode_input_probe(path, VOCODE_INPUT_MODULATOR, &probe);
    if (probe.kind == VocodeInputKind::taken) return path;
    if (probe.kind == VocodeInputKind::unreadable) report_refusal(probe);
    try {
        return make_copy(path, false, VOCODE_INPUT_MODULATOR, 0, conversion);
    } catch (...) {
        vocode_convert_remove(conversion);
        throw;
    }
}

void vocode_convert_remove(VocodeConversion* conversion) {
    for (int role = 0; role < 2; role++) {
        if (conversion->copy_slot[role] >= 0)
            vocode_temporary_remove(conversion->copy_slot[role]);
        else if (conversion->copy_path[role][0] != '\0')
            unlink(conversion->copy_path[role]);
        conversion->copy_slot[role] = -1;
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
