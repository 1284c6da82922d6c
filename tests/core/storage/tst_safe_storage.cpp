/*
 * Runs SafeStorage against a fake keychain and a real JSON file, and checks what its calls return,
 * which of the two holds each value afterwards, and whether file mode is on. Tests that need a
 * fault or an existing file set it up on a TestEnv before they fetch the storage from its
 * container. Simple calls go through await, which finishes the task at once; timing tests use
 * track and poll its record, since the test itself must move the fake clock. The kill test works
 * differently: it runs a separate writer process and inspects only the file left behind.
 */
#include "core/storage/safe_storage.h"
#include "test_env.h"
#include "test_main.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <sys/stat.h>

using namespace zuno;
using namespace zuno::test;
using namespace std::chrono_literals;

namespace {

// Follows a task without blocking, so a test can move the fake clock meanwhile.
template<class T>
struct Tracked {
    // Set last, so once it is true either value or error has been filled in.
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
};
// Stands in for void, which std::optional cannot hold.
struct Done {};

// Both parameters are taken by value, so the coroutine frame owns them and can outlive the call
// that started it. The exception is stored because the outer task is discarded and nobody would
// see it rethrown.
template<class T>
QCoro::Task<> trackInto(QCoro::Task<T> task, std::shared_ptr<Tracked<T>> out)
{
    try {
        out->value.emplace(co_await task);
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
// Kept apart from trackInto because awaiting a void task gives nothing to pass to emplace; an
// empty Done marks success instead.
QCoro::Task<> trackVoidInto(QCoro::Task<> task, std::shared_ptr<Tracked<Done>> out)
{
    try {
        co_await task;
        out->value.emplace();
    } catch (...) {
        out->error = std::current_exception();
    }
    out->done = true;
}
template<class T>
std::shared_ptr<Tracked<T>> track(QCoro::Task<T> &&task)
{
    // The record is shared between the coroutine and the test. QCoro tasks start at once and go on
    // running when their task object is dropped, so the work is already under way when this
    // returns.
    auto out = std::make_shared<Tracked<T>>();
    (void)trackInto<T>(std::move(task), out);
    return out;
}
// For Task<> this non-template overload is preferred over the template above.
std::shared_ptr<Tracked<Done>> track(QCoro::Task<> &&task)
{
    auto out = std::make_shared<Tracked<Done>>();
    (void)trackVoidInto(std::move(task), out);
    return out;
}

// A keychain whose writes take the time the test gives them, on the clock.
class DelayedKeychain final : public KeychainPlugin {
public:
    explicit DelayedKeychain(Clock &clock) : clock_(clock) {}
    QCoro::Task<ReadResult> readItem(QString, QString key) override
    {
        ReadResult r;
        // Absence is told by the status, not the value: a missing key also yields an empty string.
        r.status = items.contains(key) ? Status::Ok : Status::NotFound;
        r.value = items.value(key);
        co_return r;
    }
    QCoro::Task<Status> writeItem(QString, QString key, QString value) override
    {
        // Delays are used up in the order the calls arrive, whatever the key, and taken before the
        // wait, so overlapping writes each get their own. Once the list is empty, writes finish
        // without a wait.
        const int delay = delays.isEmpty() ? 0 : delays.takeFirst();
        if (delay > 0)
            co_await clock_.sleep(std::chrono::milliseconds(delay));
        // The item changes only after the wait. If two writes of one key overlapped here, the
        // quicker would land first and the slower would overwrite it.
        items[key] = value;
        landed << key + QLatin1Char('=') + value;
        co_return Status::Ok;
    }
    QCoro::Task<Status> deleteItem(QString, QString key) override
    {
        items.remove(key);
        landed << key + QStringLiteral("=none");
        co_return Status::Ok;
    }
    // Milliseconds on the clock, one entry per write call.
    QList<int> delays;
    QHash<QString, QString> items;
    // Changes in the order they took effect, which can differ from the order of the calls.
    QStringList landed;

private:
    // Held by reference, so the clock must outlive the keychain.
    Clock &clock_;
};

QString storagePath(const TestEnv &env)
{
    return QDir(env.settings.resolvedDataDir()).filePath(QStringLiteral("zuno_safe_storage.json"));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // Tests write the file before any storage has run, so the folder may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The QFile destructor flushes and closes, so the content is in place when the helper returns.
    f.write(bytes);
}

// The file's content as an object; a failed check when it is anything else.
QJsonObject fileObject(const QString &path)
{
    QFile f(path);
    // The marker key appears in no expected object, so a missing file cannot pass for an empty
    // one.
    if (!f.open(QIODevice::ReadOnly))
        return QJsonObject{{QStringLiteral("<missing>"), true}};
    QJsonParseError err{};
    const auto doc = QJsonDocument::fromJson(f.readAll(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return QJsonObject{{QStringLiteral("<not an object>"), true}};
    return doc.object();
}

QJsonObject parseObject(const QByteArray &json)
{
    // Comparing parsed objects makes key order and spacing irrelevant.
    return QJsonDocument::fromJson(json).object();
}

int modeOf(const QString &path)
{
    struct stat st {};
    // -1 matches no permission value, so a missing path fails the comparison.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // Drops the file type bits: 0100600 becomes 0600.
    return int(st.st_mode & 0777);
}

} // namespace

// QtTest calls the slots in turn, and runs one with a _data partner once per row. Each run builds
// its own environment, so no state carries over.
class TestSafeStorage : public QObject {
    Q_OBJECT
private slots:
    void keychainModeKeepsEverythingInTheKeychain()
    {
        TestEnv env;
        auto &storage = env.container().get(safeStorageProvider);
        QCOMPARE(await(storage.read("missing")), std::nullopt); // not found is not a failure
        await(storage.write("session", QStringLiteral("token")));
        QCOMPARE(await(storage.read("session")), QStringLiteral("token"));
        await(storage.remove("session"));
        await(storage.remove("session")); // deleting what is gone is fine
        QCOMPARE(await(storage.read("session")), std::nullopt);
        QVERIFY(!storage.fileMode());
        // Reads that find nothing and removals must not create the file either.
        QVERIFY(!QFile::exists(storagePath(env)));
    }

    // Whatever call fails first, it is served from the file, and so is the rest.
    void keychainFailureSwitchesToTheFile_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("pluginMissing");
        QTest::addColumn<QString>("expectedRead");
        QTest::addColumn<QByteArray>("expectedFile");
        // Gives six rows. The key "o" is a bystander that has to survive each operation on "k".
        for (bool missing : {false, true}) {
            const char *why = missing ? "no plug-in" : "failing";
            QTest::addRow("read, %s", why) << "read" << missing << "old" << QByteArray(R"({"k":"old","o":"x"})");
            QTest::addRow("write, %s", why) << "write" << missing << "new" << QByteArray(R"({"k":"new","o":"x"})");
            // The empty string stands for no value, matching the value_or in the test.
            QTest::addRow("remove, %s", why) << "remove" << missing << "" << QByteArray(R"({"o":"x"})");
        }
    }
    void keychainFailureSwitchesToTheFile()
    {
        QFETCH(QString, op);
        QFETCH(bool, pluginMissing);
        QFETCH(QString, expectedRead);
        QFETCH(QByteArray, expectedFile);
        TestEnv env;
        writeFile(storagePath(env), R"({"k":"old","o":"x"})");
        if (pluginMissing)
            env.plugins.remove<KeychainPlugin>();
        else
            env.keychain->failFromCall = 1;
        auto &storage = env.container().get(safeStorageProvider);

        if (op == "write")
            await(storage.write("k", QStringLiteral("new")));
        else if (op == "remove")
            await(storage.remove("k"));
        // In the read rows this is the call that meets the failure; in the others the mode has
        // already switched.
        const auto read = await(storage.read("k"));
        QCOMPARE(read.value_or(QString()), expectedRead);
        QVERIFY(storage.fileMode());
        QCOMPARE(fileObject(storagePath(env)), parseObject(expectedFile));
        // One failing call is enough to switch, so this second operation must not reach the
        // keychain.
        QVERIFY(env.keychain->calls <= 1);
    }

    void afterOneFailureTheKeychainIsNeverAskedAgain()
    {
        TestEnv env;
        // Calls count from 1, so the first write succeeds and the second fails.
        env.keychain->failFromCall = 2;
        auto &storage = env.container().get(safeStorageProvider);
        await(storage.write("a", QStringLiteral("1"))); // lands in the keychain
        await(storage.write("b", QStringLiteral("2"))); // fails: file mode from here on
        env.keychain->failFromCall = 0;                  // the keychain would work again
        await(storage.write("c", QStringLiteral("3")));
        QCOMPARE(await(storage.read("a")), std::nullopt); // the keychain's items are not seen
        QCOMPARE(await(storage.read("c")), QStringLiteral("3"));
        // The log includes the failed call; neither the write of "c" nor the two reads added to
        // it.
        QCOMPARE(env.keychain->log, (QStringList{"write a", "write b"}));
        QCOMPARE(fileObject(storagePath(env)), parseObject(R"({"b":"2","c":"3"})"));
    }

    void modeBelongsToTheInstance()
    {
        TestEnv env;
        env.keychain->failFromCall = 1;
        await(env.container().get(safeStorageProvider).write("k", QStringLiteral("v")));
        QVERIFY(env.container().get(safeStorageProvider).fileMode());
        // Drops the storage instance while the file and the fake keychain stay.
        env.resetContainer();
        env.keychain->failFromCall = 0;
        auto &fresh = env.container().get(safeStorageProvider);
        QVERIFY(!fresh.fileMode());
        // The value the earlier instance left in the file moves into the keychain.
        QCOMPARE(await(fresh.read("k")), QStringLiteral("v"));
        QCOMPARE(env.keychain->items.value("k"), QStringLiteral("v"));
    }

    // A key the keychain lacks is looked up in the file, and keychain writes
    // leave no stale copy there.
    void keychainModeConsultsAndCleansTheFile_data()
    {
        QTest::addColumn<QString>("op");
        // The same "-" marks absence in the expected columns.
        QTest::addColumn<QString>("inKeychain"); // "-": no item
        QTest::addColumn<QString>("expectedRead");
        QTest::addColumn<QString>("expectedKeychain");
        QTest::addColumn<QByteArray>("expectedFile");
        QTest::newRow("read moves the file's value") << "read" << "-" << "file" << "file" << QByteArray(R"({"o":"x"})");
        // The read stops at the keychain's value, so the file's copy of "k" stays untouched.
        QTest::newRow("keychain value wins") << "read" << "kc" << "kc" << "kc"
                                             << QByteArray(R"({"k":"file","o":"x"})");
        QTest::newRow("write drops the stale copy") << "write" << "-" << "new" << "new" << QByteArray(R"({"o":"x"})");
        QTest::newRow("remove drops it too") << "remove" << "kc" << "-" << "-" << QByteArray(R"({"o":"x"})");
    }
    void keychainModeConsultsAndCleansTheFile()
    {
        QFETCH(QString, op);
        QFETCH(QString, inKeychain);
        QFETCH(QString, expectedRead);
        QFETCH(QString, expectedKeychain);
        QFETCH(QByteArray, expectedFile);
        TestEnv env;
        writeFile(storagePath(env), R"({"k":"file","o":"x"})");
        if (inKeychain != "-")
            env.keychain->items["k"] = inKeychain;
        auto &storage = env.container().get(safeStorageProvider);

        if (op == "write")
            await(storage.write("k", QStringLiteral("new")));
        else if (op == "remove")
            await(storage.remove("k"));
        // In the remove row this read would bring "file" back if the stale copy were still there.
        QCOMPARE(await(storage.read("k")).value_or("-"), expectedRead);
        QCOMPARE(env.keychain->items.value("k", "-"), expectedKeychain);
        QCOMPARE(fileObject(storagePath(env)), parseObject(expectedFile));
        // A key the keychain lacks is an ordinary answer, not a failure.
        QVERIFY(!storage.fileMode());
    }

    void keychainThatNeverAnswersCountsAsFailedAfterFiveSeconds_data()
    {
        QTest::addColumn<QString>("op");
        QTest::newRow("read") << "read";
        QTest::newRow("write") << "write";
    }
    void keychainThatNeverAnswersCountsAsFailedAfterFiveSeconds()
    {
        QFETCH(QString, op);
        // True selects the fake clock, so five seconds pass only when the test says so.
        TestEnv env(true);
        writeFile(storagePath(env), R"({"k":"file"})");
        env.keychain->hang = true;
        auto &storage = env.container().get(safeStorageProvider);

        auto read = op == "read" ? track(storage.read("k")) : nullptr;
        auto written = op == "write" ? track(storage.write("k", QStringLiteral("new"))) : nullptr;
        auto done = [&] { return read ? read->done : written->done; };
        // One millisecond short of the limit. Events are processed next so that a timeout firing
        // too early would show.
        env.fakeClock->advance(4999);
        QCoreApplication::processEvents();
        QVERIFY(!done());
        QVERIFY(!storage.fileMode());

        env.fakeClock->advance(1);
        QVERIFY(waitUntil(done));
        QVERIFY(storage.fileMode());
        if (read) {
            QVERIFY(!read->error);
            QCOMPARE(*read->value, std::optional<QString>(QStringLiteral("file")));
        } else {
            QVERIFY(!written->error);
            QCOMPARE(fileObject(storagePath(env)), parseObject(R"({"k":"new"})"));
        }
        // Later calls do not wait for the keychain again.
        QCOMPARE(await(storage.read("k")).has_value(), true);
    }

    void writesOfOneKeyLandInOrder()
    {
        TestEnv env(true);
        auto keychain = std::make_shared<DelayedKeychain>(env.clock());
        env.plugins.add<KeychainPlugin>(keychain);
        // The first write of "k" takes 100. The second is held back, so the write of "o" takes the
        // 0, and the second later finds the list empty.
        keychain->delays = {100, 0}; // the first write is the slow one
        auto &storage = env.container().get(safeStorageProvider);

        auto first = track(storage.write("k", QStringLiteral("1")));
        auto second = track(storage.write("k", QStringLiteral("2")));
        auto other = track(storage.write("o", QStringLiteral("x")));
        auto read = track(storage.read("k"));
        QVERIFY(waitUntil([&] { return other->done; })); // another key does not wait
        // The read of "k" queues behind both writes.
        QVERIFY(!first->done && !second->done && !read->done);

        env.fakeClock->advance(100);
        QVERIFY(waitUntil([&] { return first->done && second->done && read->done; }));
        QCOMPARE(keychain->landed, (QStringList{"o=x", "k=1", "k=2"}));
        QCOMPARE(keychain->items.value("k"), QStringLiteral("2"));
        // Started before either write had landed, the read still sees the later one.
        QCOMPARE(*read->value, std::optional<QString>(QStringLiteral("2")));
    }

    void unreadableFileStartsEmptyAndIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("content");
        // The first two rows are valid JSON but not objects; the others do not parse.
        QTest::newRow("list") << QByteArray(R"(["k","v"])");
        QTest::newRow("string") << QByteArray(R"("k")");
        QTest::newRow("not json") << QByteArray("k=v");
        QTest::newRow("cut short") << QByteArray(R"({"k":"v")");
        QTest::newRow("empty") << QByteArray();
    }
    void unreadableFileStartsEmptyAndIsReplaced()
    {
        QFETCH(QByteArray, content);
        TestEnv env;
        writeFile(storagePath(env), content);
        env.keychain->failFromCall = 1;
        auto &storage = env.container().get(safeStorageProvider);
        QCOMPARE(await(storage.read("k")), std::nullopt);
        await(storage.write("n", QStringLiteral("1")));
        // Nothing of the old content is salvaged, not even the "k" of the cut-short row.
        QCOMPARE(fileObject(storagePath(env)), parseObject(R"({"n":"1"})"));
    }

    void fileValuesAreReadAsText()
    {
        TestEnv env;
        writeFile(storagePath(env), R"({"s":"x","n":5,"f":1.5,"b":true,"o":{"a":1},"z":null})");
        env.keychain->failFromCall = 1;
        auto &storage = env.container().get(safeStorageProvider);
        QCOMPARE(await(storage.read("s")), QStringLiteral("x"));
        QCOMPARE(await(storage.read("n")), QStringLiteral("5"));
        QCOMPARE(await(storage.read("f")), QStringLiteral("1.5"));
        QCOMPARE(await(storage.read("b")), QStringLiteral("true"));
        // Nested JSON comes back as compact text.
        QCOMPARE(await(storage.read("o")), QStringLiteral(R"({"a":1})"));
        // A null counts as no value, not as the text "null".
        QCOMPARE(await(storage.read("z")), std::nullopt);
    }

    void fileIsPrivateToTheUser()
    {
        TestEnv env;
        // Two folder levels are missing, so the mode of each created folder can be checked.
        env.settings.dataDir = env.dataDir.filePath(QStringLiteral("new/data"));
        env.keychain->failFromCall = 1;
        auto &storage = env.container().get(safeStorageProvider);
        await(storage.write("session", QStringLiteral("token")));
        QCOMPARE(modeOf(storagePath(env)), 0600);
        QCOMPARE(modeOf(env.settings.dataDir), 0700);
        QCOMPARE(modeOf(env.dataDir.filePath(QStringLiteral("new"))), 0700);

        // A file someone made readable is made private again on the next write.
        QVERIFY(::chmod(QFile::encodeName(storagePath(env)).constData(), 0644) == 0);
        await(storage.write("session", QStringLiteral("token2")));
        QCOMPARE(modeOf(storagePath(env)), 0600);
    }

    void failedFileWriteReachesTheCallerAndKeepsTheValue()
    {
        TestEnv env;
        // A plain file where a parent folder is needed makes creation fail whatever the user's
        // permissions are.
        writeFile(env.dataDir.filePath(QStringLiteral("plain-file")), "x");
        env.settings.dataDir = env.dataDir.filePath(QStringLiteral("plain-file/data")); // cannot be a folder
        env.keychain->failFromCall = 1;
        auto &storage = env.container().get(safeStorageProvider);
        QVERIFY_THROWS_EXCEPTION(StorageError, await(storage.write("k", QStringLiteral("v"))));
        // No file could be written, so the value must come from memory.
        QCOMPARE(await(storage.read("k")), QStringLiteral("v"));
    }

    // SIGKILL in the middle of writing leaves the old or the new content whole.
    void fileSurvivesAKillDuringAWrite()
    {
        // Shared by all rounds, so each writer goes on from what the killed one left.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("zuno_safe_storage.json"));
        for (int round = 0; round < 12; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(SAFE_STORAGE_WRITER), {dir.path()});
            QVERIFY(writer.waitForStarted());
            // Let it finish a few rounds, then kill it at an arbitrary moment.
            const int rounds = 1 + round % 4;
            int seen = 0;
            // The target cycles through 1 to 4 rounds. Ten seconds without output ends the loop
            // and fails the check below. One read may bring several lines, so seen can pass the
            // target.
            while (seen < rounds && writer.waitForReadyRead(10000))
                while (writer.canReadLine()) {
                    writer.readLine();
                    ++seen;
                }
            QVERIFY(seen >= rounds);
            QThread::msleep(QRandomGenerator::global()->bounded(15));
            writer.kill();
            // The file is examined only once the writer is gone.
            QVERIFY(writer.waitForFinished());

            const QJsonObject o = fileObject(path);
            QVERIFY2(o.contains("round") && o.contains("blob"), qPrintable(QJsonDocument(o).toJson()));
            // The writer stores the blob before its round number, so a kill between the two leaves
            // the blob one round ahead. With 25 stored, the letter may be "z" or, as 26 % 26 is 0,
            // "a".
            const int last = o.value("round").toString().toInt();
            const QString blob = o.value("blob").toString();
            QCOMPARE(blob.size(), 512 * 1024);
            // A single repeated letter shows that no two blobs were mixed.
            QCOMPARE(blob.count(blob.at(0)), blob.size());
            // The blob of the last finished round, or of the one that was being written.
            QVERIFY(blob.at(0) == QChar(u'a' + last % 26) || blob.at(0) == QChar(u'a' + (last + 1) % 26));
            QCOMPARE(modeOf(path), 0600);
        }
    }
};

// With Q_OBJECT in a .cpp file, the generated moc code has to be included after the class, or its
// meta-object would be missing at link time.
ZUNO_TEST_MAIN(TestSafeStorage)
#include "tst_safe_storage.moc"
