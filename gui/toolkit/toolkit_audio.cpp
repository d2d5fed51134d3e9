// SPDX-License-Identifier: MIT
// The toolkit layer's sound output on Qt Multimedia: one sound at a time on
// the default audio output. A sound is a stream that the main thread reads a
// block at a time, about two seconds ahead, into a buffer of fixed size; the
// QAudioSink that plays it lives in a thread of its own and takes from that
// buffer, so it plays on while a command (a vocoding run) holds the main
// thread, and an hour-long file needs no more memory than a short one. The
// thread reports the end of a sound back to the main thread, which queues the
// sound's end id.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QIODevice>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "gui/toolkit/toolkit.h"
#include "gui/toolkit/toolkit_internal.h"
#include "gui/toolkit/toolkit_testing.h"

namespace {

// The bytes read ahead of the output: filled by the main thread, emptied by the
// audio thread.
struct Ahead {
    std::mutex lock;
    std::vector<char> bytes;  // a ring of fixed size
    size_t start = 0, size = 0;
    bool finished = false;  // the stream has ended: what is here is the rest
    int64_t taken = 0;      // bytes handed to the output so far
};

// The output's side of the ring: a sequential device that the sink pulls
// from. A read with nothing ahead gives 0 bytes (the sink waits for more).
class AheadDevice final : public QIODevice {
  public:
    explicit AheadDevice(std::shared_ptr<Ahead> ahead) : ahead_(std::move(ahead)) {}
    bool isSequential() const override { return true; }
    bool atEnd() const override {
        std::lock_guard<std::mutex> held(ahead_->lock);
        return ahead_->finished && ahead_->size == 0;
    }
    qint64 bytesAvailable() const override {
        std::lock_guard<std::mutex> held(ahead_->lock);
        return static_cast<qint64>(ahead_->size) + QIODevice::bytesAvailable();
    }
    int64_t taken() const {
        std::lock_guard<std::mutex> held(ahead_->lock);
        return ahead_->taken;
    }

