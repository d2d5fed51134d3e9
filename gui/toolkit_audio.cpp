// The toolkit layer's sound output on Qt Multimedia: one sound at a time on
// the default audio output. The QAudioSink that plays it lives in a thread of
// its own, which keeps feeding it while a command (a vocoding run) holds the
// main thread; the thread reports the end of a sound back to the main thread,
// which queues the sound's end id.
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QThread>
#include <utility>

#include "gui/toolkit.h"
#include "gui/toolkit_internal.h"
#include "gui/toolkit_testing.h"

namespace {

// One sound in the output: the sink and the buffer (holding the sound's
// bytes) that it reads. Audio thread only.
struct Sink {
    QAudioSink* sink = nullptr;
    QBuffer* buffer = nullptr;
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
    std::vector<ToolkitTestSound> recorded;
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

// Audio thread: stops a sink and frees it with its buffer.
void close_sink(Sink& s) {
    if (s.sink) {
        QObject::disconnect(s.sink, nullptr, nullptr, nullptr);
        s.sink->stop();
        delete s.sink;
    }
    delete s.buffer;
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
    toolkit_queue_id(output.application, output.end_id);
}

// Audio thread: opens a sink on `device` for `bytes` as sound `number` and
// starts it; on success it replaces the current sink, which stops. False if
// the output could not be opened (the current sink plays on).
bool open_sink(const QAudioDevice& device, const QAudioFormat& format, const QByteArray& bytes, uint64_t number) {
    Sink s;
    s.buffer = new QBuffer;
    s.buffer->setData(bytes);
    s.buffer->open(QIODevice::ReadOnly);
    s.sink = new QAudioSink(device, format);
    QAudioSink* sink = s.sink;
    QBuffer* buffer = s.buffer;
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink, buffer, number](QAudio::State state) {
        // Idle with every byte taken: the output has played the sound out.
        // Stopped with an error: the output went away under it.
        bool ended = (state == QAudio::IdleState && buffer->atEnd()) ||
                     (state == QAudio::StoppedState && sink->error() != QAudio::NoError);
        if (!ended) return;
        int64_t taken = buffer->pos();
        QMetaObject::invokeMethod(
            qApp, [number, taken] { sound_ended(number, taken); }, Qt::QueuedConnection);
    });
    sink->start(buffer);
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        close_sink(s);
        return false;
    }
    close_current();
    output.current = std::move(s);
    return true;
}

// Main thread: sound `number` is the one playing now.
void begin(ToolkitObject* application, uint64_t number, int32_t end_id) {
    output.playing = true;
    output.sound = number;
    output.application = application;
    output.end_id = end_id;
}

}  // namespace

ToolkitSoundResult toolkit_play_sound(ToolkitObject* application, const int16_t* samples, uint32_t count,
                                      int32_t rate, int32_t channels, int32_t end_id) {
    if (output.mode == ToolkitTestAudio::none) return ToolkitSoundResult::no_device;
    if (rate < 1 || channels < 1) return ToolkitSoundResult::unsupported;
    uint64_t number = ++output.numbers;

    if (output.mode == ToolkitTestAudio::recorded) {
        toolkit_stop_sound(application);
        output.recorded.push_back({rate, channels, std::vector<int16_t>(samples, samples + count)});
        begin(application, number, end_id);
        if (count == 0) toolkit_test_end_sound();
        return ToolkitSoundResult::playing;
    }

    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) return ToolkitSoundResult::no_device;
    QAudioFormat format;
    format.setSampleRate(rate);
    format.setChannelCount(channels);
    format.setSampleFormat(QAudioFormat::Int16);  // in the machine's byte order, like the samples
    if (!device.isFormatSupported(format)) return ToolkitSoundResult::unsupported;

    if (count == 0) {
        // Nothing to feed the output with: played out as soon as started.
        toolkit_stop_sound(application);
        output.sound = number;
        toolkit_queue_id(application, end_id);
        return ToolkitSoundResult::playing;
    }

    QByteArray bytes(reinterpret_cast<const char*>(samples), static_cast<qsizetype>(count) * 2);
    start_thread();
    bool opened = false;
    in_audio_thread([&] { opened = open_sink(device, format, bytes, number); });
    if (!opened) return ToolkitSoundResult::failed;
    begin(application, number, end_id);
    return ToolkitSoundResult::playing;
}

void toolkit_stop_sound(ToolkitObject* application) {
    (void)application;
    if (!output.playing) return;
    output.playing = false;
    if (output.context) in_audio_thread(close_current);
}

bool toolkit_sound_playing(ToolkitObject* application) {
    (void)application;
    return output.playing;
}

void toolkit_audio_release() {
    output.playing = false;
    if (!output.thread) return;
    in_audio_thread(close_current);
    output.thread->quit();
    output.thread->wait();
    delete output.context;
    delete output.thread;
    output.context = nullptr;
    output.thread = nullptr;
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
