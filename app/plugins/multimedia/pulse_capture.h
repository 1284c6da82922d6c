// Captures the default PulseAudio source as 16-bit little-endian PCM without
// ever waiting on the UI thread: libpulse's own thread connects to the server
// and reads the stream, and hands what it read over through queued calls.
// QAudioSource was not used: its start() waits on the calling thread until the
// source delivers its first fragment (about a second for some sources).
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class PulseCapture final : public QObject {
    Q_OBJECT
public:
    explicit PulseCapture(QObject *parent = nullptr);
    ~PulseCapture() override; // stops

    // Starts connecting; the outcome arrives as started() or failed(). Only once.
    void start(int sampleRate, int channels, int fragmentMs);
    // Ends the capture; what was read up to now can still be taken.
    void stop();
    // The bytes captured since the last call.
    QByteArray take();

signals:
    void started();
    void failed(const QString &error);
    // Bytes are waiting for take(); sent once until they are taken.
    void dataAvailable();

private:
    struct Shared;
    std::unique_ptr<Shared> d;
};