  protected:
    qint64 readData(char* data, qint64 room) override {
        std::lock_guard<std::mutex> held(ahead_->lock);
        Ahead& a = *ahead_;
        size_t n = std::min(a.size, static_cast<size_t>(room));
        for (size_t done = 0; done < n;) {
            size_t part = std::min(n - done, a.bytes.size() - a.start);
            std::copy_n(a.bytes.data() + a.start, part, data + done);
            a.start = (a.start + part) % a.bytes.size();
            done += part;
        }
        a.size -= n;
        a.taken += static_cast<int64_t>(n);
        return static_cast<qint64>(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

  private:
    std::shared_ptr<Ahead> ahead_;
};

// The main thread's side: reads the stream into the ring, now and then from a
// timer, until the stream ends; then closes it.
class Feeder {
  public:
    Feeder(ToolkitSoundStream stream, size_t capacity) : stream_(stream), ahead_(std::make_shared<Ahead>()) {
        ahead_->bytes.resize(capacity);
    }
    ~Feeder() {
        close();
        delete timer_;
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    std::shared_ptr<Ahead> ahead() const { return ahead_; }
    // Fills the ring as far as it has room (whole samples).
    void fill() {
        if (!stream_.read) return;
        std::vector<int16_t> block;
        for (;;) {
            size_t room;
            {
                std::lock_guard<std::mutex> held(ahead_->lock);
                room = (ahead_->bytes.size() - ahead_->size) / 2;
            }
            if (room == 0) return;
            block.resize(std::min<size_t>(room, 16384));
            uint32_t got = stream_.read(stream_.context, block.data(), static_cast<uint32_t>(block.size()));
            std::lock_guard<std::mutex> held(ahead_->lock);
            Ahead& a = *ahead_;
            const char* from = reinterpret_cast<const char*>(block.data());
            for (size_t done = 0, n = size_t{got} * 2; done < n;) {
                size_t at = (a.start + a.size) % a.bytes.size();
                size_t part = std::min(n - done, a.bytes.size() - at);
                std::copy_n(from + done, part, a.bytes.data() + at);
                a.size += part;
                done += part;
            }
            if (got == 0) {
                a.finished = true;
                close();
                return;
            }
        }
    }
    // Keeps filling while the sound plays.
    void keep_filling() {
        if (!stream_.read || timer_) return;
        timer_ = new QTimer;
        timer_->setInterval(100);
        QObject::connect(timer_, &QTimer::timeout, timer_, [this] { fill(); });
        timer_->start();
    }
    bool empty() {
        std::lock_guard<std::mutex> held(ahead_->lock);
        return ahead_->finished && ahead_->size == 0;
    }

  private:
    void close() {
        if (!stream_.read) return;
        if (stream_.close) stream_.close(stream_.context);
        stream_ = ToolkitSoundStream{};
        if (timer_) timer_->stop();
    }
    ToolkitSoundStream stream_;
    std::shared_ptr<Ahead> ahead_;
    QTimer* timer_ = nullptr;
};

// One sound in the output: the sink and the device that it reads. Audio
// thread only.
struct Sink {
    QAudioSink* sink = nullptr;
    AheadDevice* device = nullptr;
};

struct Output {
    ToolkitTestAudio mode = ToolkitTestAudio::real;

    // Main thread.
    bool playing = false;
    uint64_t numbers = 0;  // every attempt to play takes the next number
    uint64_t sound = 0;    // the number of the sound that plays or played last
    ToolkitObject* application = nullptr;
    int32_t end_id = 0;
    int64_t bytes_taken = -1;
    // The sound that plays: since when, and its bytes a second.
    QElapsedTimer clock;
    int64_t bytes_per_second = 0;
    std::vector<ToolkitTestSound> recorded;
    std::unique_ptr<Feeder> feeder;  // the stream of the sound that plays
    QThread* thread = nullptr;
    QObject* context = nullptr;  // lives in the thread: what runs there runs through it

    // Audio thread.
    Sink current;
};
Output output;

// Runs `work` in the audio thread and waits until it is done.
template <typename Work>
void in_audio_thread(Work work) {
    QMetaObject::invokeMethod(output.context, std::move(work), Qt::BlockingQueuedConnection);
}

void start_thread() {
    if (output.thread) return;
    output.thread = new QThread;
    output.thread->setObjectName(QStringLiteral("sound output"));
    output.context = new QObject;
    output.context->moveToThread(output.thread);
    output.thread->start();
}

// Audio thread: stops a sink and frees it with its device.
void close_sink(Sink& s) {
    if (s.sink) {
        QObject::disconnect(s.sink, nullptr, nullptr, nullptr);
        s.sink->stop();
        delete s.sink;
    }
    delete s.device;
    s = Sink{};
}

void close_current() { close_sink(output.current); }

// Main thread: sound `number` has played to its end, after the output took
// `taken` bytes of it. Ends that arrive after the sound was stopped or replaced
// are stale and change nothing.
void sound_ended(uint64_t number, int64_t taken) {
    if (!output.playing || number != output.sound) return;
    output.playing = false;
    output.bytes_taken = taken;
    in_audio_thread(close_current);
    output.feeder.reset();
    toolkit_queue_id(output.application, output.end_id);
}

// Audio thread: opens a sink on `device` for the bytes ahead as sound `number`
// and starts it; on success it replaces the current sink, which stops. False
// if the output could not be opened (the current sink plays on).
bool open_sink(const QAudioDevice& device, const QAudioFormat& format, std::shared_ptr<Ahead> ahead, uint64_t number) {
    Sink s;
    s.device = new AheadDevice(std::move(ahead));
    s.device->open(QIODevice::ReadOnly);
    s.sink = new QAudioSink(device, format);
    QAudioSink* sink = s.sink;
    AheadDevice* source = s.device;
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink, source, number](QAudio::State state) {
        // Idle with the stream's every byte taken: the output has played the
        // sound out (idle before that: the stream is behind, and the sink
        // waits). Stopped with an error: the output went away under it.
        bool ended = (state == QAudio::IdleState && source->atEnd()) ||
                     (state == QAudio::StoppedState && sink->error() != QAudio::NoError);
        if (!ended) return;
        int64_t taken = source->taken();
        QMetaObject::invokeMethod(
            qApp, [number, taken] { sound_ended(number, taken); }, Qt::QueuedConnection);
    });
    sink->start(source);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        close_sink(s);
        return false;
    }
    close_current();
    output.current = std::move(s);
    return true;
}

// Main thread: sound `number` is the one playing now.
void begin(ToolkitObject* application, uint64_t number, int32_t end_id, int32_t rate, int32_t channels) {
    output.clock.start();
    output.bytes_per_second = int64_t{rate} * channels * 2;
    output.playing = true;
    output.sound = number;
    output.application = application;
    output.end_id = end_id;
}

void close_stream(ToolkitSoundStream& stream) {
    if (stream.close) stream.close(stream.context);
}

}  // namespace

