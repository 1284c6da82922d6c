// Pictures of the profile sheet, the report sheet and the emoji picker in light
// and dark, for people to look at (test-artifacts/sheets/). The checks are on
// state, never on pixels.
#include "core/widgets/emoji_picker.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_profile_sheet.h"
#include "features/safety/report_sheet.h"
#include "profile_fixture.h"
#include "screenshots.h"
#include "test_main.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace zuno;
using namespace zuno::test;

namespace {

// A plain page under the sheets, so the frosted panel has something to blur.
QWidget *page()
{
    // The page is made without a parent and handed to the navigator as its root. The labels are
    // forced to plain text, so a line is drawn as typed even if it looks like markup.
    auto *p = new QWidget;
    auto *col = new QVBoxLayout(p);
    col->setContentsMargins(24, 24, 24, 24);
    for (const QString &line : {QStringLiteral("# 闲聊"), QStringLiteral("bob：下午三点开会，记得带电脑 🙂"),
                                QStringLiteral("carol：收到 👍"), QStringLiteral("dave：我可能会晚到一会儿")}) {
        auto *l = new QLabel(line, p);
        l->setTextFormat(Qt::PlainText);
        col->addWidget(l);
    }
    // The stretch takes the spare height, which keeps the lines together at the top.
    col->addStretch(1);
    return p;
}

// Waits a fixed time, then writes the picture. The result goes back to the caller's QVERIFY, so a
// picture that can't be saved fails the row.
bool save(QWidget *w, const QString &file)
{
    QTest::qWait(350); // the slide settles
    return saveScreenshot(w, file);
}

} // namespace

// Qt Test runs screenshots() once for each theme row, and each run builds its own fixture, so no
// sheet or scripted answer carries over from one theme to the next.
class TestSheetScreenshots : public QObject {
    Q_OBJECT
private slots:
    void screenshots_data() { addThemeRows(); }
    void screenshots()
    {
        QFETCH(bool, dark);
        const QString mode = themeName(dark);
        const QString dir = artifactsDir(QStringLiteral("sheets"));
        ProfileFixture f;
        // The mode is set before the page and the sheets are built, so all of them are created
        // under the theme being pictured.
        f.c().get(themeProvider).setMode(dark ? ThemeMode::Dark : ThemeMode::Light);
        f.host->navigator().setRoot(page());
        QVERIFY(f.signIn());
        QVERIFY(f.show());
        OverlayHost *host = f.host.get();

        // Bob's profile once his wallet address has arrived.
        auto profile = showUserProfileSheet(host, f.c(), f.bob);
        auto *sheet = host->findChild<UserProfileSheet *>();
        // Until the address arrives the sheet shows the user id, so a picture taken earlier would
        // show the wrong text.
        QVERIFY(waitUntil([&] { return sheet->walletAddress().has_value(); }));
        QVERIFY(save(host, dir + QStringLiteral("/profile-%1.png").arg(mode)));

        // Reporting him, over his profile.
        sheet->report();
        QVERIFY(waitUntil([&] { return host->findChild<ReportSheet *>() != nullptr; }));
        auto *report = host->findChild<ReportSheet *>();
        report->selectReason(QStringLiteral("spam"));
        report->detailField()->setPlainText(QStringLiteral("连续私信推销，已多次拒绝。"));
        QVERIFY(save(host, dir + QStringLiteral("/report-user-%1.png").arg(mode)));
        // The upper sheet goes first. The profile's task ends when its sheet closes, so awaiting
        // it before the dismissal would wait for a close that nobody asks for.
        IosSheet::of(report)->dismiss();
        IosSheet::of(sheet)->dismiss();
        await(std::move(profile));

        // A message report with a long preview, while it is being sent.
        f.server.script("POST", QStringLiteral("/zuno/safety/report"), slowAnswer(-1));
        auto messageReport = showReportSheet(
            host,
            QStringLiteral("限时优惠！点击链接领取免费会员，名额有限先到先得，转发给三个群即可额外获得抽奖机会，"
                           "机会难得不要错过，详情请咨询客服微信，另有新人专享红包与积分翻倍活动，仅限今日，过期作废，请尽快参与。"),
            QStringLiteral("01HMSG"), QStringLiteral("message"));
        // The report sheet dismissed above may still be a child of the host, so a plain findChild
        // could return that one. The loop passes over closed sheets.
        ReportSheet *busy = nullptr;
        for (ReportSheet *r : host->findChildren<ReportSheet *>())
            if (!IosSheet::of(r)->isClosed())
                busy = r;
        QVERIFY(busy);
        // U+2026 is the ellipsis: the preview was cut.
        QVERIFY(busy->previewShown().endsWith(QChar(0x2026)));
        busy->selectReason(QStringLiteral("fraud"));
        busy->submit();
        // Still true after the wait in save(), because the scripted answer holds the request open.
        QVERIFY(busy->isSubmitting());
        QVERIFY(save(host, dir + QStringLiteral("/report-message-%1.png").arg(mode)));
        IosSheet::of(busy)->dismiss();
        await(std::move(messageReport));

        // The emoji picker: browsing, then searching.
        auto emoji = showEmojiPicker(host);
        EmojiPickerSheet *picker = nullptr;
        for (EmojiPickerSheet *p : host->findChildren<EmojiPickerSheet *>())
            picker = p;
        QVERIFY(picker);
        QVERIFY(save(host, dir + QStringLiteral("/emoji-%1.png").arg(mode)));
        // The view switches while the keys are being handled, so the next check needs no wait.
        QTest::keyClicks(picker->searchBar()->field(), QStringLiteral("heart"));
        QCOMPARE(picker->view(), EmojiPickerSheet::View::Results);
        QVERIFY(save(host, dir + QStringLiteral("/emoji-search-%1.png").arg(mode)));
        IosSheet::of(picker)->dismiss();
        // Dismissed without a choice, the picker's task gives an empty result.
        QVERIFY(!await(std::move(emoji)));
    }
};

ZUNO_TEST_MAIN(TestSheetScreenshots)
#include "tst_sheet_screenshots.moc"
