// Parts run side by side on Qt's global pool, the caller taking parts too: they
// finish however few threads the pool has, also when the caller is itself one of
// the pool's threads and when parts start parts of their own.
#include "core/async/pool_parts.h"
#include "pool_threads.h"
#include "test_main.h"

#include <QFuture>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <numeric>
#include <stdexcept>

using namespace zuno;
using namespace zuno::test;

namespace {

// The parts at the bottom of a tree of parts `depth` levels deep, each level
// cutting each of its parts into four.
qint64 leaves(int n, int depth)
{
    const QList<qint64> counts =
        mapParts<qint64>(QList<int>(n), [depth](int) { return depth == 0 ? qint64(1) : leaves(4, depth - 1); });
    return std::accumulate(counts.cbegin(), counts.cend(), qint64(0));
}

void threadRows()
{
    QTest::addColumn<int>("threads");
    QTest::newRow("one pool thread") << 1;
    QTest::newRow("two pool threads") << 2;
    QTest::newRow("eight pool threads") << 8;
}

// Waits for `future` with the event loop turning; false after `ms`.
template<class T>
bool finishes(const QFuture<T> &future, int ms = 10000)
{
    return QTest::qWaitFor([&] { return future.isFinished(); }, ms);
}

} // namespace

class TestPoolParts : public QObject {
    Q_OBJECT
private slots:
    void init() { QThreadPool::globalInstance()->waitForDone(5000); }

    // Results in order, each part once, from the UI thread.
    void mapsInOrder_data() { threadRows(); }
    void mapsInOrder()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        QList<int> in(1000);
        std::iota(in.begin(), in.end(), 0);
        std::atomic<int> calls{0};
        const QList<QString> out = mapParts<QString>(in, [&](int v) {
            ++calls;
            return QString::number(v * 2);
        });
        QCOMPARE(calls.load(), 1000);
        QCOMPARE(out.size(), qsizetype(1000));
        for (int i = 0; i < 1000; ++i)
            QCOMPARE(out.at(i), QString::number(i * 2));
        QVERIFY(mapParts<int>(QList<int>{}, [](int v) { return v; }).isEmpty());
    }

    // Started on every thread of the global pool at once, each cutting its work
    // into parts three levels deep: no thread is left waiting for a part that
    // only a waiting thread could run.
    void partsFromEveryPoolThreadFinish_data() { threadRows(); }
    void partsFromEveryPoolThreadFinish()
    {
        QFETCH(int, threads);
        const GlobalPoolThreads pool(threads);
        QList<QFuture<qint64>> outer;
        for (int t = 0; t < threads + 1; ++t)
            outer << QtConcurrent::run([] { return leaves(50, 3); });
        for (const QFuture<qint64> &f : outer) {
            QVERIFY(finishes(f));
            QCOMPARE(f.result(), qint64(50 * 4 * 4 * 4));
        }
    }

    // A part that throws: the others still run, and the caller gets the error
    // only after all of them ended (their data lives on its stack).
    void throwsAfterEveryPartEnded()
    {
        const GlobalPoolThreads pool(2);
        std::atomic<int> ended{0};
        bool thrown = false;
        try {
            runParts(40, [&](qsizetype i) {
                if (i == 3)
                    throw std::runtime_error("bad part");
                QThread::usleep(200);
                ++ended;
            });
        } catch (const std::runtime_error &e) {
            thrown = QByteArray(e.what()) == "bad part";
        }
        QVERIFY(thrown);
        QCOMPARE(ended.load(), 39);
    }

    // A raised stop flag skips the parts not yet begun, on the caller's thread
    // and on the helpers', and reaches parts started inside parts.
    void stopSkipsWhatIsLeft()
    {
        const GlobalPoolThreads pool(2);
        auto stop = std::make_shared<std::atomic<bool>>(false);
        std::atomic<int> ran{0};
        std::atomic<int> nestedRan{0};
        {
            StopScope scope(stop);
            QVERIFY(!stopRequested());
            runParts(200, [&](qsizetype i) {
                ++ran;
                if (i == 0) {
                    stop->store(true);
                    runParts(10, [&](qsizetype) { ++nestedRan; });
                }
            });
            QVERIFY(stopRequested());
        }
        QVERIFY(!stopRequested()); // the scope ended
        QVERIFY2(ran.load() < 200, qPrintable(QString::number(ran.load())));
        QCOMPARE(nestedRan.load(), 0);
    }
};

ZUNO_TEST_MAIN(TestPoolParts)
#include "tst_pool_parts.moc"
