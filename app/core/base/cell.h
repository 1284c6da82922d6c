// The state layer: value cells, derived cells, keyed views and the event signal.
// Everything is single-threaded (the UI thread); notification is synchronous and
// in subscription order. See cell.cpp for the bookkeeping shared by all cells.
#pragma once

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <utility>
#include <vector>

namespace zuno {

// Owning handle of one watcher registration; dropping it unsubscribes.
// Safe to outlive the cell it came from.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    Subscription(Subscription &&o) noexcept : cancel_(std::exchange(o.cancel_, nullptr)) {}
    Subscription &operator=(Subscription &&o) noexcept
    {
        if (this != &o) {
            reset();
            cancel_ = std::exchange(o.cancel_, nullptr);
        }
        return *this;
    }
    ~Subscription() { reset(); }
    void reset()
    {
        if (auto c = std::exchange(cancel_, nullptr))
            c();
    }
    bool active() const { return bool(cancel_); }

private:
    std::function<void()> cancel_;
};

// A bag of subscriptions owned by a widget or controller.
class SubscriptionBag {
public:
    void add(Subscription s) { subs_.push_back(std::move(s)); }
    SubscriptionBag &operator+=(Subscription s)
    {
        add(std::move(s));
        return *this;
    }
    void clear() { subs_.clear(); }

private:
    std::vector<Subscription> subs_;
};

namespace detail {

void reportHandlerError(const char *what);

// Ordered list of callbacks; removal during notification is safe.
class WatcherList {
public:
    using Fn = std::function<void()>;
    std::uint64_t add(Fn fn);
    void remove(std::uint64_t id);
    void notifyAll();
    bool empty() const;

private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Fn> fn; // null once removed
    };
    std::vector<Entry> entries_;
    std::uint64_t nextId_ = 1;
};

class DerivedBase;

// Common base of every readable cell: watchers plus the derived cells that read it.
class Observable {
public:
    Observable();
    virtual ~Observable();
    Observable(const Observable &) = delete;
    Observable &operator=(const Observable &) = delete;

    // Registers a change callback; the value is read by the caller.
    Subscription watchRaw(std::function<void()> fn);
    bool observed() const;

protected:
    // Called by a cell once its value has changed.
    void changed();
    // Records this cell as a dependency of the derived cell now computing, if any.
    void track() const;

private:
    friend class DerivedBase;
    void addDependent(DerivedBase *d);
    void removeDependent(DerivedBase *d);

    std::shared_ptr<WatcherList> watchers_;
    std::vector<DerivedBase *> dependents_;
};

class DerivedBase : public Observable {
public:
    ~DerivedBase() override;

protected:
    // Runs fn while recording every cell it reads as a dependency.
    void trackDependencies(const std::function<void()> &fn);
    // A dependency changed: recompute now when watched, else mark dirty.
    virtual void dependencyChanged() = 0;
    bool dirty_ = true;

private:
    friend class Observable;
    void clearDependencies();
    void dependencyGone(Observable *o);
    std::vector<Observable *> deps_;
};

} // namespace detail

// A cell holding one value. `set` notifies only when the value differs.
template<class T>
class Cell : public detail::Observable {
public:
    explicit Cell(T initial = T{}) : value_(std::move(initial)) {}

    const T &get() const
    {
        track();
        return value_;
    }
    // Reads without registering a dependency.
    const T &peek() const { return value_; }

    void set(T v)
    {
        if (v == value_)
            return;
        value_ = std::move(v);
        changed();
    }
    template<class F>
    void update(F &&f)
    {
        T copy = value_;
        f(copy);
        set(std::move(copy));
    }

    // Changes the value in place; f returns whether it changed anything, and
    // watchers hear of it only then. For large implicitly shared values on hot
    // paths: nothing is copied unless somebody else still holds the old value.
    template<class F>
    void mutate(F &&f)
    {
        if (f(value_))
            changed();
    }

    Subscription watch(std::function<void(const T &)> fn)
    {
        return watchRaw([this, fn = std::move(fn)] { fn(value_); });
    }

private:
    T value_;
};

// A read-only cell computed from the cells it reads; lazy while nobody watches it.
template<class T>
class Derived : public detail::DerivedBase {
public:
    explicit Derived(std::function<T()> compute) : compute_(std::move(compute)) {}

    const T &get() const
    {
        track();
        const_cast<Derived *>(this)->refresh();
        return *value_;
    }
    const T &peek() const
    {
        const_cast<Derived *>(this)->refresh();
        return *value_;
    }

