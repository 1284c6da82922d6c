// Inviting address-book contacts, against the fake service: the desktop's
// path (no permission service, no address book), a declined rationale, the
// matching with numbers sent once, the select-all chip, and the SMS links.
#include "admin_fixture.h"
#include "core/compliance/permission_rationale.h"
#include "core/platform/contacts_permission_plugin.h"
#include "core/platform/url_launcher_plugin.h"
#include "features/admin/invite_contacts_page.h"
#include "state/contacts_match.h"
#include "test_main.h"

#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// Answers each status query with limited. A test that installs it gets no rationale dialog, and
// the page goes on to read contacts, so limited access counts as enough.
class GrantedContacts final : public ContactsPermissionPlugin {
public:
    QCoro::Task<ContactsPermission> contactsStatus() override { co_return ContactsPermission::limited; }
};

// Records every link; numbers in `refuse` are not taken.
class RecordingLauncher final : public UrlLauncherPlugin {
public:
    QCoro::Task<bool> canLaunch(QUrl) override { co_return true; }
    QCoro::Task<bool> launch(QUrl url) override
    {
        // Recorded before the refusal check, so `launched` counts attempts, refused ones included;
        // the return value tells whether the link was taken.
        launched << url;
        // A substring test over the whole link, message body included, so an entry should be as
        // specific as sms:333 to avoid hitting other text.
        for (const QString &r : refuse)
            if (url.toString().contains(r))
                co_return false;
        co_return true;
    }
    QList<QUrl> launched;
    QStringList refuse;
};

struct InviteFixture : AdminFixture {
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    // A QPointer turns null once the page is destroyed, which settled() checks before it touches
    // the page.
    QPointer<InviteContactsPage> page;
    QString uUser;

    InviteFixture()
    {
        env.plugins.add<UrlLauncherPlugin>(launcher);
        // The user name is the phone number with a "u" in front, the shape the match test relies
        // on.
        uUser = state().addUser(QStringLiteral("u13900000009"), kPassword, QStringLiteral("u@zuno.test"),
                                QStringLiteral("13900000009"));
    }
    // Without this call the fixture registers no permission service. The tests that want an
    // address book call it before open(), so the page's first query already finds the plugin.
    void grant() { env.plugins.add<ContactsPermissionPlugin>(std::make_shared<GrantedContacts>()); }
    // host() comes first because the navigator is reached through the window. The push is
    // detached, not awaited, so a test must wait with settled() or for the rationale before it
    // looks at results.
    void open()
    {
        host();
        page = new InviteContactsPage(c());
        detach(window->navigator().push(page));
    }
    // Null while the window holds no such dialog. An answered one may still be found for a while,
    // so a second round must also check isClosed().
    PermissionRationaleDialog *rationale() const { return window->findChild<PermissionRationaleDialog *>(); }
    bool settled() { return waitUntil([&] { return page && !page->loading(); }, 10000); }
    int matchCalls() const { return server.count("POST", QStringLiteral("/zuno/contacts/match")); }
};

} // namespace

class TestInviteContacts : public QObject {
    Q_OBJECT
private slots:
    void desktopPathEndsWithoutAddressBook()
    {
        InviteFixture f;
        QVERIFY(f.signIn());
        f.open();
        // No permission service: the query counts as not granted and the rationale shows.
        QVERIFY(waitUntil([&] { return f.rationale(); }));
        // Agreeing is not enough here: with no address book the read still ends in the permission
        // error, and it ends before a match request is made.
        f.rationale()->finish(true);
        QVERIFY(f.settled());
        QCOMPARE(f.page->errorText(), std::optional<QString>(QStringLiteral("无法读取通讯录，请检查权限设置")));
        QCOMPARE(f.page->areaState(), QStringLiteral("error"));
        QCOMPARE(f.matchCalls(), 0);

        // "重试" asks again; declining tells so.
        QTest::mouseClick(f.page->findChild<QPushButton *>(QStringLiteral("inviteRetry")), Qt::LeftButton);
        // Waits for a dialog that is still open, because the lookup could otherwise return the one
        // already answered above.
        QVERIFY(waitUntil([&] { return f.rationale() && !f.rationale()->isClosed(); }));
        f.rationale()->finish(false);
        QVERIFY(f.settled());
        QCOMPARE(f.page->errorText(), std::optional<QString>(QStringLiteral("未授权通讯录权限，无法匹配通讯录好友")));
    }

