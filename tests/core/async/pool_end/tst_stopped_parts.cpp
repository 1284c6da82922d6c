// Work told to stop queues no helpers on the global pool: with the pool's one
// thread busy, a helper queued anyway would keep the parts (and whatever they
// hold) alive until that thread is free.
#include "core/async/pool_parts.h"
#include "pool_threads.h"
#include "test_main.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>

using namespace zuno;
using namespace zuno::test;

class TestStoppedParts : public QObject {
    Q_OBJECT
private slots:
    void noHelperOnceStopped_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::newRow("running") << false;
        QTest::newRow("stopped") << true;
    }

    void noHelperOnceStopped()
    {
        QFETCH(bool, stopped);
        const GlobalPoolThreads threads(1);
        QSemaphore busy, release;
        QThreadPool::globalInstance()->start([&] {
            busy.release();
            release.acquire();
        });
        busy.acquire();

        auto held = std::make_shared<int>(0);
        int ran = 0;
        {
            StopScope scope(std::make_shared<std::atomic<bool>>(stopped));
            runParts(8, [held, &ran](qsizetype) { ++ran; });
        }
        // The caller ran every part; a helper still queued holds a copy of them.
        QCOMPARE(ran, stopped ? 0 : 8);
        QCOMPARE(held.use_count() > 1, !stopped);

        release.release();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCOMPARE(held.use_count(), 1);
    }
};

ZUNO_TEST_MAIN(TestStoppedParts)
#include "tst_stopped_parts.moc"
