// A wait with a limit on the injectable clock: the task's value, or
// TimeLimitExceeded once the limit has passed. The task itself keeps running
// after a time-out; its late answer is dropped.
#pragma once

#include "core/platform/clock.h"
#include "core/base/completion.h"

#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zuno {

class TimeLimitExceeded : public std::runtime_error {
public:
    explicit TimeLimitExceeded(std::chrono::milliseconds limit)
        : std::runtime_error("no answer within " + std::to_string(limit.count()) + " ms")
    {
    }
};

namespace detail {
// Shared state of the task and the timer. runRace holds a strong reference, so a task that ends
// after the time-out still finds it alive.
template<class T>
struct TimeRace {
    // Exactly one of the three is set: a value, an error or timedOut.
    struct Outcome {
        std::optional<T> value;
        std::exception_ptr error;
        bool timedOut = false;
    };
    Completion<Outcome> done;
    std::unique_ptr<QObject> timerContext = std::make_unique<QObject>();
};

template<class T>
QCoro::Task<> runRace(QCoro::Task<T> task, std::shared_ptr<TimeRace<T>> race)
{
    try {
        // The value passes through a local and an optional, so T cannot be void.
        T value = co_await std::move(task);
        race->done.complete({std::optional<T>(std::move(value)), nullptr, false});
    } catch (...) {
        race->done.complete({std::nullopt, std::current_exception(), false});
    }
}
} // namespace detail

template<class T>
QCoro::Task<T> withTimeLimit(Clock &clock, QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto race = std::make_shared<detail::TimeRace<T>>();
    // The timer holds only a weak reference, so a pending timer does not keep a finished race
    // alive.
    std::weak_ptr<detail::TimeRace<T>> weak = race;
    clock.singleShot(limit, race->timerContext.get(), [weak] {
        if (auto r = weak.lock())
            r->done.complete({std::nullopt, nullptr, true});
    });
    (void)detail::runRace<T>(std::move(task), race);
    auto wait = race->done.wait();
    typename detail::TimeRace<T>::Outcome outcome = co_await std::move(wait);
    // The wait is over, so the timer's context object goes at once instead of lasting as long as
    // the race.
    race->timerContext.reset();
    if (outcome.timedOut)
        throw TimeLimitExceeded(limit);
    if (outcome.error)
        std::rethrow_exception(outcome.error);
    // Reached with neither a time-out nor an error, so the optional holds a value.
    co_return std::move(*outcome.value);
}

} // namespace zuno