    void matchesAreSentOnceAndHandedOn()
    {
        InviteFixture f;
        f.grant();
        // Two names share 13800000002, one number is a blank, and one belongs to uUser. Dropping
        // the blank and the repeat leaves three numbers, in the order they were first seen.
        f.env.contacts->contacts = {{QStringLiteral("Bob"), {QStringLiteral("13800000002")}},
                                    {QStringLiteral("鲍勃"), {QStringLiteral("13800000002"), QStringLiteral(" ")}},
                                    {QStringLiteral("U"), {QStringLiteral("13900000009")}},
                                    {QStringLiteral("Zed"), {QStringLiteral("13700000000")}}};
        QVERIFY(f.signIn());
        f.open();
        QVERIFY(f.settled());
        QVERIFY(!f.rationale());
        QVERIFY(!f.page->errorText());
        const auto calls = f.requests("POST", QStringLiteral("/zuno/contacts/match"));
        // One request carries the numbers of all contacts; there is no request per contact.
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].json().toObject().value(QStringLiteral("phones")).toArray(),
                 (QJsonArray{QStringLiteral("13800000002"), QStringLiteral("13900000009"), QStringLiteral("13700000000")}));
        // Only a user name beginning with "u" keys a match; every returned user is handed on.
        QCOMPARE(f.page->matches().keys(), QStringList{QStringLiteral("13900000009")});
        // Duplicates are dropped from the request, not from the list: both entries with
        // 13800000002 stay.
        QCOMPARE(f.page->contacts().size(), 4);
        QCOMPARE(f.page->areaState(), QStringLiteral("contacts"));
    }

    void loadFailureSaysSo()
    {
        InviteFixture f;
        f.grant();
        f.env.contacts->contacts = {{QStringLiteral("Bob"), {QStringLiteral("13800000002")}}};
        QVERIFY(f.signIn());
        // Scripted before open(), since the page asks for matches while it loads. A failing
        // service must give the general loading text, not the one about permissions.
        f.server.script("POST", QStringLiteral("/zuno/contacts/match"), cannedAnswer(500, "{}"));
        f.open();
        QVERIFY(f.settled());
        QCOMPARE(f.page->errorText(), std::optional<QString>(QStringLiteral("加载失败，请稍后重试")));
    }

    void selectAllChipComparesSizes()
    {
        InviteFixture f;
        f.grant();
        f.env.contacts->contacts = {{QStringLiteral("Ann"), {QStringLiteral("111")}},
                                    {QStringLiteral("Andy"), {QStringLiteral("222")}},
                                    {QStringLiteral("Cy"), {QStringLiteral("333")}}};
        QVERIFY(f.signIn());
        f.open();
        QVERIFY(f.settled());
        InviteContactsPage *p = f.page;
        QCOMPARE(p->chipText(), QStringLiteral("全选"));
        // With nothing chosen there is nobody to invite, so the button is hidden.
        QVERIFY(!p->inviteButton()->isVisible());

        // A search that hides everything: "没有找到联系人", "全选", and a tap does nothing.
        p->searchField()->setText(QStringLiteral("nobody"));
        // Nothing chosen and nothing shown are equal sizes, yet the chip must not offer to clear;
        // an empty list is a case of its own.
        QCOMPARE(p->areaState(), QStringLiteral("empty"));
        QCOMPARE(p->chipText(), QStringLiteral("全选"));
        p->selectAllTapped();
        QVERIFY(p->selection().isEmpty());

        // Select all under a search adds the shown ones and keeps what was chosen before.
        p->searchField()->clear();
        p->toggle(QStringLiteral("333"));
        // Upper-case AN finds Ann and Andy, so the search ignores case. One is chosen and two are
        // shown, so the chip still offers to select.
        p->searchField()->setText(QStringLiteral("AN"));
        QCOMPARE(p->chipText(), QStringLiteral("全选"));
        p->selectAllTapped();
        // The order is that of choosing: 333 was there first, then the shown numbers are appended.
        QCOMPARE(p->selection(), (QStringList{QStringLiteral("333"), QStringLiteral("111"), QStringLiteral("222")}));
        QVERIFY(p->inviteButton()->isVisible());
        QCOMPARE(p->inviteButton()->text(), QStringLiteral("邀请 3 位联系人"));
        p->searchField()->clear();
        QCOMPARE(p->chipText(), QStringLiteral("取消全选"));
        p->selectAllTapped();
        QVERIFY(p->selection().isEmpty());

        // Sizes only: one chosen elsewhere, one shown, so the chip empties everything.
        p->toggle(QStringLiteral("111"));
        p->searchField()->setText(QStringLiteral("cy"));
        QCOMPARE(p->chipText(), QStringLiteral("取消全选"));
        p->selectAllTapped();
        QVERIFY(p->selection().isEmpty());
    }

    void invitationsOpenEncodedLinksAndCountWhatOpened()
    {
        InviteFixture f;
        f.grant();
        // The first number holds characters with a meaning in a link. Left raw, ? would start the
        // query and # the fragment, cutting the number short; they must arrive as %3F and %23.
        f.env.contacts->contacts = {{QStringLiteral("Ann"), {QStringLiteral("+86 138?1&2#3")}},
                                    {QStringLiteral("Bob"), {QStringLiteral("222")}},
                                    {QStringLiteral("Cy"), {QStringLiteral("333")}}};
        f.launcher->refuse = {QStringLiteral("sms:333")};
        QVERIFY(f.signIn());
        f.open();
        QVERIFY(f.settled());
        f.page->selectAllTapped();
        QTest::mouseClick(f.page->inviteButton(), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return !f.snacks().isEmpty(); }));
        // A refusal does not stop the loop: three links are tried, and the message counts the two
        // that opened.
        QCOMPARE(f.launcher->launched.size(), 3);
        const QString host = f.c().get(instanceConfigProvider).peek().host();
        // Spelled out in encoded form so that the comparison with toEncoded() is byte for byte;
        // the host is encoded the same way and appended.
        const QByteArray body = "%E6%88%91%E5%9C%A8%E7%94%A8%20ZUNO%E4%BA%91%E6%A0%96%EF%BC%8C%E5%BF%AB%E6%9D%A5%E5%8A%A0%E5%85%A5%E5%90%A7%EF%BC%81%20https%3A%2F%2F" +
                                QUrl::toPercentEncoding(host);
        QCOMPARE(f.launcher->launched[0].toEncoded(), QByteArray("sms:+86%20138%3F1%262%233?body=") + body);
        QCOMPARE(f.launcher->launched[1].toEncoded(), QByteArray("sms:222?body=") + body);
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("已为 2 位联系人打开短信邀请")});
        // The selection is cleared even though 333 was refused, and that hides the button again.
        QVERIFY(f.page->selection().isEmpty());
        QVERIFY(!f.page->inviteButton()->isVisible());
    }
};

ZUNO_TEST_MAIN(TestInviteContacts)
#include "tst_invite_contacts.moc"