    Subscription watch(std::function<void(const T &)> fn)
    {
        refresh(); // start tracking so changes reach us
        return watchRaw([this, fn = std::move(fn)] { fn(*value_); });
    }

protected:
    void dependencyChanged() override
    {
        dirty_ = true;
        if (!observed())
            return;
        std::optional<T> before = std::move(value_);
        value_.reset();
        refresh();
        if (!before || !(*before == *value_))
            changed();
    }

private:
    void refresh()
    {
        if (!dirty_ && value_)
            return;
        std::optional<T> next;
        trackDependencies([&] { next.emplace(compute_()); });
        value_ = std::move(next);
        dirty_ = false;
    }

    std::function<T()> compute_;
    std::optional<T> value_;
};

// One derived cell per key, created on first use and kept for the container's life.
template<class K, class T>
class Family {
public:
    explicit Family(std::function<T(const K &)> compute) : compute_(std::move(compute)) {}
    Derived<T> &operator()(const K &key)
    {
        auto it = cells_.find(key);
        if (it == cells_.end()) {
            auto compute = compute_;
            it = cells_.emplace(key, std::make_unique<Derived<T>>([compute, key] { return compute(key); })).first;
        }
        return *it->second;
    }
    std::size_t size() const { return cells_.size(); }

private:
    std::function<T(const K &)> compute_;
    std::map<K, std::unique_ptr<Derived<T>>> cells_;
};

// A stream of values: every emitted value reaches every subscriber once, in order,
// even when it equals the previous one. Emits from inside a delivery are queued so
// that all subscribers see the same order.
template<class E>
class EventSignal {
public:
    EventSignal() = default;
    EventSignal(const EventSignal &) = delete;
    EventSignal &operator=(const EventSignal &) = delete;
    ~EventSignal() { *alive_ = false; }

    Subscription subscribe(std::function<void(const E &)> fn)
    {
        const std::uint64_t id = nextId_++;
        handlers_.push_back({id, std::make_shared<std::function<void(const E &)>>(std::move(fn))});
        std::weak_ptr<bool> alive = alive_;
        return Subscription([this, id, alive] {
            auto a = alive.lock();
            if (!a || !*a)
                return;
            for (auto &h : handlers_)
                if (h.id == id)
                    h.fn.reset();
            if (!delivering_)
                std::erase_if(handlers_, [](const Handler &h) { return !h.fn; });
        });
    }

    void publish(const E &event)
    {
        queue_.push_back(event);
        if (delivering_)
            return;
        delivering_ = true;
        std::size_t next = 0;
        while (next < queue_.size()) {
            const E e = std::move(queue_[next++]);
            // New subscribers start with the next event; dropped ones stop at once.
            const std::size_t count = handlers_.size();
            for (std::size_t i = 0; i < count && i < handlers_.size(); ++i) {
                auto fn = handlers_[i].fn;
                if (!fn)
                    continue;
                // One failing consumer must not starve the others.
                try {
                    (*fn)(e);
                } catch (const std::exception &ex) {
                    detail::reportHandlerError(ex.what());
                } catch (...) {
                    detail::reportHandlerError("unknown error");
                }
            }
        }
        queue_.clear();
        std::erase_if(handlers_, [](const Handler &h) { return !h.fn; });
        delivering_ = false;
    }

    std::size_t subscriberCount() const
    {
        std::size_t n = 0;
        for (auto &h : handlers_)
            n += h.fn ? 1 : 0;
        return n;
    }

private:
    struct Handler {
        std::uint64_t id;
        std::shared_ptr<std::function<void(const E &)>> fn;
    };
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<Handler> handlers_;
    std::vector<E> queue_;
    std::uint64_t nextId_ = 1;
    bool delivering_ = false;
};

// Ties a subscription to a QObject: it is dropped when the object is destroyed.
inline void bindTo(QObject *owner, Subscription sub)
{
    auto *holder = new QObject(owner);
    auto shared = std::make_shared<Subscription>(std::move(sub));
    QObject::connect(holder, &QObject::destroyed, [shared] { shared->reset(); });
}

// A controller owns one state cell and offers operations on it.
template<class S>
class StateController : public QObject {
public:
    explicit StateController(S initial = S{}, QObject *parent = nullptr) : QObject(parent), state_(std::move(initial)) {}
    Cell<S> &stateCell() { return state_; }
    const S &state() const { return state_.get(); }

protected:
    void setState(S s) { state_.set(std::move(s)); }

private:
    Cell<S> state_;
};

} // namespace zuno
