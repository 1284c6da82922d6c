#include "core/images/picture_pool.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

namespace zuno {

QThreadPool &picturePool()
{
    // Owned by the application, whose end waits for the work still running.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        // Two decodes at once and a file read or write beside them, never all
        // the cores: painting's own helpers need one.
        pool->setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
    }
    return *pool;
}

} // namespace zuno
