// SPDX-License-Identifier: MIT
// The vocoding job written plainly on FFTW and libsndfile, as a yardstick for
// korvel-vocode: same windows, bands, cross-fade, carrier loop and modulator
// padding, but the transforms come from a tuned library. Benchmark only; never
// linked into the product.
//
//   fftw-vocoder [--window N] [--overlap V] [--bands B] [--volume PERCENT]
//                [--no-normalize] [--plan estimate|measure] [--wisdom FILE]
//                MODULATOR CARRIER OUTPUT
//
// Inputs are mono sound files of any kind libsndfile reads; the output is a
// 16-bit WAVE file at the modulator's rate. Plans are measured by default;
// with --wisdom, plans found in FILE are reused and new ones are added to it,
// so that repeated runs do not pay for planning.
#include <fftw3.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
    long window = 2048;
    long overlap = 1024;
    long bands = 16;
    double volume = 1.0;
    bool normalize = true;
    unsigned plan_flags = FFTW_MEASURE;
    const char* wisdom = nullptr;
    const char* modulator = nullptr;
    const char* carrier = nullptr;
    const char* output = nullptr;
};

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "fftw-vocoder: %s\n", message.c_str());
    std::exit(1);
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: fftw-vocoder [--window N] [--overlap V] [--bands B] [--volume PERCENT]\n"
                 "                    [--no-normalize] [--plan estimate|measure] [--wisdom FILE]\n"
                 "                    MODULATOR CARRIER OUTPUT\n");
    std::exit(2);
}

long parse_number(const char* option, const char* text) {
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0') fail(std::string(option) + ": not a number: " + text);
    return value;
}

Options parse_options(int argc, char** argv) {
    Options options;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        if (arg == "--window") {
            options.window = parse_number("--window", value());
        } else if (arg == "--overlap") {
            options.overlap = parse_number("--overlap", value());
        } else if (arg == "--bands") {
            options.bands = parse_number("--bands", value());
        } else if (arg == "--volume") {
            options.volume = parse_number("--volume", value()) / 100.0;
        } else if (arg == "--no-normalize") {
            options.normalize = false;
        } else if (arg == "--plan") {
            std::string kind = value();
            if (kind == "estimate") {
                options.plan_flags = FFTW_ESTIMATE;
            } else if (kind == "measure") {
                options.plan_flags = FFTW_MEASURE;
            } else {
                fail("--plan: expected estimate or measure");
            }
        } else if (arg == "--wisdom") {
            options.wisdom = value();
        } else if (arg == "-h" || arg == "--help") {
            usage();
        } else if (arg.size() > 1 && arg[0] == '-') {
            fail("unknown option " + arg);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.size() != 3) usage();
    options.modulator = paths[0];
    options.carrier = paths[1];
    options.output = paths[2];

    long n = options.window;
    if (n < 2 || (n & (n - 1)) != 0) fail("--window must be a power of two, at least 2");
    if (options.overlap < 0 || options.overlap >= n) fail("--overlap must lie in 0 .. window-1");
    if (options.bands < 1 || options.bands > n / 2) fail("--bands must lie in 1 .. window/2");
    return options;
}

SNDFILE* open_mono(const char* path, SF_INFO* info, const char* role) {
    std::memset(info, 0, sizeof *info);
    SNDFILE* file = sf_open(path, SFM_READ, info);
    if (file == nullptr) fail(std::string(role) + " " + path + ": " + sf_strerror(nullptr));
    if (info->channels != 1) fail(std::string(role) + " must be mono (1 channel)");
    return file;
}

// Full-scale value of the file's own sample width, so that the samples are
// scaled as the engine scales them (libsndfile widens 8-bit samples to 16).
double full_scale(const SF_INFO& info) {
    int sub = info.format & SF_FORMAT_SUBMASK;
    return (sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_U8) ? 127.0 * 256.0 : 32767.0;
}

// Reads count samples; the rest of the buffer after the last one read is
// zero. Returns the number read.
sf_count_t read_padded(SNDFILE* file, short* buffer, sf_count_t count) {
    sf_count_t got = sf_read_short(file, buffer, count);
    if (got < 0) got = 0;
    for (sf_count_t k = got; k < count; ++k) buffer[k] = 0;
    return got;
}

