// Qt's global thread pool held to a number of threads while this lives: one
// thread is what a machine with one CPU gives the client.
#pragma once

#include <QThreadPool>

namespace zuno::test {

class GlobalPoolThreads {
    int before_;

public:
    explicit GlobalPoolThreads(int threads) : before_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~GlobalPoolThreads() { QThreadPool::globalInstance()->setMaxThreadCount(before_); }
    GlobalPoolThreads(const GlobalPoolThreads &) = delete;
    GlobalPoolThreads &operator=(const GlobalPoolThreads &) = delete;
};

} // namespace zuno::test
