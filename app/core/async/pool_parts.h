// Work cut into parts that run side by side on Qt's global thread pool, the
// calling thread taking parts too. The caller never sleeps on a part no thread
// has taken: it runs whatever is left itself and then waits only for the parts
// other threads are running. So it is safe from a pool thread and on one CPU,
// where QtConcurrent's blocking calls wait for parts queued behind themselves.
#pragma once

#include "app_export.h"

#include <QList>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;

namespace zuno {

// Runs part(0) … part(count - 1), each once, and returns when all have ended.
// The first exception a part throws is thrown here after the others ended.
// Parts not yet begun when the calling thread's stop flag is raised are skipped.
ZUNO_APP_EXPORT void runParts(qsizetype count, const std::function<void(qsizetype)> &part);

// `map` of each element, in order.
template<class Out, class In, class Map>
QList<Out> mapParts(const QList<In> &in, Map map)
{
    QList<Out> out(in.size());
    Out *to = out.data();
    const In *from = in.constData();
    runParts(in.size(), [&](qsizetype i) { to[i] = map(from[i]); });
    return out;
}

// A flag that, once raised, stops the parts that work started under a
// `StopScope` of it still has to run: its result will not be read.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

class ZUNO_APP_EXPORT StopScope {
public:
    explicit StopScope(StopFlag flag);
    ~StopScope();
    StopScope(const StopScope &) = delete;
    StopScope &operator=(const StopScope &) = delete;

private:
    StopFlag previous_;
};

// Whether the work on this thread was told to stop.
ZUNO_APP_EXPORT bool stopRequested();

// The pool whole frames decode on: not the global pool, which runs their parts,
// so a decode waiting for its parts never holds a thread they need. Two at a
// time: a decode that was dropped may still be ending while the next one runs.
// The application's end waits for its decodes before the global pool goes.
ZUNO_APP_EXPORT QThreadPool &decodePool();

} // namespace zuno