// Fills all count samples, starting the carrier again from its first frame
// whenever it runs out; the position carries over to the next call.
void read_looped(SNDFILE* file, short* buffer, sf_count_t count) {
    while (count > 0) {
        sf_count_t got = sf_read_short(file, buffer, count);
        if (got < 0) got = 0;
        if (got < count && sf_seek(file, 0, SEEK_SET) < 0) fail("carrier: cannot rewind");
        buffer += got;
        count -= got;
    }
}

void write_all(SNDFILE* file, const short* buffer, sf_count_t count) {
    if (count > 0 && sf_write_short(file, buffer, count) != count) fail(std::string("output: ") + sf_strerror(file));
}

// The vocoder state for one window length.
class Vocoder {
  public:
    Vocoder(const Options& options, double modulator_scale, double carrier_scale)
        : n_(options.window),
          bands_(options.bands),
          normalize_(options.normalize),
          volume_(options.volume),
          modulator_scale_(modulator_scale),
          carrier_scale_(carrier_scale) {
        modulator_time_ = fftw_alloc_real(n_);
        modulator_spectrum_ = fftw_alloc_complex(n_ / 2 + 1);
        carrier_time_ = fftw_alloc_complex(n_);
        carrier_spectrum_ = fftw_alloc_complex(n_);
        shaped_spectrum_ = fftw_alloc_complex(n_);
        output_time_ = fftw_alloc_complex(n_);
        int n = static_cast<int>(n_);
        modulator_plan_ = fftw_plan_dft_r2c_1d(n, modulator_time_, modulator_spectrum_, options.plan_flags);
        carrier_plan_ = fftw_plan_dft_1d(n, carrier_time_, carrier_spectrum_, FFTW_FORWARD, options.plan_flags);
        inverse_plan_ = fftw_plan_dft_1d(n, shaped_spectrum_, output_time_, FFTW_BACKWARD, options.plan_flags);
        if (!modulator_plan_ || !carrier_plan_ || !inverse_plan_) fail("FFTW cannot plan");
    }

    ~Vocoder() {
        fftw_destroy_plan(inverse_plan_);
        fftw_destroy_plan(carrier_plan_);
        fftw_destroy_plan(modulator_plan_);
        fftw_free(output_time_);
        fftw_free(shaped_spectrum_);
        fftw_free(carrier_spectrum_);
        fftw_free(carrier_time_);
        fftw_free(modulator_spectrum_);
        fftw_free(modulator_time_);
    }

    Vocoder(const Vocoder&) = delete;
    Vocoder& operator=(const Vocoder&) = delete;

    // One window of n samples from each input into n output samples.
    void process(const short* modulator, const short* carrier, short* output) {
        for (long k = 0; k < n_; ++k) {
            modulator_time_[k] = modulator[k] / modulator_scale_;
            carrier_time_[k][0] = carrier[k] / carrier_scale_;
            carrier_time_[k][1] = 0.0;
        }
        fftw_execute(modulator_plan_);
        fftw_execute(carrier_plan_);
        shape();
        fftw_execute(inverse_plan_);
        for (long k = 0; k < n_; ++k) {
            double x = volume_ * output_time_[k][0];
            if (x < -1.0) {
                x = -1.0;
            } else if (x > 1.0) {
                x = 1.0;
            }
            output[k] = static_cast<short>(x * 32767.0);
        }
    }

  private:
    // Modulator value of bin t: the mean for bin 0, the single-sided
    // amplitude elsewhere.
    double modulator_value(long t) const {
        const double* z = modulator_spectrum_[t];
        if (t == 0) return z[0] / static_cast<double>(n_);
        return std::sqrt(z[0] * z[0] + z[1] * z[1]) / static_cast<double>(n_ / 2);
    }

