/*
 * Records from the sound server on libpulse's thread and passes the bytes to the owner through a
 * locked buffer. start() sets up the loop, the context and its callback; once the context is
 * ready, that callback creates the stream, whose read callback moves incoming fragments into the
 * buffer and posts dataAvailable(). take() empties the buffer without touching the loop, so it
 * still works after stop(). An object serves one capture: `reported` stays set after an outcome or
 * after stop() has ended a loop, and start() then returns at once.
 */
#include "pulse_capture.h"

#include <QCoreApplication>
#include <QMutex>
#include <QMutexLocker>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <atomic>

// What libpulse's thread and the UI thread share. The callbacks run on
// libpulse's thread with its lock held; `owner` is only used to post queued
// calls, and stop() joins that thread before the owner can go away.
struct PulseCapture::Shared {
    PulseCapture *owner = nullptr;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;
    pa_stream *stream = nullptr;
    pa_sample_spec spec{};
    uint32_t fragmentBytes = 0;
    bool reported = false; // started or failed was posted

    QMutex mutex; // guards `buffer`
    QByteArray buffer;
    // Set from the moment dataAvailable() is posted until take() runs, so many fragments cause one
    // queued call.
    std::atomic<bool> notified{false};

    // Runs on libpulse's thread or, from start(), on the caller's. Queueing delivers both from the
    // owner's event loop, so a failure inside start() arrives after it has returned.
    void postFailure(const QString &why)
    {
        if (reported)
            return;
        reported = true;
        QMetaObject::invokeMethod(owner, [o = owner, why] { emit o->failed(why); }, Qt::QueuedConnection);
    }

    // Moves whatever the stream holds into `buffer`.
    void drainStream()
    {
        bool any = false;
        // On error the readable size is (size_t)-1, which also passes this test; the peek then
        // fails and ends the loop.
        while (stream && pa_stream_readable_size(stream) > 0) {
            const void *data = nullptr;
            size_t length = 0;
            if (pa_stream_peek(stream, &data, &length) < 0 || length == 0)
                break;
            {
                QMutexLocker lock(&mutex);
                if (data)
                    buffer.append(static_cast<const char *>(data), qsizetype(length));
                else // a hole: silence keeps the timing
                    buffer.append(qsizetype(length), '\0');
            }
            // Peek keeps returning the same fragment until it is dropped, and a hole has to be
            // dropped too.
            pa_stream_drop(stream);
            any = true;
        }
        if (any && !notified.exchange(true))
            QMetaObject::invokeMethod(owner, [o = owner] { emit o->dataAvailable(); }, Qt::QueuedConnection);
    }

    static void onRead(pa_stream *, size_t, void *self) { static_cast<Shared *>(self)->drainStream(); }

    static void onStreamState(pa_stream *s, void *userdata)
    {
        auto *self = static_cast<Shared *>(userdata);
        switch (pa_stream_get_state(s)) {
        case PA_STREAM_READY:
            if (!self->reported) {
                self->reported = true;
                QMetaObject::invokeMethod(self->owner, [o = self->owner] { emit o->started(); },
                                          Qt::QueuedConnection);
            }
            break;
        case PA_STREAM_FAILED:
            self->postFailure(QString::fromUtf8(pa_strerror(pa_context_errno(self->context))));
            break;
        default:
            break;
        }
    }

