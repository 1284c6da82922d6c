/*
 * Simulates time for tests: elapsed_ moves only inside advance(), which fires due timers one by
 * one. Timers add themselves to the clock's list on construction and leave it on destruction, and
 * the clock reads their private state directly. The clock and its timers share one seq_ counter,
 * which orders timers with equal deadlines.
 */
#include "fake_clock.h"

#include <QCoreApplication>

namespace zuno::test {

FakeClock::FakeClock(QDateTime start, QObject *parent) : Clock(parent), wallBase_(std::move(start)) {}

std::unique_ptr<ClockTimer> FakeClock::createTimer()
{
    return std::make_unique<FakeTimer>(this);
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const qint64 target = elapsed_ + by.count();
    QCoreApplication::sendPostedEvents();
    for (;;) {
        FakeTimer *next = nullptr;
        for (auto *t : timers_) {
            if (!t->active_ || t->deadline_ > target)
                continue;
            // On equal deadlines the lower seq_ wins, so the timer armed first fires first.
            if (!next || t->deadline_ < next->deadline_ || (t->deadline_ == next->deadline_ && t->seq_ < next->seq_))
                next = t;
        }
        if (!next)
            break;
        // An overdue deadline must not pull time backwards.
        elapsed_ = std::max(elapsed_, next->deadline_);
        if (next->singleShot_) {
            // Cleared before the signal, so a slot sees the timer as inactive and can start it
            // again.
            next->active_ = false;
        } else {
            // At least 1 ms per round, or a zero interval would never pass target and the loop
            // would not end. With interval 100, advance(250) from 0 fires at 100 and 200 and
            // leaves the deadline at 300.
            next->deadline_ += std::max<qint64>(next->interval_, 1);
            next->seq_ = ++seq_;
        }
        QPointer<FakeTimer> guard(next);
        emit next->timeout();
        QCoreApplication::sendPostedEvents();
    }
    elapsed_ = target;
    QCoreApplication::sendPostedEvents();
}

int FakeClock::activeTimers() const
{
    int n = 0;
    for (auto *t : timers_)
        n += t->active_ ? 1 : 0;
    return n;
}

qint64 FakeClock::nextDeadlineIn() const
{
    qint64 best = -1;
    for (auto *t : timers_)
        if (t->active_ && (best < 0 || t->deadline_ - elapsed_ < best))
            best = t->deadline_ - elapsed_;
    return best;
}

FakeTimer::FakeTimer(FakeClock *clock) : clock_(clock)
{
    clock->timers_.append(this);
}

FakeTimer::~FakeTimer()
{
    if (clock_)
        clock_->timers_.removeAll(this);
}

void FakeTimer::start(std::chrono::milliseconds interval)
{
    if (!clock_)
        return;
    interval_ = interval.count();
    deadline_ = clock_->elapsed_ + interval_;
    seq_ = ++clock_->seq_;
    active_ = true;
}

} // namespace zuno::test