    // The carrier's spectrum divided by n; then bands over bins 0 .. n/2-1,
    // each bin t paired with its mirror n-1-t, the last band taking the
    // remainder; every bin of a band is scaled by the modulator's band sum
    // over (when normalizing) the carrier's band magnitude sum.
    void shape() {
        const double scale = static_cast<double>(n_);
        for (long k = 0; k < n_; ++k) {
            carrier_spectrum_[k][0] /= scale;
            carrier_spectrum_[k][1] /= scale;
        }
        long width = n_ / (2 * bands_);
        for (long b = 0; b < bands_; ++b) {
            long start = b * width;
            long count = (b == bands_ - 1) ? n_ / 2 - start : width;
            double msum = 0.0;
            double csum = 0.0;
            for (long t = start; t < start + count; ++t) {
                if (normalize_) csum += magnitude(carrier_spectrum_[t]) + magnitude(carrier_spectrum_[n_ - 1 - t]);
                msum += modulator_value(t);
            }
            if (!normalize_) csum = 1.0;
            if (csum == 0.0) csum = 0.0001;
            for (long t = start; t < start + count; ++t) {
                scale_bin(t, msum, csum);
                scale_bin(n_ - 1 - t, msum, csum);
            }
        }
    }

    static double magnitude(const fftw_complex z) { return std::sqrt(z[0] * z[0] + z[1] * z[1]); }

    void scale_bin(long k, double msum, double csum) {
        shaped_spectrum_[k][0] = (msum * carrier_spectrum_[k][0]) / csum;
        shaped_spectrum_[k][1] = (msum * carrier_spectrum_[k][1]) / csum;
    }

    long n_;
    long bands_;
    bool normalize_;
    double volume_;
    double modulator_scale_;
    double carrier_scale_;
    double* modulator_time_;
    fftw_complex* modulator_spectrum_;
    fftw_complex* carrier_time_;
    fftw_complex* carrier_spectrum_;
    fftw_complex* shaped_spectrum_;
    fftw_complex* output_time_;
    fftw_plan modulator_plan_;
    fftw_plan carrier_plan_;
    fftw_plan inverse_plan_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    const sf_count_t n = options.window;
    const sf_count_t v = options.overlap;
    const sf_count_t step = n - v;

    SF_INFO carrier_info;
    SNDFILE* carrier = open_mono(options.carrier, &carrier_info, "carrier");
    if (carrier_info.frames <= 0) fail("carrier holds no samples");
    SF_INFO modulator_info;
    SNDFILE* modulator = open_mono(options.modulator, &modulator_info, "modulator");

    SF_INFO output_info{};
    output_info.samplerate = modulator_info.samplerate;
    output_info.channels = 1;
    output_info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* output = sf_open(options.output, SFM_WRITE, &output_info);
    if (output == nullptr) fail(std::string("output ") + options.output + ": " + sf_strerror(nullptr));

    // A missing or unreadable wisdom file only means planning from scratch.
    if (options.wisdom != nullptr) fftw_import_wisdom_from_filename(options.wisdom);
    Vocoder vocoder(options, full_scale(modulator_info), full_scale(carrier_info));
    if (options.wisdom != nullptr && !fftw_export_wisdom_to_filename(options.wisdom))
        fail(std::string("cannot write wisdom to ") + options.wisdom);
    std::vector<short> modulator_samples(n);
    std::vector<short> carrier_samples(n);
    std::vector<short> previous(n);
    std::vector<short> current(n);

    // First window: all n samples of each input; the last v output samples
    // wait for the cross-fade with the next window.
    read_padded(modulator, modulator_samples.data(), n);
    read_looped(carrier, carrier_samples.data(), n);
    vocoder.process(modulator_samples.data(), carrier_samples.data(), previous.data());
    write_all(output, previous.data(), step);

    // Each further window keeps the last v samples of both inputs and reads
    // n - v new ones; the modulator's end ends the run.
    for (;;) {
        std::memmove(modulator_samples.data(), modulator_samples.data() + step, v * sizeof(short));
        std::memmove(carrier_samples.data(), carrier_samples.data() + step, v * sizeof(short));
        if (read_padded(modulator, modulator_samples.data() + v, step) == 0) break;
        read_looped(carrier, carrier_samples.data() + v, step);
        vocoder.process(modulator_samples.data(), carrier_samples.data(), current.data());
        const double overlap = static_cast<double>(v);
        for (sf_count_t k = 0; k < v; ++k) {
            double rising = static_cast<double>(k) / overlap;
            double falling = static_cast<double>(v - k) / overlap;
            current[k] = static_cast<short>(current[k] * rising + previous[step + k] * falling);
        }
        write_all(output, current.data(), step);
        previous.swap(current);
    }
    write_all(output, previous.data() + step, v);

    if (sf_close(output) != 0) fail("output: cannot close");
    sf_close(modulator);
    sf_close(carrier);
    return 0;
}
