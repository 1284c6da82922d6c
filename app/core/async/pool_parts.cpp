#include "core/async/pool_parts.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThreadPool>
#include <QWaitCondition>

#include <algorithm>
#include <exception>
#include <utility>

namespace zuno {

namespace {

thread_local StopFlag currentStop;

// Shared by the caller and the helpers it queued; a helper that starts after
// every part was taken finds nothing to do and touches nothing of the caller's.
struct Parts {
    std::function<void(qsizetype)> part;
    qsizetype count = 0;
    StopFlag stop;
    std::atomic<qsizetype> next{0};
    std::atomic<qsizetype> ended{0};
    QMutex mutex;
    QWaitCondition allEnded;
    std::exception_ptr error; // the first, under the mutex
};

void takeParts(Parts &s)
{
    for (;;) {
        const qsizetype i = s.next.fetch_add(1);
        if (i >= s.count)
            return;
        if (!(s.stop && s.stop->load(std::memory_order_relaxed))) {
            try {
                s.part(i);
            } catch (...) {
                QMutexLocker lock(&s.mutex);
                if (!s.error)
                    s.error = std::current_exception();
            }
        }
        if (s.ended.fetch_add(1) + 1 == s.count) {
            QMutexLocker lock(&s.mutex);
            s.allEnded.wakeAll();
        }
    }
}

} // namespace

void runParts(qsizetype count, const std::function<void(qsizetype)> &part)
{
    if (count <= 0)
        return;
    auto s = std::make_shared<Parts>();
    s->part = part;
    s->count = count;
    s->stop = currentStop;
    // Work told to stop queues nothing: takeParts skips every part anyway.
    const bool stopped = s->stop && s->stop->load(std::memory_order_relaxed);
    // Gone once the application has begun to end: then the caller runs every part.
    if (QThreadPool *pool = count > 1 && !stopped ? QThreadPool::globalInstance() : nullptr) {
        const qsizetype helpers = std::min<qsizetype>(count - 1, std::max(1, pool->maxThreadCount()));
        for (qsizetype h = 0; h < helpers; ++h)
            pool->start([s] {
                StopScope scope(s->stop);
                takeParts(*s);
            });
    }
    takeParts(*s);
    QMutexLocker lock(&s->mutex);
    while (s->ended.load() < count)
        s->allEnded.wait(&s->mutex);
    if (s->error)
        std::rethrow_exception(s->error);
}

StopScope::StopScope(StopFlag flag) : previous_(std::exchange(currentStop, std::move(flag))) {}

StopScope::~StopScope()
{
    currentStop = std::move(previous_);
}

bool stopRequested()
{
    return currentStop && currentStop->load(std::memory_order_relaxed);
}

namespace {

QPointer<QThreadPool> theDecodePool;

// Decodes take parts from the global pool, which the application deletes right
// after its post routines and before its children: they must end first.
void endDecodePool()
{
    delete theDecodePool.data();
}

} // namespace

QThreadPool &decodePool()
{
    if (!theDecodePool) {
        QCoreApplication *app = QCoreApplication::instance();
        theDecodePool = new QThreadPool(app);
        theDecodePool->setMaxThreadCount(2);
        if (app)
            qAddPostRoutine(endDecodePool);
    }
    return *theDecodePool;
}

} // namespace zuno
