// The permission editors: the draft of an override, which roles a user may
// edit, and both pages against the fake service (what they show, what a save
// sends, a failed save, and snapshot changes while open).
#include "admin_fixture.h"
#include "features/admin/channel_permissions_page.h"
#include "features/admin/permission_drafts.h"
#include "features/admin/role_permissions_page.h"
#include "test_main.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// The cast comes before the shift, so the shift is done in the width of PermissionBits; a plain
// int could not hold bit 40.
constexpr PermissionBits bit(int n) { return PermissionBits(1) << n; }

// Four roles with ranks 1 to 4, where a smaller number stands higher. Bob holds the rank 2 role,
// which leaves two roles below him; alice owns the space.
struct EditorFixture : AdminFixture {
    QString mod, helper, member, guest;
    EditorFixture()
    {
        auto &s = state();
        mod = s.addRole(space, QStringLiteral("版主"), 0, 1, QStringLiteral("#E0443E"));
        // The colour is no hex code, so pages listing this role have to cope with one that cannot
        // be parsed.
        helper = s.addRole(space, QStringLiteral("助手"), 0, 2, QStringLiteral("bad"));
        member = s.addRole(space, QStringLiteral("成员"), 0, 3);
        guest = s.addRole(space, QStringLiteral("访客"), 0, 4);
        s.addMember(space, bob, {helper});
        // The member role's override also holds bit 40, which the page does not offer.
        QJsonObject ch = s.channels.value(general);
        // Three starting points: the member role has an allow bit outside the offered list, the
        // guest role denies bit 22, and the other two roles have no entry.
        ch.insert(QStringLiteral("role_permissions"),
                  QJsonObject{{member, QJsonObject{{QStringLiteral("a"), qint64(bit(40))}, {QStringLiteral("d"), 0}}},
                              {guest, QJsonObject{{QStringLiteral("a"), 0}, {QStringLiteral("d"), qint64(bit(22))}}}});
        // The object taken out above is a copy, so it has to be put back. This happens before any
        // sign-in, so the first snapshot already holds the overrides.
        s.channels.insert(general, ch);
    }
    // Gives an empty object when no such request was made, so a missing save shows up as a failed
    // comparison in the test.
    QJsonObject lastPatchOf(const QString &path)
    {
        const auto r = requests("PATCH", path);
        return r.isEmpty() ? QJsonObject() : r.last().json().toObject();
    }
};

} // namespace

class TestPermissionEditors : public QObject {
    Q_OBJECT
private slots:
    void draftMovesBitsBetweenMasks()
    {
        OverrideDraft d = OverrideDraft::from(StoatPermissionOverride(bit(40), bit(22)));
        QCOMPARE(d.state(22), Tri::deny);
        QCOMPARE(d.summary(textChannelPermissions()), QStringLiteral("允许 0 · 拒绝 1"));
        // Setting a state moves the bit: 22 leaves the deny mask as it enters the allow mask, so
        // it is not in both. Bit 40 stays where it was.
        d.set(22, Tri::allow);
        QCOMPARE(d.allow(), bit(40) | bit(22));
        QCOMPARE(d.deny(), PermissionBits(0));
        // Inherit means the bit is in neither mask.
        d.set(22, Tri::inherit);
        QCOMPARE(d.allow(), bit(40));
        // Bit 40 is kept but not counted.
        QCOMPARE(d.summary(textChannelPermissions()), QStringLiteral("全部继承"));
        // Bit 30 is offered for voice channels but not for text channels. The same draft therefore
        // reads as all inherited in one list and as one denial in the other.
        d.set(30, Tri::deny);
        QCOMPARE(d.summary(textChannelPermissions()), QStringLiteral("全部继承"));
        QCOMPARE(d.summary(voiceChannelPermissions()), QStringLiteral("允许 0 · 拒绝 1"));
        // A target without an override starts from the same draft as one with two empty masks.
        QCOMPARE(OverrideDraft::from(std::nullopt), OverrideDraft());
        QCOMPARE(_parseColour(QStringLiteral("#4A90E2")), std::optional<QColor>(QColor(0x4A, 0x90, 0xE2)));
        // Eight digits are read with red first. Qt's own parser takes the leading pair as alpha
        // and would give another colour.
        QCOMPARE(_parseColour(QStringLiteral("#4A90E2FF")), std::optional<QColor>(QColor(0x4A, 0x90, 0xE2)));
        // The hash is required here, unlike in _parseColor for the space templates, and a bad
        // value gives nullopt instead of a fallback colour.
        QCOMPARE(_parseColour(QStringLiteral("4A90E2")), std::nullopt);
        QCOMPARE(_parseColour(QStringLiteral("#4A90EZ")), std::nullopt);
    }

