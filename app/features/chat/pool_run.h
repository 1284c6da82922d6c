// Runs pure picture decoding or encoding on the picture pool and hands back a
// future the UI thread awaits (with QCoro); the work must share nothing while it runs.
#pragma once

#include "core/images/picture_pool.h"

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <memory>
#include <type_traits>

namespace zuno {

template<class F>
QFuture<std::invoke_result_t<F>> runOnPool(F fn)
{
    using R = std::invoke_result_t<F>;
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    picturePool().start([promise, fn = std::move(fn)]() mutable {
        promise->addResult(fn());
        promise->finish();
    });
    return future;
}

} // namespace zuno
