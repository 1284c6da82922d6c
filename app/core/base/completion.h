// A one-shot result that coroutines can wait for: a sheet, menu, dialog or page
// completes it when it closes, and whoever opened it co_awaits the value.
// Waiters resume from the event loop, never inside complete(), so the widget
// that completes (often from its own click handler) is never re-entered.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zuno {

// The value of a completion that carries none (QCoro tasks cannot hold std::monostate).
struct Unit {};

template<class T>
class Completion {
    struct State {
        std::optional<T> value;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    Completion() : state_(std::make_shared<State>()) {}

    bool isDone() const { return state_->value.has_value(); }

    // The first completion wins; later ones are ignored.
    void complete(T value) const
    {
        if (state_->value)
            return;
        state_->value.emplace(std::move(value));
        auto waiters = std::exchange(state_->waiters, {});
        for (auto h : waiters) {
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [h] { h.resume(); }, Qt::QueuedConnection);
            else
                h.resume();
        }
    }

    QCoro::Task<T> wait() const { return waitOn(state_); }

private:
    // Holds a plain pointer: g++ 12 may destroy a braced temporary in a co_await
    // expression twice, which must not touch a reference count.
    struct Awaiter {
        State *state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<T> waitOn(std::shared_ptr<State> state)
    {
        co_await Awaiter{state.get()};
        // A copy: QCoro 0.8 moves from an lvalue given to co_return, which would
        // empty the value for every later waiter.
        co_return T(*state->value);
    }

    std::shared_ptr<State> state_;
};

} // namespace zuno