    void editableRolesByRank()
    {
        EditorFixture f;
        QVERIFY(f.signIn(AdminFixture::kBobMail));
        const StoatServer server = f.c().get(serversProvider).get().first();
        const MemberMap &members = f.c().get(membersProvider).get();
        auto names = [](const QList<StoatRole> &roles) {
            QStringList out;
            for (const auto &r : roles)
                out << r.name();
            return out;
        };
        // Rank 2 edits only what ranks below it; the owner edits everything, highest first.
        QCOMPARE(names(_editableRoles(server, f.bob, members)), (QStringList{QStringLiteral("成员"), QStringLiteral("访客")}));
        QCOMPARE(names(_editableRoles(server, f.alice, members)).size(), 4);
        QCOMPARE(names(_editableRoles(server, f.alice, members)).first(), QStringLiteral("版主"));
        // Carol and a missing user id both end in an empty list, not in an error.
        QVERIFY(_editableRoles(server, f.carol, members).isEmpty());
        QVERIFY(_editableRoles(server, std::nullopt, members).isEmpty());
    }

    void channelPageShowsAndSavesDrafts()
    {
        EditorFixture f;
        QVERIFY(f.signIn());
        auto *page = new ChannelPermissionsPage(f.c(), f.general);
        f.host();
        detach(f.window->navigator().push(page));
        // The page goes away by itself after a successful save. The guard notices that, while the
        // raw pointer would be left dangling.
        QPointer<ChannelPermissionsPage> guard(page);
        // True straight after the push, with no waiting: the drafts are filled from the snapshot
        // that sign-in loaded.
        QVERIFY(page->initialised());
        QCOMPARE(page->tiles().size(), 5);
        QCOMPARE(page->tile(ChannelPermissionsPage::kDefaultKey)->subtitle(),
                 QStringLiteral("全部继承 · 未单独设置的角色成员"));
        // The member role does hold an override, but its one bit is not offered, so the summary
        // counts nothing.
        QCOMPARE(page->tile(f.member)->subtitle(), QStringLiteral("全部继承 · rank: 3"));
        QCOMPARE(page->tile(f.guest)->subtitle(), QStringLiteral("允许 0 · 拒绝 1 · rank: 4"));

        // Selectors come with the first unfolding, on "继承" for an empty override.
        TargetTile *def = page->tile(ChannelPermissionsPage::kDefaultKey);
        // segment() is null until the tile has been unfolded once, so a test has to expand a tile
        // before clicking in it.
        QVERIFY(!def->segment(22, Tri::allow));
        def->setExpanded(true);
        for (const PermissionItem &i : textChannelPermissions())
            QCOMPARE(def->selected(i.bit), std::optional<Tri>(Tri::inherit));
        // Deny and then allow on bit 22 must end as one allow. With the denial of bit 27 the
        // summary reads one of each.
        QTest::mouseClick(def->segment(22, Tri::deny), Qt::LeftButton);
        QTest::mouseClick(def->segment(22, Tri::allow), Qt::LeftButton);
        QTest::mouseClick(def->segment(27, Tri::deny), Qt::LeftButton);
        QCOMPARE(def->selected(22), std::optional<Tri>(Tri::allow));
        QCOMPARE(def->subtitle(), QStringLiteral("允许 1 · 拒绝 1 · 未单独设置的角色成员"));
        // The guest's deny goes back to inherit: null goes for it.
        page->tile(f.guest)->setExpanded(true);
        // Clears the guest role's last remaining bit, so its draft becomes empty.
        QTest::mouseClick(page->tile(f.guest)->segment(22, Tri::inherit), Qt::LeftButton);

        // The preview reads the saved configuration, not the drafts.
        const auto chips = page->previewChips();
        QCOMPARE(chips.size(), 4);
        QCOMPARE(chips[0].first, QStringLiteral("查看"));
        QCOMPARE(page->previewName(), QStringLiteral("alice"));

        // Runs up to its first wait before returning, so the busy state can be checked on the next
        // lines without events in between.
        page->_save();
        QVERIFY(page->saving());
        QVERIFY(!page->saveButton()->isEnabled());
        QCOMPARE(page->saveButton()->text(), QStringLiteral("保存中…"));
        // From here on `page` must not be used; its deletion is what this wait is for.
        QVERIFY(waitUntil([&] { return !guard; }, 10000));
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("频道权限已保存")); }));
        const QJsonObject body = f.lastPatchOf(QStringLiteral("/api/channels/") + f.general);
        QCOMPARE(body.value(QStringLiteral("default_permissions")).toObject(),
                 (QJsonObject{{QStringLiteral("a"), qint64(bit(22))}, {QStringLiteral("d"), qint64(bit(27))}}));
        const QJsonObject roles = body.value(QStringLiteral("role_permissions")).toObject();
        // Each role alice may edit gets an entry, changed or not.
        QCOMPARE(roles.size(), 4);
        // isNull() is false for a missing key, so this demands an explicit null in the body. An
        // empty draft is sent that way, also for the untouched role with rank 1.
        QVERIFY(roles.value(f.guest).isNull());
        QVERIFY(roles.value(f.mod).isNull());
        // The unoffered bit has to survive a save made by someone who could not see it.
        QCOMPARE(roles.value(f.member).toObject().value(QStringLiteral("a")).toInteger(), qint64(bit(40)));
        const QJsonObject stored = f.state().channels.value(f.general);
        // The service takes null as removal, so no empty override stays behind.
        QVERIFY(!stored.value(QStringLiteral("role_permissions")).toObject().contains(f.guest));
    }

    void aLaterRoleIsLeftOutAndAFailedSaveKeepsDrafts()
    {
        EditorFixture f;
        QVERIFY(f.signIn(AdminFixture::kBobMail));
        auto *page = new ChannelPermissionsPage(f.c(), f.general);
        f.host();
        detach(f.window->navigator().push(page));
        QCOMPARE(page->tiles().size(), 3); // default, 成员, 访客
        // Leaves an unsaved draft in place before the snapshot changes.
        page->choose(f.member, 20, Tri::deny);

        // A role made elsewhere after the drafts were filled shows, but gets no entry.
        const QString late = f.state().addRole(f.space, QStringLiteral("新人"), 0, 5);
        // The role was put straight into the service's state; the refresh brings it into the
        // client's snapshot while the page is open.
        await(f.auth().refreshReady());
        QVERIFY(waitUntil([&] { return page->tile(late); }));
        QCOMPARE(page->drafts().value(f.member).deny(), bit(20)); // the draft won over the snapshot

        f.server.script("PATCH", QStringLiteral("/api/channels/:id"), cannedAnswer(500, R"({"type":"InternalError"})", 1));
        page->_save();
        // The page stays open on failure, so the wait is for the saving flag and not for the page
        // to go.
        QVERIFY(waitUntil([&] { return !page->saving(); }, 10000));
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("保存失败，请重试")});
        QCOMPARE(page->drafts().value(f.member).deny(), bit(20));
        QVERIFY(page->saveButton()->isEnabled());
        // The service records a request even when it answers with an error, so the body of the
        // failed save can be read.
        const QJsonObject body = f.lastPatchOf(QStringLiteral("/api/channels/") + f.general);
        const QJsonObject roles = body.value(QStringLiteral("role_permissions")).toObject();
        QVERIFY(roles.contains(f.member));
        // An entry for this role would come from an empty draft and go out as null, which would
        // remove an override set elsewhere that the page had not loaded into a draft.
        QVERIFY(!roles.contains(late));
        // Bob holds this role himself, and his own rank is not below his rank.
        QVERIFY(!roles.contains(f.helper)); // not editable for bob
    }

    void voiceChannelAndPreviewMember()
    {
        EditorFixture f;
        QJsonObject ch = f.state().channels.value(f.lounge);
        // Denies bit 31 for everyone in the voice channel. It is stored before sign-in, so the
        // page opens with it.
        ch.insert(QStringLiteral("default_permissions"),
                  QJsonObject{{QStringLiteral("a"), 0}, {QStringLiteral("d"), qint64(bit(31))}});
        f.state().channels.insert(f.lounge, ch);
        QVERIFY(f.signIn());
        auto *page = new ChannelPermissionsPage(f.c(), f.lounge);
        f.show(page);
        QCOMPARE(page->offered().size(), 6);
        page->tile(ChannelPermissionsPage::kDefaultKey)->setExpanded(true);
        // The offered list depends on the kind of channel: 33 appears here and 22 does not, the
        // reverse of a text channel for 22.
        QVERIFY(page->tile(ChannelPermissionsPage::kDefaultKey)->segment(33, Tri::allow));
        QVERIFY(!page->tile(ChannelPermissionsPage::kDefaultKey)->segment(22, Tri::allow));
        auto chips = page->previewChips();
        QCOMPARE(chips.size(), 6);
        QCOMPARE(chips[4], (QPair<QString, bool>{QStringLiteral("连接语音"), true}));
        // Even the owner's speech follows the channel's override.
        QCOMPARE(chips[5], (QPair<QString, bool>{QStringLiteral("语音发言"), false}));
        // Switching the user recomputes the chips: bob may not manage the channel, although the
        // denial above says nothing about that.
        page->setPreviewUser(f.bob);
        QCOMPARE(page->previewName(), QStringLiteral("bob"));
        chips = page->previewChips();
        QCOMPARE(chips[3], (QPair<QString, bool>{QStringLiteral("管理频道"), false}));
    }

    void emptyViews()
    {
        EditorFixture f;
        QVERIFY(f.signIn());
        // Unknown ids must lead to the empty view, and for the channel page also to a hidden save
        // button, as there is nothing to save.
        auto *channelPage = new ChannelPermissionsPage(f.c(), QStringLiteral("01NOCHANNEL"));
        f.show(channelPage);
        QVERIFY(channelPage->showsEmpty());
        QVERIFY(!channelPage->saveButton()->isVisible());
        auto *rolePage = new RolePermissionsPage(f.c(), f.space, QStringLiteral("01NOROLE"));
        f.show(rolePage);
        QVERIFY(rolePage->showsEmpty());
    }

    void rolePageSwitchesAndSave()
    {
        EditorFixture f;
        // A value that is not a number opens with every switch off.
        QJsonObject sv = f.state().servers.value(f.space);
        QJsonObject roles = sv.value(QStringLiteral("roles")).toObject();
        QJsonObject mod = roles.value(f.mod).toObject();
        // Each level taken out of the JSON is a copy, so changes are written back from the inside
        // out: role, role list, server, state.
        mod.insert(QStringLiteral("permissions"), QStringLiteral("lots"));
        roles.insert(f.mod, mod);
        QJsonObject helper = roles.value(f.helper).toObject();
        helper.insert(QStringLiteral("permissions"), qint64(bit(20) | bit(40)));
        roles.insert(f.helper, helper);
        sv.insert(QStringLiteral("roles"), roles);
        f.state().servers.insert(f.space, sv);
        QVERIFY(f.signIn());

        auto *page = new RolePermissionsPage(f.c(), f.space, f.mod);
        f.show(page);
        QVERIFY(!page->showsEmpty());
        // The unreadable value becomes an empty mask, so no offered switch may be on.
        QCOMPARE(page->shownMask(), PermissionBits(0));
        for (const PermissionGroup &g : rolePermissionGroups())
            for (const PermissionItem &i : g.items)
                QVERIFY(!page->toggle(i.bit)->isChecked());

        // The helper's unoffered bit 40 is kept by a save; the draft wins over a later change.
        auto *helperPage = new RolePermissionsPage(f.c(), f.space, f.helper);
        // Pushed on the navigator rather than just shown, because a successful save has to close
        // the page.
        f.host();
        detach(f.window->navigator().push(helperPage));
        QPointer<RolePermissionsPage> guard(helperPage);
        QVERIFY(helperPage->toggle(20)->isChecked());
        QTest::mouseClick(helperPage->toggle(22), Qt::LeftButton);
        // shownMask() is the whole draft, so it includes bit 40 although no switch stands for it.
        QCOMPARE(helperPage->shownMask(), bit(20) | bit(22) | bit(40));
        // A second session changes the same role to bit 0 alone while the page holds an unsaved
        // draft. After the refresh switch 0 must still be off and 22 on.
        auto client = f.clientFor(f.state().addSession(f.alice));
        await(client->editRole(f.space, f.helper, std::nullopt, std::nullopt, std::nullopt, bit(0)));
        await(f.auth().refreshReady());
        QVERIFY(!helperPage->toggle(0)->isChecked());
        QVERIFY(helperPage->toggle(22)->isChecked());
        helperPage->_save();
        // The switches are locked during the save, so the draft cannot drift from what was sent.
        QVERIFY(!helperPage->toggle(22)->isEnabled());
        QVERIFY(waitUntil([&] { return !guard; }, 10000));
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("角色权限已保存")); }));
        const auto patches = f.requests("PATCH", QStringLiteral("/api/servers/%1/roles/%2").arg(f.space, f.helper));
        // A role's mask goes out as a decimal string, here 1099516870656, while channel overrides
        // use JSON numbers. Bit 0 is not in it: the save replaces the other session's change.
        QCOMPARE(patches.last().json().toObject(),
                 (QJsonObject{{QStringLiteral("permissions"), QString::number(bit(20) | bit(22) | bit(40))}}));
    }
};

ZUNO_TEST_MAIN(TestPermissionEditors)
#include "tst_permission_editors.moc"
