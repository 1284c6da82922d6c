// A cell whose value comes from a task: loading, a value or an error.
//
// Like a derived cell it reads other cells while it sets its fetch up, and those
// reads are its dependencies. When one of them changes the fetch runs again and
// what was shown is dropped (it belonged to the old inputs); `invalidate` runs it
// again for the same inputs and keeps what was shown, marked as loading, until
// the answer comes. Only the newest fetch may land: an older one that ends late
// is dropped. Lazy while nobody watches it: it fetches on first read or watch.
#pragma once

#include "core/base/completion.h"
#include "core/base/cell.h"

#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace zuno {

// A short text of a failure for the debug log (never for the screen).
QString describeAsyncError(const std::exception_ptr &error);

template<class T>
struct AsyncValue {
    std::optional<T> value;   // the last value; kept while an invalidated fetch runs
    std::exception_ptr error; // the last failure; kept while an invalidated fetch runs
    bool loading = false;

    bool hasValue() const { return value.has_value(); }
    bool hasError() const { return bool(error); }
    bool isLoading() const { return loading; }
    // Neither loading nor holding anything (the source had nothing to fetch).
    bool isIdle() const { return !loading && !value && !error; }

    static AsyncValue data(T v) { return AsyncValue{std::move(v), nullptr, false}; }
    static AsyncValue failure(std::exception_ptr e) { return AsyncValue{std::nullopt, std::move(e), false}; }
    static AsyncValue pending() { return AsyncValue{std::nullopt, nullptr, true}; }

    bool operator==(const AsyncValue &) const = default;
};

// Handed to a fetch of several steps: whether its answer can still land (the
// cell lives and no newer fetch has started), so it need not take the next step.
struct AsyncTicket {
    std::function<bool()> current;
    bool stillWanted() const { return !current || current(); }
};

// What an AsyncCell's setup returns: a value known at once, a fetch, or nothing.
template<class T>
struct AsyncSource {
    std::optional<T> ready;
    std::function<QCoro::Task<T>(AsyncTicket)> fetch;

    static AsyncSource of(T v) { return AsyncSource{std::move(v), {}}; }
    static AsyncSource from(std::function<QCoro::Task<T>(AsyncTicket)> f)
    {
        return AsyncSource{std::nullopt, std::move(f)};
    }
    static AsyncSource from(std::function<QCoro::Task<T>()> f)
    {
        return AsyncSource{std::nullopt, [f = std::move(f)](AsyncTicket) { return f(); }};
    }
    static AsyncSource none() { return AsyncSource{}; }
};

template<class T>
class AsyncCell : public detail::DerivedBase {
public:
    using Setup = std::function<AsyncSource<T>()>;

    explicit AsyncCell(Setup setup) : setup_(std::move(setup)), life_(std::make_shared<Life>(Life{this})) {}
    ~AsyncCell() override
    {
        life_->cell = nullptr;
        waiters_.complete(Unit{});
    }

    const AsyncValue<T> &get() const
    {
        track();
        const_cast<AsyncCell *>(this)->refresh();
        return state_;
    }
    const AsyncValue<T> &peek() const
    {
        const_cast<AsyncCell *>(this)->refresh();
        return state_;
    }

    Subscription watch(std::function<void(const AsyncValue<T> &)> fn)
    {
        refresh();
        return watchRaw([this, fn = std::move(fn)] { fn(state_); });
    }

    // Fetches again for the same inputs; what is shown stays, marked as loading.
    void invalidate()
    {
        keep_ = true;
        dirty_ = true;
        ++generation_;
        if (observed())
            restartAndNotify();
    }

    // Completes once the cell is not loading (at once when it is not), with its value.
    QCoro::Task<AsyncValue<T>> settled() { return settledOf(life_); }

    // How many fetches were started (tests).
    int fetchesStarted() const { return fetches_; }

protected:
    void dependencyChanged() override
    {
        dirty_ = true;
        keep_ = false;
        ++generation_;
        if (observed())
            restartAndNotify();
    }

private:
    struct Life {
        AsyncCell *cell;
    };

    void refresh()
    {
        if (dirty_)
            start();
    }

    void restartAndNotify()
    {
        const AsyncValue<T> before = state_;
        start();
        if (!(before == state_))
            changed();
    }

    void start()
    {
        dirty_ = false;
        const quint64 gen = ++generation_;
        std::optional<AsyncSource<T>> source;
        std::exception_ptr setupError;
        try {
            trackDependencies([&] { source.emplace(setup_()); });
        } catch (...) {
            setupError = std::current_exception();
        }
        AsyncValue<T> next;
        if (setupError) {
            next = AsyncValue<T>::failure(setupError);
        } else if (source->ready) {
            next = AsyncValue<T>::data(std::move(*source->ready));
        } else if (source->fetch) {
            if (keep_)
                next = state_;
            next.loading = true;
        }
        keep_ = false;
        publish(std::move(next));
        if (!setupError && !source->ready && source->fetch) {
            ++fetches_;
            starting_ = true;
            (void)runFetch(life_, gen, std::move(source->fetch));
            starting_ = false;
        }
    }

    // Replaces the state without telling watchers; wakes whoever waits for the end.
    void publish(AsyncValue<T> next)
    {
        state_ = std::move(next);
        if (!state_.loading)
            std::exchange(waiters_, Completion<Unit>{}).complete(Unit{});
    }

    void settle(quint64 gen, AsyncValue<T> next)
    {
        if (gen != generation_)
            return; // a newer fetch runs, or the inputs moved on
        if (starting_) {
            publish(std::move(next)); // the fetch ended before start() returned
            return;
        }
        const bool differs = !(state_ == next);
        publish(std::move(next));
        if (differs)
            changed();
    }

    static QCoro::Task<> runFetch(std::shared_ptr<Life> life, quint64 gen,
                                  std::function<QCoro::Task<T>(AsyncTicket)> fetch)
    {
        std::weak_ptr<Life> weak = life;
        AsyncTicket ticket{[weak, gen] {
            const auto l = weak.lock();
            return l && l->cell && l->cell->generation_ == gen;
        }};
        AsyncValue<T> next;
        try {
            next = AsyncValue<T>::data(co_await fetch(std::move(ticket)));
        } catch (...) {
            next = AsyncValue<T>::failure(std::current_exception());
        }
        if (life->cell)
            life->cell->settle(gen, std::move(next));
    }

    static QCoro::Task<AsyncValue<T>> settledOf(std::shared_ptr<Life> life)
    {
        while (life->cell && life->cell->peek().loading) {
            const Completion<Unit> waiters = life->cell->waiters_;
            co_await waiters.wait();
        }
        if (!life->cell)
            co_return AsyncValue<T>{};
        co_return AsyncValue<T>(life->cell->state_);
    }

    Setup setup_;
    std::shared_ptr<Life> life_;
    AsyncValue<T> state_;
    Completion<Unit> waiters_;
    quint64 generation_ = 0;
    int fetches_ = 0;
    bool keep_ = false;
    bool starting_ = false;
};

} // namespace zuno
