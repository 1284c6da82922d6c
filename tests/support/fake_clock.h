// A clock that only moves when the test says so. Timers fire in deadline order
// while advancing; posted events run after each fire so queued work keeps up.
#pragma once

#include "core/platform/clock.h"

#include <QList>
#include <QPointer>

namespace zuno::test {

class FakeClock final : public Clock {
    Q_OBJECT
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 12, 16), QTime(10, 0)), QObject *parent = nullptr);
    QDateTime now() const override { return wallBase_.addMSecs(elapsed_); }
    qint64 monotonicMs() const override { return elapsed_; }
    std::unique_ptr<ClockTimer> createTimer() override;

    // Moves time forward, firing every timer that falls due on the way.
    void advance(std::chrono::milliseconds by);
    void advance(qint64 ms) { advance(std::chrono::milliseconds(ms)); }
    // Changes the wall time only (a user changing the system clock).
    void setWallTime(const QDateTime &t) { wallBase_ = t.addMSecs(-elapsed_); }
    int activeTimers() const;
    // The delay until the next timer fires, or -1.
    qint64 nextDeadlineIn() const;

private:
    friend class FakeTimer;
    QList<class FakeTimer *> timers_;
    QDateTime wallBase_;
    qint64 elapsed_ = 0;
    quint64 seq_ = 0;
};

class FakeTimer final : public ClockTimer {
    Q_OBJECT
public:
    explicit FakeTimer(FakeClock *clock);
    ~FakeTimer() override;
    void start(std::chrono::milliseconds interval) override;
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    void setSingleShot(bool s) override { singleShot_ = s; }

private:
    friend class FakeClock;
    QPointer<FakeClock> clock_;
    qint64 interval_ = 0;
    qint64 deadline_ = 0;
    quint64 seq_ = 0;
    bool active_ = false;
    bool singleShot_ = false;
};

} // namespace zuno::test