ToolkitSoundResult toolkit_play_stream(ToolkitObject* application, ToolkitSoundStream stream, int32_t rate,
                                       int32_t channels, int32_t end_id) {
    if (output.mode == ToolkitTestAudio::none || rate < 1 || channels < 1) {
        close_stream(stream);
        return output.mode == ToolkitTestAudio::none ? ToolkitSoundResult::no_device : ToolkitSoundResult::unsupported;
    }
    uint64_t number = ++output.numbers;

    if (output.mode == ToolkitTestAudio::recorded) {
        toolkit_stop_sound(application);
        ToolkitTestSound sound{rate, channels, {}};
        int16_t block[4096];
        while (uint32_t got = stream.read(stream.context, block, 4096))
            sound.samples.insert(sound.samples.end(), block, block + got);
        close_stream(stream);
        bool empty = sound.samples.empty();
        output.recorded.push_back(std::move(sound));
        begin(application, number, end_id, rate, channels);
        if (empty) toolkit_test_end_sound();
        return ToolkitSoundResult::playing;
    }

    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);  // in the machine's byte order, like the samples
    ToolkitSoundResult refused = device.isNull()                     ? ToolkitSoundResult::no_device
                                 : !device.isFormatSupported(format) ? ToolkitSoundResult::unsupported
                                                                     : ToolkitSoundResult::playing;
    if (refused != ToolkitSoundResult::playing) {
        close_stream(stream);
        return refused;
    }

    // About two seconds ahead, in whole frames.
    size_t frame = size_t(channels) * 2;
    auto feeder = std::make_unique<Feeder>(stream, std::max<size_t>(size_t(rate) * 2, 4096) * frame);
    feeder->fill();
    if (feeder->empty()) {
        // Nothing to feed the output with: played out as soon as started.
        toolkit_stop_sound(application);
        output.sound = number;
        toolkit_queue_id(application, end_id);
        return ToolkitSoundResult::playing;
    }

    start_thread();
    bool opened = false;
    std::shared_ptr<Ahead> ahead = feeder->ahead();
    in_audio_thread([&] { opened = open_sink(device, format, ahead, number); });
    if (!opened) return ToolkitSoundResult::failed;
    feeder->keep_filling();
    output.feeder = std::move(feeder);
    begin(application, number, end_id, rate, channels);
    return ToolkitSoundResult::playing;
}

void toolkit_stop_sound(ToolkitObject* application) {
    (void)application;
    if (!output.playing) return;
    output.playing = false;
    if (output.context) in_audio_thread(close_current);
    output.feeder.reset();
}

double toolkit_sound_seconds(ToolkitObject* application) {
    (void)application;
    if (!output.playing || output.bytes_per_second <= 0) return 0.0;
    int64_t bytes = 0;
    if (output.feeder) {
        std::shared_ptr<Ahead> ahead = output.feeder->ahead();
        std::lock_guard<std::mutex> held(ahead->lock);
        bytes = ahead->taken;
    } else if (!output.recorded.empty()) {
        bytes = static_cast<int64_t>(output.recorded.back().samples.size()) * 2;
    }
    const double taken = static_cast<double>(bytes) / static_cast<double>(output.bytes_per_second);
    return std::min(static_cast<double>(output.clock.elapsed()) / 1000.0, taken);
}

bool toolkit_sound_playing(ToolkitObject* application) {
    (void)application;
    return output.playing;
}

void toolkit_audio_release() {
    output.playing = false;
    if (output.thread) {
        in_audio_thread(close_current);
        output.thread->quit();
        output.thread->wait();
        delete output.context;
        delete output.thread;
        output.context = nullptr;
        output.thread = nullptr;
    }
    output.feeder.reset();
}

// --- For tests ---------------------------------------------------------------------

void toolkit_test_set_audio(ToolkitTestAudio mode) {
    toolkit_stop_sound(nullptr);
    output.mode = mode;
}

const std::vector<ToolkitTestSound>& toolkit_test_sounds() { return output.recorded; }

void toolkit_test_clear_sounds() { output.recorded.clear(); }

void toolkit_test_end_sound() {
    if (output.mode != ToolkitTestAudio::recorded || !output.playing) return;
    output.playing = false;
    toolkit_queue_id(output.application, output.end_id);
}

int64_t toolkit_test_sound_bytes_taken() { return output.bytes_taken; }
