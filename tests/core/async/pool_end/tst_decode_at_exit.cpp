// A decode still running when the application ends takes its parts from the
// global pool: it must have ended before that pool is deleted.
#include "core/async/pool_parts.h"

#include <QCoreApplication>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <cstdio>

int main(int argc, char *argv[])
{
    auto *app = new QCoreApplication(argc, argv);
    static std::atomic<bool> globalGone{false};
    static std::atomic<bool> started{false};
    static std::atomic<int> partsAfterGlobalGone{0};
    static std::atomic<int> partsRun{0};
    QObject::connect(QThreadPool::globalInstance(), &QObject::destroyed, [] { globalGone = true; });

    (void)QtConcurrent::run(&zuno::decodePool(), [] {
        started = true;
        // Still at work when the application begins to end.
        QThread::msleep(300);
        for (int round = 0; round < 20; ++round)
            zuno::runParts(4, [](qsizetype) {
                ++partsRun;
                if (globalGone)
                    ++partsAfterGlobalGone;
            });
    });
    while (!started)
        QThread::yieldCurrentThread();
    delete app;

    if (partsRun != 80 || partsAfterGlobalGone != 0) {
        std::fprintf(stderr, "FAIL: %d parts ran, %d of them after the global pool was deleted\n", partsRun.load(),
                     partsAfterGlobalGone.load());
        return 1;
    }
    std::puts("PASS: the decode ended before the global pool was deleted");
    return 0;
}
