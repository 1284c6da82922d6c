// A one-shot gate that one coroutine can wait on. Opening it resumes the waiter
// from the event loop, never from inside the caller of open(), so whatever
// opened it (a timer's signal, a network reply) has returned before the waiter runs.
#pragma once

#include <QObject>

#include <coroutine>
#include <utility>

namespace zuno {

class Latch : public QObject {
public:
    using QObject::QObject;

    bool isOpen() const { return open_; }

    // Idempotent; the first call wins.
    void open()
    {
        if (open_)
            return;
        open_ = true;
        if (waiter_) {
            // The waiter's frame owns this latch while it waits, so the queued
            // call cannot outlive its context.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    auto h = std::exchange(waiter_, nullptr);
                    if (h)
                        h.resume();
                },
                Qt::QueuedConnection);
        }
    }

    auto operator co_await()
    {
        struct Awaiter {
            Latch *latch;
            bool await_ready() const noexcept { return latch->open_; }
            void await_suspend(std::coroutine_handle<> h) noexcept { latch->waiter_ = h; }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }

private:
    bool open_ = false;
    std::coroutine_handle<> waiter_;
};

} // namespace zuno
