// The message menu and its actions against the fake service: what is offered for
// each kind of message, copying text, links and pictures, pins and reactions
// that revert when refused, deleting, forwarding, saving pictures and the
// extension a picture is saved with.
#include "composer_fixture.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/ios_pressable.h"
#include "features/chat/save_image.h"
#include "features/safety/report_sheet.h"
#include "route_scripts.h"
#include "test_images.h"
#include "state/ready_sync.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

using namespace zuno;
using namespace zuno::test;

namespace {

// The default size serves tests that need just some valid picture. A test that must recognise its
// own picture passes another size, as the clipboard test does with 7 by 3.
QByteArray pngBytes(QSize size = {5, 4})
{
    return pngOfColour(size, Qt::red);
}

// Builds the client-side value alone and stores nothing on the file server. An id that was not
// returned by storedPicture therefore names a file that cannot be downloaded, which the failure
// cases rely on.
StoatAttachment attachment(const QString &id, const QString &name, const QString &type)
{
    return StoatAttachment({.id = id, .filename = name, .contentType = type});
}

// Adds the two halves of a picture message: storedPicture puts bytes behind an id on the service,
// messageWith puts a message naming such ids in the service and in the open view. Neither checks
// the other, so a message may name a file that does not exist.
struct ActionsFixture : ComposerFixture {
    // A picture file on the fake file server, its id.
    QString storedPicture(const QString &name, const QByteArray &bytes = pngBytes())
    {
        fake::FakeFile file;
        // The counter is raised for each file, so two files stored within the same millisecond do
        // not ask for the same id. With equal ids the second insert into files would replace the
        // first.
        file.id = ulidAt(QDateTime::currentMSecsSinceEpoch(), ++serial);
        file.tag = QStringLiteral("attachments");
        file.filename = name;
        file.contentType = QStringLiteral("image/png");
        file.uploader = alice;
        file.data = bytes;
        file.size = bytes.size();
        state().files.insert(file.id, file);
        return file.id;
    }
    // A message of bob's (or `author`) with these attachments, loaded in the view.
    StoatMessage messageWith(const QList<StoatAttachment> &attachments, const QString &content = {},
                             const QString &author = {})
    {
        // The message is stored as JSON, so the attachments are written out in the service's field
        // names. An attachment without a content type gets an empty string here.
        QJsonArray files;
        for (const auto &a : attachments)
            files.append(QJsonObject{{"_id", a.id()},
                                     {"tag", "attachments"},
                                     {"filename", a.filename()},
                                     {"content_type", a.contentType().value_or(QString())}});
        const QString id = state().addMessage(general, author.isEmpty() ? bob : author, content,
                                              QJsonObject{{"attachments", files}});
        // The stored message has no event type of its own that the view could go by, so the type
        // is set on a copy, and the service's record stays as it was.
        QJsonObject event = state().messages.value(id);
        event.insert("type", "Message");
        // Publishing the event by hand brings the message into the view as an incoming one. The
        // next line looks the row up and dereferences it without waiting, so general must already
        // be open and the event must be handled before publish returns.
        c().get(lastEventProvider).publish(event);
        return *model().find(id);
    }
    int serial = 0;
};

} // namespace

