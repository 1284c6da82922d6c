// The longest time the UI thread went without returning to its event loop,
// read from the lateness of a 1 ms timer while the meter runs.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>

namespace bench {

class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    }
    void start()
    {
        worstNs_ = 0;
        clock_.start();
        lastNs_ = 0;
        timer_.start();
    }
    // A stall still going on counts up to now.
    void stop()
    {
        tick();
        timer_.stop();
    }
    double worstMs() const { return double(worstNs_) / 1e6; }

private:
    void tick()
    {
        const qint64 now = clock_.nsecsElapsed();
        worstNs_ = std::max(worstNs_, now - lastNs_ - 1000000);
        lastNs_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 lastNs_ = 0;
    qint64 worstNs_ = 0;
};

} // namespace bench
