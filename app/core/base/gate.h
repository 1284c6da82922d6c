// A gate that any number of coroutines can wait on until something has ended
// (a store's first load, a send in flight). Waiters resume from the event loop,
// never inside open().
#pragma once

#include "core/base/latch.h"

#include <QCoroTask>

#include <memory>
#include <vector>

namespace zuno {

class Gate {
public:
    bool isOpen() const { return open_; }

    // Idempotent.
    void open()
    {
        if (open_)
            return;
        open_ = true;
        for (auto &latch : std::exchange(waiters_, {}))
            latch->open();
    }

    // Completes at once when open. The caller checks that its own object still
    // lives after the wait: a gate that dies closed never wakes its waiters.
    QCoro::Task<> wait()
    {
        if (open_)
            co_return;
        auto latch = std::make_shared<Latch>();
        waiters_.push_back(latch);
        co_await *latch;
    }

private:
    bool open_ = false;
    std::vector<std::shared_ptr<Latch>> waiters_;
};

} // namespace zuno
