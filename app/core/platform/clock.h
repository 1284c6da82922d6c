// One injectable source of time: wall time, monotonic time, timers and delays.
// Everything that waits uses it, so tests can run minutes of waiting in microseconds.
#pragma once

#include <QDateTime>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <memory>

namespace zuno {

class ClockTimer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
signals:
    void timeout();
};

class Clock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QDateTime now() const = 0;       // wall time, local zone
    virtual qint64 monotonicMs() const = 0;  // never goes back
    virtual std::unique_ptr<ClockTimer> createTimer() = 0;

    qint64 nowMs() const { return now().toMSecsSinceEpoch(); }
    // Completes after the given time on this clock.
    QCoro::Task<> sleep(std::chrono::milliseconds duration);
    // Runs fn once after the delay unless `context` is destroyed first.
    void singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn);
};

// The real clock, on QTimer and QElapsedTimer.
class SystemClock final : public Clock {
    Q_OBJECT
public:
    explicit SystemClock(QObject *parent = nullptr);
    QDateTime now() const override;
    qint64 monotonicMs() const override;
    std::unique_ptr<ClockTimer> createTimer() override;

private:
    qint64 startMs_;
};

// Without TZ, the C library reads /etc/localtime again at every local-time
// conversion (Qt resets the zone each time), which costs a file check per
// message time shown. Call once at program start, before any thread exists:
// when TZ is unset and the file exists, TZ names that file, read once. A change
// of the system's zone then shows after a restart. Returns whether it set TZ.
bool pinLocalTimeZone(const char *zoneFile = "/etc/localtime");

} // namespace zuno
