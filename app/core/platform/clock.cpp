/*
 * Provides wall time, monotonic time and waiting on Qt timers. sleep() and singleShot() get their
 * timers from the virtual createTimer(), so a clock with other timers changes how both wait
 * without overriding them.
 */
#include "core/platform/clock.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <QCoroSignal>

namespace zuno {

namespace {

class QtClockTimer final : public ClockTimer {
public:
    QtClockTimer()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        connect(&timer_, &QTimer::timeout, this, &ClockTimer::timeout);
    }
    void start(std::chrono::milliseconds interval) override { timer_.start(interval); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }
    void setSingleShot(bool s) override { timer_.setSingleShot(s); }

private:
    QTimer timer_;
};

QElapsedTimer &monotonicBase()
{
    // Starts at the first call and is shared by every SystemClock, so their monotonic readings
    // have the same zero.
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t;
}

} // namespace

QCoro::Task<> Clock::sleep(std::chrono::milliseconds duration)
{
    // The coroutine frame owns the timer, which therefore outlives the suspension and is deleted
    // with the frame.
    auto timer = createTimer();
    timer->setSingleShot(true);
    timer->start(duration);
    co_await qCoro(timer.get(), &ClockTimer::timeout);
}

void Clock::singleShot(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)
{
    auto *timer = createTimer().release();
    // Ownership passes to the parent, so destroying the context also deletes the pending timer.
    timer->setParent(context ? context : this);
    timer->setSingleShot(true);
    QPointer<QObject> guard = context;
    // A null guard alone could mean either no context or a destroyed one; only the second must
    // suppress fn.
    const bool hadContext = context != nullptr;
    connect(timer, &ClockTimer::timeout, timer, [timer, guard, hadContext, fn = std::move(fn)] {
        // Deferred because the timer is still emitting its signal here.
        timer->deleteLater();
        if (hadContext && !guard)
            return;
        fn();
    });
    timer->start(delay);
}

SystemClock::SystemClock(QObject *parent) : Clock(parent), startMs_(monotonicBase().elapsed()) {}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

qint64 SystemClock::monotonicMs() const
{
    return monotonicBase().elapsed();
}

std::unique_ptr<ClockTimer> SystemClock::createTimer()
{
    return std::make_unique<QtClockTimer>();
}

bool pinLocalTimeZone(const char *zoneFile)
{
#ifdef Q_OS_LINUX
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QString::fromLocal8Bit(zoneFile)))
        return false;
    // The leading colon marks the value as a zone file, as in ":/etc/localtime".
    qputenv("TZ", QByteArray(":") + zoneFile);
    return true;
#else
    Q_UNUSED(zoneFile);
    return false;
#endif
}

} // namespace zuno