    static void onContextState(pa_context *c, void *userdata)
    {
        auto *self = static_cast<Shared *>(userdata);
        switch (pa_context_get_state(c)) {
        case PA_CONTEXT_READY: {
            if (self->stream)
                return;
            self->stream = pa_stream_new(c, "voice message", &self->spec, nullptr);
            if (!self->stream) {
                self->postFailure(QString::fromUtf8(pa_strerror(pa_context_errno(c))));
                return;
            }
            pa_stream_set_state_callback(self->stream, &Shared::onStreamState, self);
            pa_stream_set_read_callback(self->stream, &Shared::onRead, self);
            // uint32_t(-1) leaves a value to the server; tlength, prebuf and minreq matter for
            // playback only.
            pa_buffer_attr attr;
            attr.maxlength = uint32_t(-1);
            attr.tlength = uint32_t(-1);
            attr.prebuf = uint32_t(-1);
            attr.minreq = uint32_t(-1);
            // Unasked, the server hands a capture stream over 2 s at a time.
            attr.fragsize = self->fragmentBytes;
            // A null device picks the default source. Success here only means that the request is
            // under way; onStreamState() learns the outcome.
            if (pa_stream_connect_record(self->stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
                self->postFailure(QString::fromUtf8(pa_strerror(pa_context_errno(c))));
            break;
        }
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            self->postFailure(QString::fromUtf8(pa_strerror(pa_context_errno(c))));
            break;
        default:
            break;
        }
    }
};

PulseCapture::PulseCapture(QObject *parent) : QObject(parent), d(std::make_unique<Shared>())
{
    d->owner = this;
}

PulseCapture::~PulseCapture()
{
    stop();
}

void PulseCapture::start(int sampleRate, int channels, int fragmentMs)
{
    if (d->loop || d->reported)
        return;
    d->spec.format = PA_SAMPLE_S16LE;
    d->spec.rate = uint32_t(sampleRate);
    d->spec.channels = uint8_t(channels);
    if (!pa_sample_spec_valid(&d->spec)) {
        d->postFailure(QStringLiteral("unsupported sample format"));
        return;
    }
    // For 44100 Hz, mono and 40 ms: 40000 microseconds are 1764 samples of 2 bytes, so 3528 bytes.
    d->fragmentBytes = uint32_t(pa_usec_to_bytes(pa_usec_t(fragmentMs) * 1000, &d->spec));
    // A failure from here on leaves the loop and context in place; stop() releases them, even if
    // the thread was not started.
    d->loop = pa_threaded_mainloop_new();
    if (!d->loop) {
        d->postFailure(QStringLiteral("no sound server loop"));
        return;
    }
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    d->context = pa_context_new(pa_threaded_mainloop_get_api(d->loop), name.isEmpty() ? "zuno" : name.constData());
    if (!d->context) {
        d->postFailure(QStringLiteral("no sound server context"));
        return;
    }
    pa_context_set_state_callback(d->context, &Shared::onContextState, d.get());
    // The server named by the environment or the user's session; none is spawned.
    if (pa_context_connect(d->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        d->postFailure(QString::fromUtf8(pa_strerror(pa_context_errno(d->context))));
        return;
    }
    // The setup above needs no lock because the thread does not exist yet. Once it runs, context
    // and stream may be touched only under the loop's lock.
    if (pa_threaded_mainloop_start(d->loop) < 0)
        d->postFailure(QStringLiteral("the sound server loop did not start"));
}

void PulseCapture::stop()
{
    if (!d->loop)
        return;
    pa_threaded_mainloop_lock(d->loop);
    if (d->stream) {
        // Fetches what arrived since the last read callback; this must come before the disconnect,
        // after which the stream can no longer be read.
        d->drainStream();
        pa_stream_set_state_callback(d->stream, nullptr, nullptr);
        pa_stream_set_read_callback(d->stream, nullptr, nullptr);
        pa_stream_disconnect(d->stream);
        pa_stream_unref(d->stream);
        d->stream = nullptr;
    }
    if (d->context) {
        // The callback goes first: disconnecting terminates the context, which onContextState()
        // would treat as a failure.
        pa_context_set_state_callback(d->context, nullptr, nullptr);
        pa_context_disconnect(d->context);
        pa_context_unref(d->context);
        d->context = nullptr;
    }
    d->reported = true; // nothing more is reported
    pa_threaded_mainloop_unlock(d->loop);
    // Stopping joins the thread, which needs the lock to finish, so the lock has to be released
    // before.
    pa_threaded_mainloop_stop(d->loop);
    pa_threaded_mainloop_free(d->loop);
    d->loop = nullptr;
}

QByteArray PulseCapture::take()
{
    // Cleared before the buffer is emptied: bytes appended in between post a new call, at worst
    // one that finds nothing. The other way round, they could wait with no call posted.
    d->notified = false;
    QMutexLocker lock(&d->mutex);
    return std::exchange(d->buffer, QByteArray());
}

#include "moc_pulse_capture.cpp"
