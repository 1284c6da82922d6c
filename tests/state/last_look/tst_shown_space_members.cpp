// Leaving or deleting the selected space leaves its id selected; the home then
// shows the first space, and that space's whole member list must load, now and
// after the next sign-in, without the user choosing it.
#include "../snapshot/snapshot_fixture.h"
#include "test_main.h"

#include <QTest>

using namespace zuno;
using namespace zuno::test;

class TestShownSpaceMembers : public QObject {
    Q_OBJECT
private slots:
    void membersFollowTheShownSpace_data()
    {
        QTest::addColumn<bool>("deleting");
        QTest::newRow("leave a space of someone else's") << false;
        QTest::newRow("delete a space of one's own") << true;
    }

    void membersFollowTheShownSpace()
    {
        QFETCH(bool, deleting);
        SnapshotFixture f;
        const QString own = f.state().addServer(f.alice, QStringLiteral("临时"));
        f.state().addChannel(own, QStringLiteral("草稿"));
        const QString gone = deleting ? own : f.backyard;
        QVERIFY(f.signIn());

        auto memberCount = [&f](const QString &space) {
            return f.c().get(serverMemberIdsProvider)(space).get().size();
        };
        QCOMPARE(memberCount(f.space), 2); // alice and bob

        f.c().get(selectedServerIdProvider).set(gone);
        QVERIFY(waitUntil([&] { return f.memberLoads(gone) == 1 && f.sync().isHydrated(gone); }));

        // As the space menu does: the one request, then a fresh snapshot, which
        // holds only alice's own memberships.
        await(f.rest()->leaveOrDeleteServer(gone));
        await(f.auth().refreshReady());
        QVERIFY(waitUntil([&] { return f.serverMap(gone).isEmpty() && f.hasMember(f.space, f.alice); }));
        QVERIFY(waitUntil([&] { return f.hasMember(f.space, f.bob); }));
        QCOMPARE(memberCount(f.space), 2);
        QCOMPARE(f.sync().currentServerId(), std::optional<QString>(f.space));

        // The gone space is still selected when alice signs in again.
        await(f.auth().logout());
        QCOMPARE(f.c().get(selectedServerIdProvider).peek(), std::optional<QString>(gone));
        QVERIFY(f.signIn()); // waits for bob in the first space
        QCOMPARE(memberCount(f.space), 2);
    }
};

ZUNO_TEST_MAIN(TestShownSpaceMembers)
#include "tst_shown_space_members.moc"
