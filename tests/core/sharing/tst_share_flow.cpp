// The share flow offscreen, through the real sheet and dialogs: copying, the
// system share of the text and of the card, saving, the preview, the fallback
// on the desktop, a played phone's hand-over to WeChat and Douyin, errors, and
// the caller going away.
#include "share_flow_fixture.h"
#include "test_main.h"

#include <QLabel>

using namespace zuno;
using namespace zuno::test;

namespace {
const QString kLink = QStringLiteral("https://chat.zuno.cn/app/channel/01HCHN/01HMSG");
const QString kText = QStringLiteral("alice 的消息\n今晚八点读书会\n") + kLink;
} // namespace

// Each slot builds its own ShareFlowFixture, so clipboard checks aside, no state passes between
// tests. A slot starts a share, picks an action on the real sheet, answers the dialog by object
// name, waits for the flow to finish and then reads what the fakes recorded. Scripted answers must
// be queued before the step that consumes them.
class TestShareFlow : public QObject {
    Q_OBJECT
private slots:
    // Runs two shares on one fixture: the first copies the link straight from the sheet, the
    // second copies the text through the Bilibili dialog. The snack bar log grows across both.
    void copyLinkAndText()
    {
        ShareFlowFixture f;
        auto done = f.start();
        SocialShareSheet *sheet = f.sheet();
        QVERIFY(sheet);
        // At most 560 wide and as tall as its content.
        QRect panel = IosSheet::of(sheet)->restingGeometry();
        QCOMPARE(panel.width(), 560);
        // 760 / 2 is 380, a loose bound: it catches a sheet that stretches over its host, not a
        // small change of its content.
        QVERIFY(panel.height() < 760 / 2);
        QVERIFY(f.share().isSharing());
        f.choose(ShareAction::copyLink);
        // The flow is a coroutine, so the clipboard and the snack bars are read after it has
        // ended, not right after the click.
        QVERIFY(f.finished(done));
        QCOMPARE(QGuiApplication::clipboard()->text(), kLink);
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("链接已复制")});
        QCOMPARE(f.host->snackBars().log().back().duration, snack::normal);
        QVERIFY(!f.share().isSharing());

        // Copying the text is one of Bilibili's options.
        done = f.start();
        f.choose(ShareAction::bilibili);
        QVERIFY(f.press(QStringLiteral("share-option-copyText")));
        QVERIFY(f.finished(done));
        QCOMPARE(QGuiApplication::clipboard()->text(), kText);
        // The first share's message is still in the list, so the last entry is compared here
        // instead of the whole list.
        QCOMPARE(f.snacks().last(), QStringLiteral("文案已复制"));
        // Copying stays inside the app: the fake system share sheet must not have received the
        // text.
        QVERIFY(f.shareSheet->texts.isEmpty());
    }

    // A second start must end on its own while the first sheet stays open and usable. The same
    // share service is then used again, which shows that each way of closing releases it.
    void secondShowWhileOneRunsDoesNothing()
    {
        ShareFlowFixture f;
        auto first = f.start();
        QVERIFY(f.sheet());
        auto second = f.start();
        QVERIFY(f.finished(second));
        // Counting the sheets under the host shows that the second call neither stacked another
        // sheet nor replaced the first one.
        QCOMPARE(f.host->findChildren<SocialShareSheet *>().size(), 1);
        QVERIFY(!first->done);
        // The close button ends the share without a word.
        QTest::mouseClick(f.sheet()->findChild<QWidget *>(QStringLiteral("share-close")), Qt::LeftButton);
        QVERIFY(f.finished(first));
        QVERIFY(f.snacks().isEmpty());
        // A tap beside the sheet too.
        auto third = f.start();
        QVERIFY(f.sheet());
        // The click goes to the IosSheet around the content, in that widget's own coordinates. The
        // point (5, 5) is near its top left corner, outside the panel.
        QTest::mouseClick(IosSheet::of(f.sheet()), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(f.finished(third));
        QVERIFY(f.snacks().isEmpty());
        QVERIFY(!f.share().isSharing());
    }

    // On the desktop WeChat and Douyin cannot be handed over: the fallback, never a consent.
    void desktopChannelsFallBack()
    {
        ShareFlowFixture f;
        auto done = f.start();
        SocialShareSheet *sheet = f.sheet();
        // The availability lookup finishes after the sheet has opened. Without this wait the
        // status lines could still show the interim text for a running lookup.
        QVERIFY(waitUntil([&] { return sheet->_statuses().has_value(); }));
        QCOMPARE(sheet->item(ShareAction::wechat)->status(), QStringLiteral("待接入"));
        QCOMPARE(sheet->item(ShareAction::douyin)->status(), QStringLiteral("待接入"));
        QCOMPARE(sheet->item(ShareAction::bilibili)->status(), QStringLiteral("图片分享"));
        QCOMPARE(sheet->item(ShareAction::workbuddy)->status(), QStringLiteral("链接与分享图"));
        f.choose(ShareAction::wechat);
        QCOMPARE(f.dialogTitle(), QStringLiteral("微信暂不可用"));
        QVERIFY(f.dialog()->findChild<QLabel *>() != nullptr);
        // Leaving the fallback dialog by its cancel button ends the whole share, and it counts as
        // the user's choice: no error is told.
        QVERIFY(f.press(QStringLiteral("share-dialog-cancel")));
        QVERIFY(f.finished(done));
        QVERIFY(f.snacks().isEmpty());

        // Douyin, then saving the card from the fallback.
        const QString target = f.env.dataDir.filePath(QStringLiteral("saved.png"));
        f.env.dialogs->saveAnswers << target;
        done = f.start();
        f.choose(ShareAction::douyin);
        QCOMPARE(f.dialogTitle(), QStringLiteral("抖音暂不可用"));
        QVERIFY(f.press(QStringLiteral("share-option-saveImage")));
        QVERIFY(f.finished(done));
        // The save dialog is offered a fixed file name and a single file type, whose extension is
        // given without a dot.
        QCOMPARE(f.env.dialogs->suggestedNames.last(), QStringLiteral("zuno-share.png"));
        QCOMPARE(f.env.dialogs->groupsSeen.last().size(), 1);
        QCOMPARE(f.env.dialogs->groupsSeen.last().first().label, QStringLiteral("PNG"));
        QCOMPARE(f.env.dialogs->groupsSeen.last().first().extensions, QStringList{QStringLiteral("png")});
        QFile saved(target);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // Reading the file back and decoding it as PNG proves that a whole picture reached the
        // disk, which a check for existence could not.
        const QImage card = QImage::fromData(saved.readAll(), "png");
        QCOMPARE(card.size(), QSize(1080, 1560));
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("分享图已保存")});
        // Both scripted channels stay untouched over the two shares, so on the desktop not even
        // the availability lookup reaches a native plug-in.
        QVERIFY(f.wechat->calls.empty());
        QVERIFY(f.douyin->calls.empty());
    }

    // Four shares in a row on one fixture, because the life of the temporary picture shows only
    // across shares: it must survive its own share and disappear with the next one that makes a
    // picture.
    void fallbackSystemPictureAndCancelledSave()
    {
        ShareFlowFixture f;
        auto done = f.start();
        f.choose(ShareAction::wechat);
        QVERIFY(f.press(QStringLiteral("share-option-systemImage")));
        QVERIFY(f.finished(done));
        QCOMPARE(f.shareSheet->files.size(), 1);
        const QString path = f.shareSheet->files.first();
        QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("zuno-share.png"));
        // Only the user may read them (the user, group and other bits).
        QCOMPARE(f.shareSheet->filePermissions.first() & 0x0777, QFileDevice::ReadUser | QFileDevice::WriteUser);
        // The mask drops the separate owner bits that Qt reports above the user bits. The folder
        // also needs the execute bit, without which its owner could not reach the file inside.
        QCOMPARE(f.shareSheet->folderPermissions.first() & 0x0777,
                 QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        // The fake keeps the bytes it was handed, so the picture can be checked independently of
        // what later happens to the file.
        QCOMPARE(QImage::fromData(f.shareSheet->bytes.first(), "png").size(), QSize(1080, 1560));
        // The anchor is the caller's box on screen.
        QCOMPARE(f.shareSheet->anchors.first(), QRect(f.caller->mapToGlobal(QPoint(0, 0)), f.caller->size()));
        // The file must still exist after the flow has ended, since the receiver of a system share
        // may read it later. Cleaning up is left to the next picture share.
        QVERIFY(QFileInfo::exists(path));
        QVERIFY(f.snacks().isEmpty());

        // The next picture share gets a fresh folder; the previous one is gone.
        done = f.start();
        f.choose(ShareAction::bilibili);
        QCOMPARE(f.dialogTitle(), QStringLiteral("哔哩哔哩图片分享"));
        QVERIFY(f.press(QStringLiteral("share-option-systemImage")));
        QVERIFY(f.finished(done));
        QCOMPARE(f.shareSheet->files.size(), 2);
        QVERIFY(f.shareSheet->files.at(1) != path);
        QVERIFY(!QFileInfo::exists(path));

        // A cancelled save dialog: nothing written, nothing said.
        f.env.dialogs->saveAnswers << std::nullopt;
        done = f.start();
        f.choose(ShareAction::bilibili);
        QVERIFY(f.press(QStringLiteral("share-option-saveImage")));
        QVERIFY(f.finished(done));
        // One suggested name shows that the save dialog really opened, so the silence below comes
        // from the cancelled answer and not from a flow that stopped earlier.
        QCOMPARE(f.env.dialogs->suggestedNames.size(), 1);
        QVERIFY(f.snacks().isEmpty());

        // The system share sheet answering "unavailable" is an error.
        f.shareSheet->status = ShareStatus::Unavailable;
        // Has to be registered before the message is logged. Qt Test also fails the test if the
        // announced message does not appear, so this line checks the log as well.
        QTest::ignoreMessage(QtInfoMsg, "[ZunoShare] the system share sheet is unavailable");
        done = f.start();
        f.choose(ShareAction::douyin);
        QVERIFY(f.press(QStringLiteral("share-option-systemImage")));
        QVERIFY(f.finished(done));
        // The list holds this one entry for the whole test, which confirms again that the three
        // earlier shares said nothing.
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("分享未完成，请稍后重试")});
    }

    // The system share of the text also puts the text on the clipboard, so it can be pasted if the
    // receiving app drops it. That is why the expected message speaks of copying.
    void workBuddySystemSharesTheText()
    {
        ShareFlowFixture f;
        auto done = f.start();
        f.choose(ShareAction::workbuddy);
        QCOMPARE(f.dialogTitle(), QStringLiteral("WorkBuddy 链接与分享图"));
        QVERIFY(f.press(QStringLiteral("share-option-system")));
        QVERIFY(f.finished(done));
        QCOMPARE(f.shareSheet->texts, QStringList{kText});
        // The subject is the first line of the shared text, sent separately from it.
        QCOMPARE(f.shareSheet->subjects, QStringList{QStringLiteral("alice 的消息")});
        QVERIFY(f.shareSheet->files.isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(), kText);
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("文案已复制")});

        // "更多分享" of the sheet does the same.
        done = f.start();
        f.choose(ShareAction::system);
        QVERIFY(f.finished(done));
        QCOMPARE(f.shareSheet->texts.size(), 2);
    }

    // The preview has three answers: close, save and share. Each is driven in its own share, and
    // it is reached both from the sheet's picture action and from the WorkBuddy dialog.
    void previewAnswers()
    {
        ShareFlowFixture f;
        // Closed: nothing.
        auto done = f.start();
        f.choose(ShareAction::image);
        QCOMPARE(f.dialogTitle(), QStringLiteral("分享图预览"));
        QVERIFY(f.dialog()->findChild<QWidget *>(QStringLiteral("share-preview-card")));
        QVERIFY(f.press(QStringLiteral("share-preview-close")));
        QVERIFY(f.finished(done));
        QVERIFY(f.snacks().isEmpty());
        QVERIFY(f.shareSheet->files.isEmpty());

        // Save.
        const QString target = f.env.dataDir.filePath(QStringLiteral("preview.png"));
        // Queued before the share starts, because the fake save dialog takes its answer from this
        // list as soon as it is asked.
        f.env.dialogs->saveAnswers << target;
        done = f.start();
        f.choose(ShareAction::image);
        QVERIFY(f.press(QStringLiteral("share-preview-save")));
        QVERIFY(f.finished(done));
        QVERIFY(QFileInfo(target).size() > 0);
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("分享图已保存")});

        // Share: the system share sheet gets the card.
        done = f.start();
        f.choose(ShareAction::workbuddy);
        QVERIFY(f.press(QStringLiteral("share-option-image")));
        QVERIFY(f.press(QStringLiteral("share-preview-share")));
        QVERIFY(f.finished(done));
        // Exactly one file in total: neither closing nor saving the preview passed anything to the
        // system share sheet.
        QCOMPARE(f.shareSheet->files.size(), 1);
    }

    // A phone played: consent, then the hand-over and its notice.
    void handOverOnAPhone_data()
    {
        // The columns choose the channel, what its plug-in answers to the hand-over, and the full
        // list of messages the user should then see.
        QTest::addColumn<bool>("douyin");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QStringList>("snacks");
        QTest::newRow("wechat handed off") << false << QStringLiteral("handedOff")
                                           << QStringList{QStringLiteral("已交给微信，请在该应用内确认发送或发布")};
        // Cancelling inside the other app is the user's own decision, so no message is expected,
        // unlike the failed rows.
        QTest::newRow("wechat cancelled") << false << QStringLiteral("cancelled") << QStringList();
        // A reply that is neither "handedOff" nor "cancelled" counts as a failure, here the text
        // "no".
        QTest::newRow("wechat failed") << false << QStringLiteral("no") << QStringList{QStringLiteral("微信分享未完成，请重试")};
        QTest::newRow("douyin handed off") << true << QStringLiteral("handedOff")
                                           << QStringList{QStringLiteral("已交给抖音，请在该应用内确认发送或发布")};
        QTest::newRow("douyin failed") << true << QString() << QStringList{QStringLiteral("抖音分享未完成，请重试")};
    }
    // Walks through status line, consent, choice of a scene and hand-over, then opens the consent
    // a second time. WeChat and Douyin share the steps and differ in object names, titles and
    // scene names.
    void handOverOnAPhone()
    {
        QFETCH(bool, douyin);
        QFETCH(QString, reply);
        QFETCH(QStringList, snacks);
        ShareFlowFixture f(QStringLiteral("android"));
        ScriptedChannel &ch = douyin ? *f.douyin : *f.wechat;
        // Scripted before the start, since the sheet asks for availability when it opens. "ready"
        // is what makes the consent appear in place of the fallback.
        ch.replies[QStringLiteral("availability")] = ChannelReply::of(QStringLiteral("ready"));
        // A row without a reply text scripts a channel error, which must end in the same message
        // as an unknown reply.
        ch.replies[QStringLiteral("shareImage")] = reply.isEmpty() ? ChannelReply::error() : ChannelReply::of(reply);
        auto done = f.start();
        SocialShareSheet *sheet = f.sheet();
        QVERIFY(waitUntil([&] { return sheet->_statuses().has_value(); }));
        QCOMPARE(sheet->item(douyin ? ShareAction::douyin : ShareAction::wechat)->status(), QStringLiteral("官方分享"));
        f.choose(douyin ? ShareAction::douyin : ShareAction::wechat);
        QCOMPARE(f.dialogTitle(), douyin ? QStringLiteral("分享到抖音") : QStringLiteral("分享至微信"));
        const QString first = douyin ? QStringLiteral("share-scene-contacts") : QStringLiteral("share-scene-session");
        const QString second = douyin ? QStringLiteral("share-scene-story") : QStringLiteral("share-scene-timeline");
        auto *a = f.dialog()->findChild<QPushButton *>(first);
        auto *b = f.dialog()->findChild<QPushButton *>(second);
        QVERIFY(a && b);
        // The first scene is chosen from the start, so confirming at once would also have a valid
        // scene.
        QVERIFY(a->isChecked() && !b->isChecked());
        // Clicking the chosen part again keeps it: never an empty choice.
        QTest::mouseClick(a, Qt::LeftButton);
        QVERIFY(a->isChecked());
        QTest::mouseClick(b, Qt::LeftButton);
        // The two buttons exclude each other: choosing the second releases the first.
        QVERIFY(b->isChecked() && !a->isChecked());
        QVERIFY(f.press(QStringLiteral("share-dialog-confirm")));
        QVERIFY(f.finished(done));
        QCOMPARE(f.snacks(), snacks);
        // The second scene was clicked, so the plug-in must receive "timeline" for WeChat or
        // "story" for Douyin. Had the default been sent, the click would have been lost on the
        // way.
        const QVariantMap args = ch.lastArguments(QStringLiteral("shareImage"));
        QCOMPARE(args.value(QStringLiteral("scene")).toString(),
                 douyin ? QStringLiteral("story") : QStringLiteral("timeline"));
        QCOMPARE(args.value(QStringLiteral("privacyConsent")), QVariant(true));
        QVERIFY(png::signatureOk(args.value(QStringLiteral("png")).toByteArray()));
        QVERIFY(!f.share().isSharing());

        // The consent starts again from the first part; refusing ends silently.
        done = f.start();
        f.choose(douyin ? ShareAction::douyin : ShareAction::wechat);
        QVERIFY(f.dialog()->findChild<QPushButton *>(first)->isChecked());
        QVERIFY(f.press(QStringLiteral("share-dialog-cancel")));
        QVERIFY(f.finished(done));
        // Same list as before the refusal, so the second share added no message.
        QCOMPARE(f.snacks(), snacks);
    }

    // Two different failures, a missing plug-in and a file that cannot be written, must each give
    // the same general message once. The details go to the log.
    void errorsAreToldOnce()
    {
        // No system share sheet registered: the plain text share fails.
        ShareFlowFixture f(QStringLiteral("linux"), false);
        QTest::ignoreMessage(QtInfoMsg, "[ZunoShare] platform plug-in unavailable: share");
        auto done = f.start();
        f.choose(ShareAction::system);
        QVERIFY(f.finished(done));
        QCOMPARE(f.snacks(), QStringList{QStringLiteral("分享未完成，请稍后重试")});
        QVERIFY(!f.share().isSharing());

        // A save that cannot be written.
        f.env.dialogs->saveAnswers << f.env.dataDir.filePath(QStringLiteral("missing/folder/card.png"));
        // A pattern is used because just the start of the message is fixed here. The square
        // brackets are escaped, as they would otherwise form a character class.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^\\[ZunoShare\\] cannot save the picture")));
        done = f.start();
        f.choose(ShareAction::bilibili);
        QVERIFY(f.press(QStringLiteral("share-option-saveImage")));
        QVERIFY(f.finished(done));
        // Two errors and two messages: a failure reported at two levels would make this three.
        QCOMPARE(f.snacks().size(), 2);
        QCOMPARE(f.snacks().last(), QStringLiteral("分享未完成，请稍后重试"));
    }

    // The caller is deleted while its preview is open. The dialog must keep working, and the flow
    // must still end and release the service, but without writing a file or showing a message.
    void nothingIsToldAfterTheCallerHasGone()
    {
        ShareFlowFixture f;
        // With a valid answer waiting, a save that went on would create the file, so its absence
        // at the end means something.
        f.env.dialogs->saveAnswers << f.env.dataDir.filePath(QStringLiteral("late.png"));
        auto done = f.start();
        f.choose(ShareAction::image);
        // The preview has to be open before the caller is deleted, otherwise the test would cover
        // an earlier stage of the flow.
        QVERIFY(f.dialog());
        delete f.caller;
        QVERIFY(f.press(QStringLiteral("share-preview-save")));
        QVERIFY(f.finished(done));
        QVERIFY(f.snacks().isEmpty());
        QVERIFY(!QFileInfo::exists(f.env.dataDir.filePath(QStringLiteral("late.png"))));
        QVERIFY(!f.share().isSharing());
    }

    // Kuaishou and Xiaohongshu: a tap beside the consent is a refusal.
    void consentsRefusedByATapBeside()
    {
        ShareFlowFixture f;
        for (bool kwai : {true, false}) {
            // The result is shared with the coroutine. If a check below fails and returns early, a
            // consent answered later still writes to living memory.
            auto answer = std::make_shared<std::optional<bool>>();
            // Everything is passed as a parameter and nothing is captured: parameters are copied
            // into the coroutine's frame, while captures would live in the lambda object and could
            // be gone when the coroutine resumes.
            auto run = [](QWidget *ctx, bool k, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
                if (k)
                    *out = co_await confirmKwaiShare(ctx);
                else
                    *out = co_await confirmXiaohongshuShare(ctx);
            };
            auto done = follow(run(f.caller, kwai, answer));
            QCOMPARE(f.dialogTitle(), kwai ? QStringLiteral("交给快手编辑") : QStringLiteral("交给小红书编辑"));
            QTest::mouseClick(f.dialog(), Qt::LeftButton, {}, QPoint(3, 3));
            QVERIFY(f.finished(done));
            // The optional separates a refusal, which is false, from a consent that was never
            // answered, which would be empty.
            QCOMPARE(*answer, std::optional<bool>(false));
        }
        // Their confirm buttons agree.
        auto answer = std::make_shared<std::optional<bool>>();
        // This lambda is a temporary that dies at the end of the statement, while its coroutine is
        // still waiting for the dialog. That works because it captures nothing.
        auto done = follow([](QWidget *ctx, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
            *out = co_await confirmXiaohongshuShare(ctx);
        }(f.caller, answer));
        QVERIFY(f.press(QStringLiteral("share-dialog-confirm")));
        QVERIFY(f.finished(done));
        QCOMPARE(*answer, std::optional<bool>(true));
    }

    // Checks the texts without opening a window. Several availability states deliberately share
    // one wording, so the user sees fewer states than the code tells apart.
    void fallbackTexts()
    {
        QCOMPARE(shareFallbackText(ShareAvailability::notConfigured),
                 shareFallbackText(ShareAvailability::integrationPending));
        QCOMPARE(shareFallbackText(ShareAvailability::notInstalled),
                 QStringLiteral("未检测到支持分享的客户端，请先安装或更新。"));
        // No value means that the lookup has not answered yet, which is different from any of its
        // results.
        QCOMPARE(SocialShareSheet::statusLine(std::nullopt), QStringLiteral("检查中"));
        QCOMPARE(SocialShareSheet::statusLine(ShareAvailability::sdkMissing), QStringLiteral("暂不可用"));
        QCOMPARE(SocialShareSheet::statusLine(ShareAvailability::associationPending), QStringLiteral("暂不可用"));
        QCOMPARE(SocialShareSheet::statusLine(ShareAvailability::notInstalled), QStringLiteral("未安装"));
    }
};

ZUNO_TEST_MAIN(TestShareFlow)
#include "tst_share_flow.moc"