// Each test that talks to the service builds its own ActionsFixture, so request counts, notices
// and push nudges start afresh. The clipboard belongs to the whole process and keeps its content
// from one test to the next.
class TestMessageActions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { useFixedTimeZone(); }

    // The kind column selects the branch of entriesAndTitles that builds the message. The entries
    // are compared as a list, so their order matters as well as their presence.
    void entriesAndTitles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("entries");
        // 48 units is the longest title shown whole: the own message has exactly 48 and stays as
        // it is, the next row has 49 and is cut to 48 plus an ellipsis.
        const QString l48 = QString(48, QLatin1Char('a'));
        QTest::newRow("pending") << "pending" << "发送中" << QStringList{"复制", "复制消息链接"};
        // A message that has not reached the service offers neither reply, pin nor forward.
        // Deleting is added once sending has failed; while it is pending the entry is absent.
        QTest::newRow("failed local") << "failed" << "发送中" << QStringList{"复制", "复制消息链接", "删除"};
        QTest::newRow("own") << "own" << l48
                             << QStringList{"回复", "编辑", "置顶", "转发", "复制", "复制消息链接", "分享到其他应用", "删除"};
        // Someone else's message swaps editing and deleting for reporting, and being pinned turns
        // the pin entry into its opposite.
        QTest::newRow("another's, pinned, 49 units")
            << "other" << l48 + "…"
            << QStringList{"回复", "取消置顶", "转发", "复制", "复制消息链接", "举报", "分享到其他应用"};
        // Blank text does not count as text for the copy entry, which becomes copying the picture.
        // The title still shows the two spaces as they are; the placeholder in the next row
        // belongs to a message with empty content.
        QTest::newRow("image only") << "image" << "  "
                                    << QStringList{"回复", "置顶", "转发", "复制图片", "复制消息链接", "举报",
                                                   "分享到其他应用", "保存图片"};
        // A file that is no picture keeps the plain copy entry even though there is no text, and
        // gets no save entry.
        QTest::newRow("file only") << "file" << "[附件消息]"
                                   << QStringList{"回复", "置顶", "转发", "复制", "复制消息链接", "举报", "分享到其他应用"};
        // Named before the cut: "@alice " and 47 more units make 54.
        QTest::newRow("a mention, named then cut")
            << "mention" << "@alice " + QString(41, QLatin1Char('b')) + "…"
            << QStringList{"回复", "置顶", "转发", "复制", "复制消息链接", "举报", "分享到其他应用"};
        // With real text beside the pictures the copy entry means the text again, and the save
        // entry speaks of all pictures because there is more than one.
        QTest::newRow("two images") << "images" << "看"
                                    << QStringList{"回复", "置顶", "转发", "复制", "复制消息链接", "举报",
                                                   "分享到其他应用", "保存全部图片"};
    }
    // The message is built by hand and is not put in the model or on the service. The entries and
    // the title are worked out from the value passed in, so opening the channel is only needed to
    // have a view.
    void entriesAndTitles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QStringList, entries);
        ActionsFixture f;
        f.open(f.general);
        StoatMessage::Data d;
        d.id = ulidAt(QDateTime::currentMSecsSinceEpoch());
        d.channel = f.general;
        d.author = f.bob;
        if (kind == u"pending" || kind == u"failed") {
            // The local id is made of the prefix and the nonce, in place of the service's kind of
            // id set above. Exactly one of pending and failed is true in this branch.
            d.id = QStringLiteral("local-n1");
            d.nonce = QStringLiteral("n1");
            d.author = f.alice;
            d.content = QStringLiteral("发送中");
            d.pending = kind == u"pending";
            d.failed = kind == u"failed";
        } else if (kind == u"own") {
            d.author = f.alice;
            d.content = QString(48, QLatin1Char('a'));
        } else if (kind == u"other") {
            d.content = QString(49, QLatin1Char('a'));
            d.pinned = true;
        } else if (kind == u"image") {
            d.content = QStringLiteral("  ");
            d.attachments = {attachment("f1", "p.png", "image/png")};
        } else if (kind == u"file") {
            d.attachments = {attachment("f1", "a.pdf", "application/pdf")};
        } else if (kind == u"mention") {
            // The raw text holds the id, not the name. Once named, "@alice " takes 7 units, which
            // leaves 41 of the 48 for the 47 letters that follow.
            d.content = "<@" + f.alice + "> " + QString(47, QLatin1Char('b'));
        } else {
            d.content = QStringLiteral("看");
            d.attachments = {attachment("f1", "p.png", "image/png"), attachment("f2", "q.gif", "image/gif")};
        }
        const StoatMessage m(d);
        QStringList labels;
        for (const auto &e : f.view->actionEntries(m))
            labels << e.label;
        QCOMPARE(labels, entries);
        QCOMPARE(f.view->actionsTitle(m), title);
        // Applies to the failed and own rows. Deleting must come last and be marked destructive.
        if (entries.contains(u"删除"))
            QVERIFY(f.view->actionEntries(m).last().destructive);
    }

    // The report sheet previews the message with its mentions by name.
    void reportPreviewNamesMentions()
    {
        ActionsFixture f;
        f.open(f.general);
        // The author defaults to bob, which matters here: the report entry is offered on another's
        // message but not on alice's own.
        const StoatMessage m = f.messageWith({}, "<@" + f.carol + "> 看看这个");
        f.view->showMessageActions(m, f.window->mapToGlobal(QPoint(300, 300)));
        IosPressable *report = nullptr;
        // The menu and its tiles are found through the widget tree and the label text. Closed
        // menus are skipped because a menu can remain a child of the window after it has closed,
        // and a click on its tile would lead nowhere.
        QVERIFY(waitUntil([&] {
            for (IosContextMenu *menu : f.window->findChildren<IosContextMenu *>())
                for (IosPressable *tile : menu->isClosed() ? QList<IosPressable *>() : menu->tiles())
                    for (QLabel *l : tile->findChildren<QLabel *>(QStringLiteral("label")))
                        if (l->text() == u"举报")
                            report = tile;
            return report != nullptr;
        }));
        QTest::mouseClick(report, Qt::LeftButton, {}, report->rect().center());
        ReportSheet *sheet = nullptr;
        QVERIFY(waitUntil([&] { return (sheet = f.window->findChild<ReportSheet *>()) != nullptr; }));
        QCOMPARE(sheet->previewShown(), QStringLiteral("@carol 看看这个"));
    }

    void copyingTextLinksAndPictures()
    {
        ActionsFixture f;
        f.open(f.general);
        auto *clipboard = QGuiApplication::clipboard();

        // A file-only message copies its empty text and still says so.
        clipboard->setText(QStringLiteral("before"));
        const StoatMessage file = f.messageWith({attachment("f0", "a.pdf", "application/pdf")});
        f.view->copyMessage(file);
        // The clipboard held "before", so an empty text shows that the copy really wrote to it.
        QCOMPARE(clipboard->text(), QString());
        QCOMPARE(f.snacks().last(), QStringLiteral("已复制"));

        f.view->copyMessageLink(file);
        // The channel id comes before the message id. The share sheet's copy action must give the
        // same form of link.
        QCOMPARE(clipboard->text(), QStringLiteral("https://") + f.server.namedHost() + QStringLiteral("/app/channel/") +
                                        f.general + QLatin1Char('/') + file.id());

        // A picture-only message copies the picture itself; the downloaded copy is gone afterwards.
        const QString pic = f.storedPicture(QStringLiteral("x.png"), pngBytes({7, 3}));
        // The single space makes this a picture-only message for copying, although its content is
        // not empty.
        const StoatMessage picture = f.messageWith({attachment(pic, "x.png", "image/png")}, QStringLiteral(" "));
        // The call returns before the download has ended, so the test waits for the notice and
        // looks at the clipboard only then.
        f.view->copyMessage(picture);
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("图片已复制到剪贴板")); }));
        QCOMPARE(clipboard->image().size(), QSize(7, 3));
        // There is no further wait, so the temporary file must already be removed when the notice
        // has been seen.
        QVERIFY(QDir(f.view->tempFolder()).entryList(QDir::Files).isEmpty());

        // A picture the file server does not have.
        const StoatMessage missing = f.messageWith({attachment("nope", "y.png", "image/png")});
        await(f.view->copyImageToClipboard(missing));
        QCOMPARE(f.snacks().last(), QStringLiteral("图片下载失败，无法复制"));
    }

    void reactionsAndPinsRevertWhenRefused()
    {
        ActionsFixture f;
        // Added before the channel is opened, so the view loads it with the channel and no event
        // is needed. Alice's reaction is already on it, which makes the first toggle of that emoji
        // a removal.
        const QString id = f.state().addMessage(f.general, f.bob, QStringLiteral("赞"),
                                                QJsonObject{{"reactions", QJsonObject{{"🎉", QJsonArray{f.alice}}}}});
        f.open(f.general);
        // Looks the row up again on every call, because a toggle changes the message in the model
        // and an earlier copy would still show the old reactions and pin.
        auto current = [&] { return *f.model().find(id); };
        const QString base = f.messagesPath(f.general) + QLatin1Char('/') + id;

        // Accepted: adding then removing the only id drops the chip.
        await(f.view->toggleReaction(current(), QStringLiteral("👍")));
        QCOMPARE(current().reactions().value(QStringLiteral("👍")), QStringList{f.alice});
        await(f.view->toggleReaction(current(), QStringLiteral("🎉")));
        QVERIFY(!current().reactions().contains(QStringLiteral("🎉")));
        QCOMPARE(f.server.count("DELETE", base + QStringLiteral("/reactions/:emoji")), 1);

        // Refused: the local change comes back, nothing is said.
        f.server.script("PUT", base + QStringLiteral("/reactions/:emoji"), cannedAnswer(403, "{}", 1));
        // follow starts the action and hands control back, so the next line can see the local
        // change before the refusal arrives. Awaiting it would show only the reverted state.
        auto reacting = follow(f.view->toggleReaction(current(), QStringLiteral("❤️")));
        QCOMPARE(current().reactions().value(QStringLiteral("❤️")), QStringList{f.alice}); // optimistic
        QVERIFY(waitUntil([&] { return reacting->done; }));
        QVERIFY(!current().reactions().contains(QStringLiteral("❤️")));
        // Taken as a baseline, so that the refused pin can be shown to add exactly one notice.
        const int snacks = f.snacks().size();

        f.server.script("POST", base + QStringLiteral("/pin"), cannedAnswer(403, R"({"type":"MissingPermission"})", 1));
        auto pinning = follow(f.view->togglePin(current()));
        QVERIFY(current().pinned());
        QVERIFY(waitUntil([&] { return pinning->done; }));
        QVERIFY(!current().pinned());
        QCOMPARE(f.snacks().size(), snacks + 1);
        QCOMPARE(f.snacks().last(), QStringLiteral("置顶操作失败（需要频道管理权限）"));
        // The scripted refusal was good for one request and is used up, so the same call now
        // reaches the service's normal handling and the pin stays, both in the model and in the
        // service's record.
        await(f.view->togglePin(current()));
        QVERIFY(current().pinned());
        QVERIFY(f.state().messages.value(id).value("pinned").toBool());

        // Pending and failed rows take no reaction.
        const StoatMessage local = localRow(QStringLiteral("n9"), f.alice, true);
        // The row is put straight into the model without a send, so the service knows nothing of
        // it and a reaction request would have no message to act on.
        f.model().prepend(local);
        await(f.view->toggleReaction(local, QStringLiteral("👍")));
        QVERIFY(f.model().find(local.id())->reactions().isEmpty());
    }

    // The same message goes through a cancelled, a refused and an accepted deletion, in that
    // order, since it has to survive the first two. The failed local row comes last and takes the
    // path without a request.
    void deleting()
    {
        ActionsFixture f;
        const QString mine = f.state().addMessage(f.general, f.alice, QStringLiteral("删我"));
        f.open(f.general);
        const QString path = f.messagesPath(f.general) + QLatin1Char('/') + mine;

        // The action waits for the dialog's answer, so it is followed and not awaited: awaiting it
        // here would block the test before it could press the button.
        auto cancelled = follow(f.view->deleteMessageWithConfirm(*f.model().find(mine)));
        QTest::mouseClick(f.dialogButton("confirmDialogCancel"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return cancelled->done; }));
        QCOMPARE(f.server.count("DELETE", path), 0);

        f.server.script("DELETE", path, cannedAnswer(403, "{}", 1));
        auto refused = follow(f.view->deleteMessageWithConfirm(*f.model().find(mine)));
        QTest::mouseClick(f.dialogButton("confirmDialogConfirm"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return refused->done; }));
        QCOMPARE(f.snacks().last(), QStringLiteral("删除失败"));
        QVERIFY(f.model().contains(mine));

        auto accepted = follow(f.view->deleteMessageWithConfirm(*f.model().find(mine)));
        QTest::mouseClick(f.dialogButton("confirmDialogConfirm"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return accepted->done; }));
        QVERIFY(!f.model().contains(mine));
        QVERIFY(!f.state().messages.contains(mine));

        // A failed local row leaves the list and the queue without a request.
        f.server.script("POST", f.messagesPath(f.general), cannedAnswer(500, "{}", 1));
        f.type(QStringLiteral("不会到"));
        f.view->send();
        // Waits for both signs of the failure. The queue still holds the message after the
        // refusal, which is why deleting the row must also empty the queue.
        QVERIFY(waitUntil([&] { return f.queue().state().size() == 1 && f.model().at(0).failed(); }));
        const StoatMessage failed = f.model().at(0);
        // The earlier deletions of this test are already counted, so the number is compared with
        // itself afterwards and not with zero.
        const int deletes = f.server.count("DELETE", f.messagesPath(f.general) + QStringLiteral("/:mid"));
        auto local = follow(f.view->deleteMessageWithConfirm(failed));
        QTest::mouseClick(f.dialogButton("confirmDialogConfirm"), Qt::LeftButton);
        QVERIFY(waitUntil([&] { return local->done; }));
        QVERIFY(!f.model().contains(failed.id()));
        QVERIFY(f.queue().state().isEmpty());
        QCOMPARE(f.server.count("DELETE", f.messagesPath(f.general) + QStringLiteral("/:mid")), deletes);
    }

    void forwarding()
    {
        ActionsFixture f;
        const QString lobbyId = f.state().addChannel(f.space, QStringLiteral("lobby"));
        // The event carries the channel as the service describes it to alice. It has to be
        // published after the patcher has been created on the next lines, or nothing would take it
        // in and the picker would not know the lobby.
        QJsonObject created = f.state().channelFor(f.alice, lobbyId);
        created.insert("type", "ChannelCreate");
        f.c().get(readySyncProvider); // the patcher hears it
        f.c().get(lastEventProvider).publish(created);
        f.open(f.general);
        const QString pic = f.storedPicture(QStringLiteral("x.png"));
        const StoatMessage m = f.messageWith({attachment(pic, "x.png", "image/png")}, QStringLiteral("看这个"));

        // The picker lists every other channel and filters by name, ignoring case.
        auto picking = follow(f.view->showForwardPicker(m));
        QListWidget *list = nullptr;
        QVERIFY(waitUntil([&] { return (list = f.window->findChild<QListWidget *>("forwardList")) != nullptr; }));
        QStringList ids;
        for (int i = 0; i < list->count(); ++i)
            ids << list->item(i)->data(Qt::UserRole).toString();
        QVERIFY(!ids.contains(f.general));
        QVERIFY(ids.contains(f.news) && ids.contains(f.dm));
        auto *search = f.window->findChild<QWidget *>("forwardSheet")->findChild<QLineEdit *>();
        QVERIFY(search);
        QTest::keyClicks(search, QStringLiteral("LOB"));
        int shown = 0;
        QListWidgetItem *lobby = nullptr;
        // The filter hides items and keeps them in the list, so count() does not shrink and hidden
        // items have to be skipped by hand.
        for (int i = 0; i < list->count(); ++i)
            if (!list->item(i)->isHidden()) {
                ++shown;
                lobby = list->item(i);
            }
        // Comes before the use of lobby: with no item shown the pointer would still be null, and a
        // failed comparison leaves the test here.
        QCOMPARE(shown, 1);
        QVERIFY(lobby->text().contains(QStringLiteral("lobby")));
        QCOMPARE(lobby->data(Qt::UserRole).toString(), lobbyId);
        // The tap closes the sheet (and its list with it).
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(lobby).center());
        // From here on list and lobby may point to deleted objects and must not be used.
        QVERIFY(waitUntil([&] { return picking->done; }));
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("已转发到 lobby")); }));

        // The same file ids, a new nonce, no replies; the copy is not shown here.
        await(f.view->forwardTo(f.channel(f.news), m));
        const QList<QJsonObject> sent = f.sent(f.news);
        // The forward to the lobby went to another channel, so this one is the only message sent
        // to news.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value("content").toString(), QStringLiteral("看这个"));
        QCOMPARE(sent.first().value("attachments").toArray(), QJsonArray{pic});
        // Only the length is checked, as the value differs from one send to the next.
        QCOMPARE(sent.first().value("nonce").toString().size(), 36);
        QCOMPARE(sent.first().value("replies").toArray(), QJsonArray());
        QCOMPARE(f.snacks().last(), QStringLiteral("已转发到 公告"));
        // One nudge for the lobby and one for news; they may arrive after the forward has
        // finished, hence the wait. The last one is the id of the copy in news, which must not
        // appear in the open channel's model.
        QVERIFY(waitUntil([&] { return f.state().pushNudges.size() == 2; }));
        QVERIFY(!f.model().find(f.state().pushNudges.last()));

        // A server that refuses reused file ids.
        f.server.script("POST", f.messagesPath(f.news), cannedAnswer(400, R"({"type":"UnknownAttachment"})", 1));
        await(f.view->forwardTo(f.channel(f.news), m));
        QCOMPARE(f.snacks().last(), QStringLiteral("转发失败"));
    }

    // The push nudge of a forward does not depend on the view staying open.
    void aForwardClosedMidwayIsStillNudged()
    {
        ActionsFixture f;
        f.open(f.general);
        const StoatMessage m = f.messageWith({}, QStringLiteral("转走"));
        f.server.script("POST", f.messagesPath(f.news), slowAnswer(200));
        auto forwarding = follow(f.view->forwardTo(f.channel(f.news), m));
        // The slow answer keeps the request under way while the view is deleted. The pointer is
        // cleared so that the fixture does not keep the address of a deleted view, and the forward
        // must finish without it.
        delete f.view;
        f.view = nullptr;
        QVERIFY(waitUntil([&] { return forwarding->done; }));
        QCOMPARE(f.sent(f.news).size(), 1);
        QVERIFY(waitUntil([&] { return f.state().pushNudges.size() == 1; }));
    }

    void savingPictures()
    {
        ActionsFixture f;
        f.open(f.general);
        const QByteArray png = pngBytes();
        // The name and the bytes disagree on purpose: PNG data called .jpg. The second file has
        // neither a known signature nor a dot in its name, so both ways of finding an extension
        // are covered.
        const QString a = f.storedPicture(QStringLiteral("a.jpg"), png);
        const QString b = f.storedPicture(QStringLiteral("b"), QByteArray("not a picture"));
        // Both are declared image/png, and that makes the second one count as a picture whatever
        // its bytes are.
        const StoatMessage two = f.messageWith({attachment(a, "a.jpg", "image/png"), attachment(b, "b", "image/png")});
        // A prefix and not a folder: the files become saved1.png, saved2.png and so on. Each save
        // uses a new number, so none meets a file left by an earlier one.
        const QString target = f.env.dataDir.path() + QStringLiteral("/saved");

        // One of two dialogs cancelled.
        f.env.dialogs->saveAnswers = {target + QStringLiteral("1.png"), std::nullopt};
        // The answers are taken in the order of the pictures, and an empty answer stands for a
        // cancelled dialog. The first picture is saved and the second is not, which gives 1/2.
        await(f.view->saveMessageImages(two));
        QCOMPARE(f.snacks().last(), QStringLiteral("保存完成 1/2 张"));
        QFile saved(target + QStringLiteral("1.png"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The file is written byte for byte as downloaded, without being encoded again.
        QCOMPARE(saved.readAll(), png);
        // PNG bytes under ".jpg" are offered as ".png"; unknown bytes without a dot as ".jpg".
        QCOMPARE(f.env.dialogs->suggestedNames.size(), 2);
        QVERIFY(f.env.dialogs->suggestedNames[0].endsWith(u".png"));
        QVERIFY(f.env.dialogs->suggestedNames[1].endsWith(u".jpg"));

        f.env.dialogs->saveAnswers = {target + QStringLiteral("2.png"), target + QStringLiteral("3.jpg")};
        await(f.view->saveMessageImages(two));
        QCOMPARE(f.snacks().last(), QStringLiteral("已保存全部 2 张图片"));

        // One picture: its own notices.
        const StoatMessage one = f.messageWith({attachment(a, "a.jpg", "image/png")});
        f.env.dialogs->saveAnswers = {target + QStringLiteral("4.png")};
        await(f.view->saveMessageImages(one));
        QCOMPARE(f.snacks().last(), QStringLiteral("已保存到 ") + target + QStringLiteral("4.png"));
        const StoatMessage gone = f.messageWith({attachment("missing", "m.png", "image/png")});
        await(f.view->saveMessageImages(gone));
        QCOMPARE(f.snacks().last(), QStringLiteral("保存失败，请稍后重试"));
    }

    void sharingCopiesTheMessageLink()
    {
        ActionsFixture f;
        f.open(f.general);
        const StoatMessage m = f.messageWith({}, QStringLiteral("分享我"));
        f.view->shareMessage(m);
        QWidget *copy = nullptr;
        // The button may exist before the sheet is shown, and a click needs it on screen, so the
        // wait asks for both.
        QVERIFY(waitUntil([&] { return (copy = f.window->findChild<QWidget *>("share-copyLink")) && copy->isVisible(); }));
        QTest::mouseClick(copy, Qt::LeftButton, {}, copy->rect().center());
        QVERIFY(waitUntil([&] { return f.snacks().contains(QStringLiteral("链接已复制")); }));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("https://") + f.server.namedHost() +
                                                          QStringLiteral("/app/channel/") + f.general +
                                                          QLatin1Char('/') + m.id());
    }

    // A known signature decides first, then the name's extension in lower case if it is a
    // picture's, and .jpg when neither helps.
    void sniffedExtensions_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("ext");
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0") << "a.png" << ".jpg";
        QTest::newRow("png under .jpg") << QByteArray("\x89PNG\r\n") << "a.jpg" << ".png";
        QTest::newRow("gif") << QByteArray("GIF89a") << "a" << ".gif";
        // The length is given because the literal contains zero bytes; without it the array would
        // end after "RIFF". 4 for RIFF, 4 for the size field, 4 for WEBP and 3 for VP8 make 15.
        QTest::newRow("webp") << QByteArray("RIFF\0\0\0\0WEBPVP8", 15) << "a" << ".webp";
        QTest::newRow("riff, not webp") << QByteArray("RIFF\0\0\0\0WAVE", 12) << "a.bin" << ".jpg";
        // Recognising WebP takes 12 bytes, 4 + 4 + 4, and this has 11. The name decides instead,
        // and .GIF comes out in lower case.
        QTest::newRow("webp cut short") << QByteArray("RIFF\0\0\0\0WEB", 11) << "x.GIF" << ".gif";
        QTest::newRow("heic by name") << QByteArray("????") << "photo.HEIC" << ".heic";
        QTest::newRow("no dot") << QByteArray("????") << "photo" << ".jpg";
        // Empty data must not be read for a signature; the name alone gives the answer.
        QTest::newRow("empty") << QByteArray() << "p.webp" << ".webp";
        QTest::newRow("short jpeg") << QByteArray("\xFF\xD8") << "a.txt" << ".jpg";
    }
    void sniffedExtensions()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, name);
        QFETCH(QString, ext);
        QCOMPARE(sniffImageExt(bytes, name), ext);
    }
};

// The generated moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
ZUNO_TEST_MAIN(TestMessageActions)
#include "tst_message_actions.moc"
