// The voice bar's forms, offscreen, over a controller on the scripted room.
#include "features/voice/voice_bar.h"
#include "screenshots.h"
#include "test_main.h"
#include "../../state/voice/voice_fixture.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>

using namespace zuno;
using namespace zuno::test;

// Takes one bar through a whole call in a single test, each stage starting from the state the last
// one left: hidden with no call, connecting, connected, muted, refused and closed. The controller
// in the fixture changes the call state, and the bar's titles, buttons and visibility are read
// back after each change. Clicks on the bar itself are counted through openRequested.
class TstVoiceBar : public QObject {
    Q_OBJECT
private slots:
    void formsFollowTheCall()
    {
        VoiceFixture f(QStringLiteral("linux"));
        f.signIn();
        VoiceBar bar(f.c());
        bar.resize(420, 64);
        QVERIFY(bar.isHidden());
        auto *mic = bar.findChild<QToolButton *>("voiceBarMic");
        auto *leave = bar.findChild<QPushButton *>("voiceBarLeave");
        auto *close = bar.findChild<QToolButton *>("voiceBarClose");
        QSignalSpy opened(&bar, &VoiceBar::openRequested);

        // The 300 ms delay keeps the join in its connecting stage while the title, the hidden
        // buttons and the ignored click are checked. The join is followed, not awaited, because
        // awaiting it would skip that stage.
        f.rooms->log->connectDelayMs = 300;
        auto join = follow(f.vc().join(f.channel(f.group)));
        QVERIFY(waitUntil([&] { return f.vs().connecting; }));
        bar.show();
        QCOMPARE(bar.title(), QStringLiteral("正在连接 小组..."));
        QVERIFY(mic->isHidden() && leave->isHidden() && close->isHidden());
        QTest::mouseClick(&bar, Qt::LeftButton);
        QCOMPARE(opened.count(), 0);
        QVERIFY(saveScreenshot(&bar, artifactsDir("voice") + "/bar_connecting.png"));

        QVERIFY(waitUntil([&] { return join->done; }));
        QCOMPARE(bar.title(), QStringLiteral("正在通话：小组（1人）"));
        QCOMPARE(bar.subtitle(), QStringLiteral("点击查看通话面板"));
        QVERIFY(!mic->isHidden() && !leave->isHidden() && close->isHidden());
        QCOMPARE(mic->toolTip(), QStringLiteral("静音"));
        QVERIFY(saveScreenshot(&bar, artifactsDir("voice") + "/bar_active.png"));
        QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(20, 20));
        // The spy counts from the start of the test. The click while connecting left it at 0, so
        // this 1 comes from the click just made.
        QCOMPARE(opened.count(), 1);
        mic->click();
        QVERIFY(waitUntil([&] { return !f.vs().micEnabled; }));
        QCOMPARE(mic->toolTip(), QStringLiteral("取消静音"));

        // A space's voice channel is refused here: the bar shows why.
        await(f.vc().join(f.channel(f.voice)));
        QVERIFY(!bar.isHidden());
        QCOMPARE(bar.title(), QStringLiteral("连接失败"));
        QCOMPARE(bar.subtitle(), QStringLiteral("当前平台尚未启用声网语音"));
        QVERIFY(mic->isHidden() && leave->isHidden() && !close->isHidden());
        QVERIFY(saveScreenshot(&bar, artifactsDir("voice") + "/bar_error.png"));
        close->click();
        QVERIFY(waitUntil([&] { return bar.isHidden(); }));
    }
};

ZUNO_TEST_MAIN(TstVoiceBar)
#include "tst_voice_bar.moc"
