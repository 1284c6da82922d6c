// The longest time the UI thread went without returning to its event loop,
// read from the lateness of a 1 ms timer while the meter runs. Of that stall,
// the kernel's own accounts (/proc schedstat, updated at its ticks) tell how
// long the thread ran and how long it was ready but waited for a CPU, while
// another thread held its core; the rest it was blocked.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace bench {

class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
        schedstat_ = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }
    ~StallMeter()
    {
        if (schedstat_ >= 0)
            ::close(schedstat_);
    }
    StallMeter(const StallMeter &) = delete;
    StallMeter &operator=(const StallMeter &) = delete;

    void start()
    {
        worstNs_ = worstRanNs_ = worstWaitedNs_ = 0;
        clock_.start();
        lastNs_ = 0;
        last_ = sched();
        timer_.start();
    }
    // A stall still going on counts up to now.
    void stop()
    {
        tick();
        timer_.stop();
    }
    double worstMs() const { return double(worstNs_) / 1e6; }
    // Of the longest stall: on a CPU, and ready to run with none free.
    double worstRanMs() const { return double(worstRanNs_) / 1e6; }
    double worstWaitedMs() const { return double(worstWaitedNs_) / 1e6; }

private:
    struct Sched {
        long long ranNs = 0;
        long long waitedNs = 0;
    };
    Sched sched() const
    {
        Sched s;
        char buf[96];
        if (schedstat_ < 0)
            return s;
        const ssize_t n = ::pread(schedstat_, buf, sizeof buf - 1, 0);
        if (n <= 0)
            return s;
        buf[n] = 0;
        std::sscanf(buf, "%lld %lld", &s.ranNs, &s.waitedNs);
        return s;
    }
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        const Sched s = sched();
        const qint64 late = now - lastNs_ - 1000000;
        if (late > worstNs_) {
            worstNs_ = late;
            worstRanNs_ = s.ranNs - last_.ranNs;
            worstWaitedNs_ = s.waitedNs - last_.waitedNs;
        }
        lastNs_ = now;
        last_ = s;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    int schedstat_ = -1;
    qint64 lastNs_ = 0;
    Sched last_;
    qint64 worstNs_ = 0;
    qint64 worstRanNs_ = 0;
    qint64 worstWaitedNs_ = 0;
};

} // namespace bench
