// Waiting as the client's own event loop waits: blocked until the next event or
// timer. QTest::qWait sleeps up to 10 ms between turns instead, and that sleep
// would be counted as a stall by the meter.
#pragma once

#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace bench {

inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the loop until `done` holds, checked every millisecond, or `ms` pass.
inline bool runUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

} // namespace bench
