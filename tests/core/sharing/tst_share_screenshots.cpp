// Pictures of the share sheet (lookup running and done), every dialog and the
// cards, in light and dark, for people to look at (test-artifacts/share/). The
// checks are on state, never on pixels.
#include "core/sharing/share_card.h"
#include "core/widgets/theme.h"
#include "screenshots.h"
#include "share_flow_fixture.h"
#include "test_main.h"

using namespace zuno;
using namespace zuno::test;

namespace {

// Builds the path from the picture's name and the theme's name, so the light and the dark run do
// not overwrite each other.
QString picture(const QString &name, bool dark)
{
    return artifactsDir(QStringLiteral("share")) + QLatin1Char('/') + name + QLatin1Char('-') + themeName(dark) +
           QStringLiteral(".png");
}

// Lets the sheet's slide and the dialog's layout settle before a picture.
void settle()
{
    // A fixed wait that watches no signal: an animation lasting longer than 320 ms would be caught
    // halfway in the picture.
    QTest::qWait(320);
}

} // namespace

// One test walks the sheet and then every dialog of its table on a single host, once per theme.
// The other paints the cards directly, without any window.
class TestShareScreenshots : public QObject {
    Q_OBJECT
private slots:
    void sheetAndDialogs_data() { addThemeRows(); }
    // The order matters: the sheet is photographed while the lookup hangs, again when it is done,
    // and then dismissed, so that it does not cover the dialogs that follow.
    void sheetAndDialogs()
    {
        QFETCH(bool, dark);
        // A phone played, whose WeChat plug-in is slow to answer: the lookup runs.
        ShareFlowFixture f(QStringLiteral("android"));
        // The theme is set before anything is opened, so the sheet and all dialogs are built in
        // it.
        f.host->container().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        f.wechat->replies[QStringLiteral("availability")] = ChannelReply::never();
        f.douyin->replies[QStringLiteral("availability")] = ChannelReply::of(QStringLiteral("notInstalled"));

        auto done = f.start();
        SocialShareSheet *sheet = f.sheet();
        QVERIFY(sheet);
        settle();
        // Settling takes 320 ms, far below the 3 s limit of the lookup, so the sheet is still
        // checking here.
        QCOMPARE(sheet->item(ShareAction::wechat)->status(), QStringLiteral("检查中"));
        QVERIFY(saveScreenshot(f.host.get(), picture(QStringLiteral("sheet-looking-up"), dark)));
        // The silent plug-in counts as pending after 3 s.
        QVERIFY(waitUntil([&] { return sheet->_statuses().has_value(); }, 6000));
        // A plug-in that stays silent and one that reports a missing app must read differently.
        QCOMPARE(sheet->item(ShareAction::wechat)->status(), QStringLiteral("待接入"));
        QCOMPARE(sheet->item(ShareAction::douyin)->status(), QStringLiteral("未安装"));
        QVERIFY(saveScreenshot(f.host.get(), picture(QStringLiteral("sheet-done"), dark)));
        IosSheet::of(sheet)->dismiss();
        QVERIFY(f.finished(done));

        // Each dialog, opened on its own and dismissed with a tap beside it.
        struct Shot {
            // The stem of the picture's file name, without theme and suffix.
            const char *name;
            QString title;
            // Opens the dialog over the given widget and completes once it is closed.
            std::function<QCoro::Task<>(QWidget *)> open;
        };
        // The dialogs return tasks of different result types. This wrapper waits for one and drops
        // its result, so that all fit the same function type. The task is taken by value and
        // therefore lives in the coroutine's frame.
        auto drop = [](auto task) -> QCoro::Task<> { co_await std::move(task); };
        const Shot shots[] = {
            {"dialog-bilibili", QStringLiteral("哔哩哔哩图片分享"), [&](QWidget *w) { return drop(chooseBilibiliShare(w)); }},
            {"dialog-workbuddy", QStringLiteral("WorkBuddy 链接与分享图"),
             [&](QWidget *w) { return drop(chooseWorkBuddyShare(w)); }},
            {"dialog-fallback", QStringLiteral("微信暂不可用"),
             [&](QWidget *w) {
                 return drop(confirmShareFallback(w, SocialChannel::wechat, ShareAvailability::integrationPending));
             }},
            {"dialog-fallback-not-installed", QStringLiteral("抖音暂不可用"),
             [&](QWidget *w) {
                 return drop(confirmShareFallback(w, SocialChannel::douyin, ShareAvailability::notInstalled));
             }},
            {"dialog-wechat", QStringLiteral("分享至微信"), [&](QWidget *w) { return drop(confirmWechatShare(w)); }},
            {"dialog-douyin", QStringLiteral("分享到抖音"), [&](QWidget *w) { return drop(confirmDouyinShare(w)); }},
            {"dialog-kuaishou", QStringLiteral("交给快手编辑"), [&](QWidget *w) { return drop(confirmKwaiShare(w)); }},
            {"dialog-xiaohongshu", QStringLiteral("交给小红书编辑"),
             [&](QWidget *w) { return drop(confirmXiaohongshuShare(w)); }},
            {"dialog-preview", QStringLiteral("分享图预览"),
             [&](QWidget *w) {
                 return drop(showSharePreview(w, encodeZunoShareCard(paintZunoShareCard(ShareFlowFixture::record(), true))));
             }},
        };
        // Each dialog must be finished before the next opens, or the title check and the click
        // could hit the one before.
        for (const Shot &shot : shots) {
            auto opened = follow(shot.open(f.caller));
            QCOMPARE(f.dialogTitle(), shot.title);
            settle();
            QVERIFY(saveScreenshot(f.host.get(), picture(QString::fromLatin1(shot.name), dark)));
            // The point (3, 3) is near the corner of the dialog widget, beside its visible card,
            // so the click dismisses the dialog.
            QTest::mouseClick(f.dialog(), Qt::LeftButton, {}, QPoint(3, 3));
            QVERIFY(f.finished(opened));
        }
    }

