// A broadcast stream that delivers on a later turn of the event loop.
//
// `add` only queues the value; one posted call then hands every queued value to
// the subscribers, in the order of adding. So a listener always runs after the
// code that added the value has finished its step, and a status such as
// "disconnected" reaches it only once the step that caused it is complete.
//
// Who receives a value is fixed when it is added: a listener gets exactly the
// values added after it subscribed (nothing is kept for late listeners), and a
// value added while nobody listens is lost. Dropping the Subscription stops
// delivery at once, also for values already queued. Nothing is dropped,
// duplicated or reordered otherwise; delivery is batched (one posted call per
// burst), so a flood of values costs one event-loop turn, not one per value.
#pragma once

#include "core/base/cell.h"

#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>

namespace zuno {

template<class E>
class AsyncStream {
public:
    // Deliveries are posted to `context`'s thread and vanish with it.
    explicit AsyncStream(QObject *context) : context_(context) {}
    AsyncStream(const AsyncStream &) = delete;
    AsyncStream &operator=(const AsyncStream &) = delete;

    Subscription subscribe(std::function<void(const E &)> fn)
    {
        const std::uint64_t since = nextSeq_;
        return signal_.subscribe([since, fn = std::move(fn)](const Item &item) {
            if (item.seq >= since)
                fn(item.value);
        });
    }
    // As `subscribe`, with each value's number: values are numbered in the order
    // of adding, so a listener can tell those added before a `position()` it took.
    Subscription subscribeNumbered(std::function<void(std::uint64_t, const E &)> fn)
    {
        const std::uint64_t since = nextSeq_;
        return signal_.subscribe([since, fn = std::move(fn)](const Item &item) {
            if (item.seq >= since)
                fn(item.seq, item.value);
        });
    }
    // The number the next value added will carry.
    std::uint64_t position() const { return nextSeq_; }

    void add(E value)
    {
        if (signal_.subscriberCount() == 0) {
            ++nextSeq_;
            return;
        }
        pending_.push_back(Item{nextSeq_++, std::move(value)});
        if (!scheduled_) {
            scheduled_ = true;
            QMetaObject::invokeMethod(context_, [this] { flush(); }, Qt::QueuedConnection);
        }
    }

    std::size_t subscriberCount() const { return signal_.subscriberCount(); }
    std::size_t pendingCount() const { return pending_.size(); }

private:
    struct Item {
        std::uint64_t seq;
        E value;
    };

    void flush()
    {
        scheduled_ = false;
        // Values added by a listener during this loop are delivered in the same loop,
        // after the ones already queued.
        while (!pending_.empty()) {
            Item item = std::move(pending_.front());
            pending_.pop_front();
            signal_.publish(item);
        }
    }

    QObject *context_;
    EventSignal<Item> signal_;
    std::deque<Item> pending_;
    std::uint64_t nextSeq_ = 0;
    bool scheduled_ = false;
};

} // namespace zuno
