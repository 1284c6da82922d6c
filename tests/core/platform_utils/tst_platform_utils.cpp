/*
 * Runs the file pickers, the image saver and the contact readers against the fake plug-ins of
 * TestEnv. A test queues the dialog's answers first, awaits the call, then checks both the result
 * and what the dialog was asked for. Cancelling, or having no plug-in at all, has to give an empty
 * result, while a failed write has to reach the caller as an exception.
 */
#include "core/platform_utils.h"
#include "core/storage/safe_storage.h"
#include "test_env.h"
#include "test_main.h"

using namespace zuno;
using namespace zuno::test;

namespace {
// The file is flushed and closed when f goes out of scope on return, so callers can read it at
// once. It is deleted together with dir, which therefore has to outlive the returned path.
QString makeFile(const QTemporaryDir &dir, const QString &name, const QByteArray &bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}
} // namespace

class TestPlatformUtils : public QObject {
    Q_OBJECT
private slots:
    void pickers_data()
    {
        QTest::addColumn<QString>("picker");
        // Answers are bare names because the temporary folder does not exist until pickers() runs,
        // which creates the files and turns the names into paths.
        QTest::addColumn<QStringList>("answer"); // file names; empty: cancelled
        QTest::addColumn<QString>("label");
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<bool>("multiple");
        const QStringList images{"jpg", "jpeg", "png", "gif", "webp", "bmp"};
        const QStringList videos{"mp4", "mov", "mkv", "webm", "avi"};
        QTest::newRow("one image") << "image" << QStringList{"a.png"} << "图片" << images << false;
        QTest::newRow("one image, cancelled") << "image" << QStringList{} << "图片" << images << false;
        QTest::newRow("images") << "images" << QStringList{"a.png", "b.jpg"} << "图片" << images << true;
        QTest::newRow("images, cancelled") << "images" << QStringList{} << "图片" << images << true;
        QTest::newRow("video") << "video" << QStringList{"v.mp4"} << "视频" << videos << false;
        QTest::newRow("video, cancelled") << "video" << QStringList{} << "视频" << videos << false;
    }
    void pickers()
    {
        QFETCH(QString, picker);
        QFETCH(QStringList, answer);
        QFETCH(QString, label);
        QFETCH(QStringList, extensions);
        QFETCH(bool, multiple);
        TestEnv env;
        QTemporaryDir dir;
        QStringList paths;
        for (const QString &name : answer)
            paths << makeFile(dir, name, name.toUtf8() + " bytes");
        env.dialogs->openAnswers << paths;

        // The single pickers return an optional and the image picker for several files returns a
        // list. Collecting both in one list lets the checks below serve all rows, with an empty
        // list for a cancel.
        QList<PickedFile> got;
        if (picker == "images") {
            got = await(pickImageFiles(env.plugins));
        } else {
            const auto one = await(picker == "image" ? pickImageFile(env.plugins) : pickVideoFile(env.plugins));
            if (one)
                got << *one;
        }

        // Comparing with a one-element list also proves that the dialog was opened exactly once.
        QCOMPARE(env.dialogs->multipleSeen, QList<bool>{multiple});
        QCOMPARE(env.dialogs->groupsSeen.size(), 1);
        QCOMPARE(env.dialogs->groupsSeen[0].size(), 1);
        QCOMPARE(env.dialogs->groupsSeen[0][0].label, label);
        QCOMPARE(env.dialogs->groupsSeen[0][0].extensions, extensions);
        QCOMPARE(got.size(), answer.size());
        for (int i = 0; i < got.size(); ++i) {
            QCOMPARE(got[i].path, paths[i]);
            QCOMPARE(got[i].name, answer[i]);
            QCOMPARE(got[i].readAll(), answer[i].toUtf8() + " bytes");
        }
    }

    void saveImageWritesWhereTheUserChose()
    {
        TestEnv env(true);
        QTemporaryDir dir;
        // A longer file already there is replaced whole.
        const QString path = makeFile(dir, QStringLiteral("old.png"), QByteArray(1000, 'x'));
        env.dialogs->saveAnswers << path;

        // The old file holds 1000 bytes and the new data 4, so a save that did not truncate would
        // leave 996 old bytes behind and fail the last check.
        const auto saved = await(saveImageToDisk(env.plugins, env.clock(), QByteArray("PNG!"), QStringLiteral(".png")));
        QCOMPARE(saved, std::optional<QString>(path));
        // The clock is read again after the save, so the comparison needs it to give the same
        // value as during the call.
        QCOMPARE(env.dialogs->suggestedNames,
                 QStringList{QStringLiteral("zuno_%1.png").arg(env.clock().nowMs())});
        QCOMPARE(env.dialogs->groupsSeen[0][0].label, QStringLiteral("图片"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("PNG!"));
    }

    void saveImageCancelledWritesNothing()
    {
        TestEnv env;
        QTemporaryDir dir;
        env.dialogs->saveAnswers << std::nullopt;
        QCOMPARE(await(saveImageToDisk(env.plugins, env.clock(), "PNG!", ".png")), std::nullopt);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
    }

    void saveImageErrorReachesTheCaller()
    {
        TestEnv env;
        QTemporaryDir dir;
        // The parent folders do not exist and are not created for the user, so the write fails,
        // and the error has to pass through the awaited task unchanged.
        env.dialogs->saveAnswers << dir.filePath(QStringLiteral("no/such/folder/a.png"));
        QVERIFY_THROWS_EXCEPTION(StorageError, await(saveImageToDisk(env.plugins, env.clock(), "PNG!", ".png")));
    }

    // Without a dialog plug-in every picker behaves as if cancelled.
    void missingDialogPluginIsACancel()
    {
        TestEnv env;
        // Removes the plug-in from the registry that the functions look it up in, so they have to
        // cope with finding none.
        env.plugins.remove<FileDialogPlugin>();
        QCOMPARE(await(pickImageFile(env.plugins)).has_value(), false);
        QCOMPARE(await(pickImageFiles(env.plugins)).size(), 0);
        QCOMPARE(await(pickVideoFile(env.plugins)).has_value(), false);
        QCOMPARE(await(saveImageToDisk(env.plugins, env.clock(), "PNG!", ".png")), std::nullopt);
    }

    void contactPhones()
    {
        TestEnv env;
        QCOMPARE(await(readDeviceContactPhones(env.plugins)), QStringList()); // the desktop has none
        const QList<DeviceContact> book{{"A", {"139", "138"}}, {"B", {"", "139", "137"}}, {"C", {"138"}}};
        // (Set before each read: the fake hands its list over with `co_return member;`, which moves it.)
        env.contacts->contacts = book;
        QCOMPARE(await(readDeviceContacts(env.plugins)).size(), 3);
        env.contacts->contacts = book;
        // Numbers are merged over all contacts in order of first appearance: A gives 139 and 138,
        // B repeats 139 and adds 137, and C repeats 138, leaving 139, 138, 137.
        QCOMPARE(await(readDeviceContactPhones(env.plugins)), (QStringList{"139", "138", "137"}));
        // From here on there is no contacts plug-in, and both readers must return empty lists
        // instead of failing.
        env.plugins.remove<ContactsPlugin>();
        QCOMPARE(await(readDeviceContacts(env.plugins)).size(), 0);
        QCOMPARE(await(readDeviceContactPhones(env.plugins)), QStringList());
    }
};

ZUNO_TEST_MAIN(TestPlatformUtils)
#include "tst_platform_utils.moc"