    // Three records, each painted with and without the QR code, give six pictures. The card must
    // keep its size however long the title or the text is.
    void cards()
    {
        const InstanceConfig config(QStringLiteral("chat.zuno.cn"));
        StoatMessage::Data d;
        d.id = QStringLiteral("01HMSG");
        d.channel = QStringLiteral("01HCHN");
        QStringList lines;
        // Ten long lines of mixed Chinese and Latin text put the card's wrapping and cutting under
        // strain.
        for (int i = 1; i <= 10; ++i)
            lines << QStringLiteral("第%1行：今晚的读书会改到八点，地点 Room 302，别忘了带上 notes。").arg(i);
        d.content = lines.join(QLatin1Char('\n'));
        const std::pair<const char *, ZunoShareData> records[] = {
            {"card-message-long",
             ZunoShareData::message(QStringLiteral("一个名字很长很长的用户，长到标题要换行再换行才能放下"), config,
                                    StoatMessage(d))},
            {"card-invitation",
             ZunoShareData::invitation(QStringLiteral("周末读书会"), QStringLiteral("https://chat.zuno.cn/invite/Ab12Cd"))},
            {"card-application", ZunoShareData::application(config)},
        };
        for (const auto &[name, data] : records)
            for (bool qr : {true, false}) {
                const QImage card = paintZunoShareCard(data, qr);
                QCOMPARE(card.size(), QSize(1080, 1560));
                // These names carry no theme, since the cards are painted once and not per theme.
                QVERIFY(card.save(artifactsDir(QStringLiteral("share")) + QLatin1Char('/') + QString::fromLatin1(name) +
                                  (qr ? QStringLiteral("-qr.png") : QStringLiteral("-footer.png"))));
            }
    }
};

ZUNO_TEST_MAIN(TestShareScreenshots)
#include "tst_share_screenshots.moc"
