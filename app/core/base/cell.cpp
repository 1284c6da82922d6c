/*
 * Keeps the links between cells and the derived cells that read them, and delivers change notices.
 * While a derived cell computes, a file-level pointer names it, and a cell read through get()
 * links itself to it. The link is stored on both sides, so either end can be destroyed first. A
 * change reaches dependents before plain watchers.
 */
#include "core/base/cell.h"

#include <QDebug>

#include <algorithm>

namespace zuno::detail {

void reportHandlerError(const char *what)
{
    qWarning().noquote() << "[state] event handler failed:" << what;
}

std::uint64_t WatcherList::add(Fn fn)
{
    const auto id = nextId_++;
    entries_.push_back({id, std::make_shared<Fn>(std::move(fn))});
    return id;
}

void WatcherList::remove(std::uint64_t id)
{
    // Only empties the slot: erasing the entry here would shift the list under a notifyAll loop
    // that is calling this very watcher.
    for (auto &e : entries_)
        if (e.id == id)
            e.fn.reset();
}

void WatcherList::notifyAll()
{
    // Watchers added while notifying wait for the next change.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count && i < entries_.size(); ++i) {
        // The copied pointer keeps the function alive while it runs, even if it cancels its own
        // subscription.
        auto fn = entries_[i].fn;
        if (fn)
            (*fn)();
    }
    std::erase_if(entries_, [](const Entry &e) { return !e.fn; });
}

bool WatcherList::empty() const
{
    return std::none_of(entries_.begin(), entries_.end(), [](const Entry &e) { return bool(e.fn); });
}

namespace {
// The derived cell currently computing; cells read meanwhile become its dependencies.
DerivedBase *g_tracking = nullptr;
} // namespace

Observable::Observable() : watchers_(std::make_shared<WatcherList>()) {}

Observable::~Observable()
{
    // Walks a copy because dependencyGone erases from dependents_. The dependents are not marked
    // dirty and keep their last value.
    for (auto *d : std::vector<DerivedBase *>(dependents_))
        d->dependencyGone(this);
}

Subscription Observable::watchRaw(std::function<void()> fn)
{
    const auto id = watchers_->add(std::move(fn));
    std::weak_ptr<WatcherList> weak = watchers_;
    return Subscription([weak, id] {
        if (auto l = weak.lock())
            l->remove(id);
    });
}

bool Observable::observed() const
{
    return !watchers_->empty() || !dependents_.empty();
}

void Observable::changed()
{
    // Derived cells first, so watchers reading them see fresh values.
    for (auto *d : std::vector<DerivedBase *>(dependents_)) {
        // An earlier dependent may have unlinked or destroyed d, so d is touched only if it is
        // still listed.
        if (std::find(dependents_.begin(), dependents_.end(), d) != dependents_.end())
            d->dependencyChanged();
    }
    // A watcher may destroy this cell; the local pointer keeps the list alive until the pass ends.
    auto keep = watchers_;
    keep->notifyAll();
}

void Observable::track() const
{
    if (g_tracking && g_tracking != this)
        const_cast<Observable *>(this)->addDependent(g_tracking);
}

void Observable::addDependent(DerivedBase *d)
{
    if (std::find(dependents_.begin(), dependents_.end(), d) != dependents_.end())
        return;
    dependents_.push_back(d);
    d->deps_.push_back(this);
}

void Observable::removeDependent(DerivedBase *d)
{
    std::erase(dependents_, d);
}

DerivedBase::~DerivedBase()
{
    clearDependencies();
}

void DerivedBase::trackDependencies(const std::function<void()> &fn)
{
    // Links are rebuilt on each run, so a cell read only on a branch no longer taken stops causing
    // recomputation.
    clearDependencies();
    // Runs nest when fn reads another dirty derived cell, so the outer one is put back afterwards,
    // also on a throw.
    DerivedBase *previous = g_tracking;
    g_tracking = this;
    try {
        fn();
    } catch (...) {
        g_tracking = previous;
        throw;
    }
    g_tracking = previous;
}

void DerivedBase::clearDependencies()
{
    for (auto *o : deps_)
        o->removeDependent(this);
    deps_.clear();
}

void DerivedBase::dependencyGone(Observable *o)
{
    std::erase(deps_, o);
    o->removeDependent(this);
}

} // namespace zuno::detail
