// A shown window with a caller widget, a recording system share sheet and,
// where a test plays a phone, scripted native share channels.
#pragma once

#include "core/platform/desktop_plugins.h"
#include "core/sharing/share_dialogs.h"
#include "core/sharing/social_share_sheet.h"
#include "core/sharing/zuno_share.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/snack_bar.h"
#include "halvane_douyin_share/halvane_douyin_share.h"
#include "halvane_wechat_share/halvane_wechat_share.h"
#include "overlay_window.h"
#include "share_test_support.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>

namespace zuno::test {

// The system share sheet as the host's: the text goes to the clipboard.
class RecordingShareSheet final : public ShareSheetPlugin {
public:
    // Nothing here suspends, so the call is recorded and the task already finished when the caller
    // receives it. The three lists grow together, one entry per call.
    QCoro::Task<ShareStatus> shareText(QString text, QString subject, QRect anchor) override
    {
        texts << text;
        subjects << subject;
        anchors << anchor;
        // The clipboard changes only for Success. With another status set, a test still finds the
        // text recorded in `texts` but the clipboard as it was.
        if (status == ShareStatus::Success)
            QGuiApplication::clipboard()->setText(text);
        co_return status;
    }
    QCoro::Task<ShareStatus> shareFiles(QStringList paths, QString text, QRect anchor) override
    {
        // Appending a list to a list adds its elements, so `files` is flat: a call with two paths
        // adds two entries here but one to `anchors`.
        files << paths;
        anchors << anchor;
        // Content and permissions are read during the call, so they show the files as they were
        // when shared, even if they are deleted later. A file that cannot be opened adds an empty
        // array, which keeps `bytes` and both permission lists in step with `files`.
        for (const QString &p : paths) {
            QFile f(p);
            bytes << (f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
            filePermissions << QFileInfo(p).permissions();
            folderPermissions << QFileInfo(QFileInfo(p).absolutePath()).permissions();
        }
        co_return status;
    }

    // The answer of both methods; set it before the share reaches the sheet.
    ShareStatus status = ShareStatus::Success;
    QStringList texts, subjects, files;
    // Shared by both methods, one rectangle per call in call order.
    QList<QRect> anchors;
    QList<QByteArray> bytes;
    QList<QFileDevice::Permissions> filePermissions, folderPermissions;
};

// A test calls start(), drives the window with choose() and press(), then waits with finished()
// and looks at what the sheet and channels recorded.
struct ShareFlowFixture {
    TestEnv env;
    std::shared_ptr<RecordingShareSheet> shareSheet = std::make_shared<RecordingShareSheet>();
    std::shared_ptr<ScriptedChannel> wechat = std::make_shared<ScriptedChannel>();
    std::shared_ptr<ScriptedChannel> douyin = std::make_shared<ScriptedChannel>();
    std::unique_ptr<OverlayHost> host;
    // The host owns the button as its parent, so this pointer turns null when the window is
    // destroyed.
    QPointer<QPushButton> caller;

    // With `withShareSheet` false the recording sheet still exists but is not registered, so it
    // receives no calls.
    explicit ShareFlowFixture(const QString &platform = QStringLiteral("linux"), bool withShareSheet = true,
                              QSize size = QSize(900, 760))
    {
        // Platform and plug-ins are set before the window is built from the container, so nothing
        // created along with the window can see the defaults instead.
        env.settings.platform = platform;
        if (withShareSheet)
            env.plugins.add<ShareSheetPlugin>(shareSheet);
        env.plugins.addNamed(QString::fromLatin1(HalvaneWechatShare::kChannel), wechat);
        env.plugins.addNamed(QString::fromLatin1(HalvaneDouyinShare::kChannel), douyin);
        host = shownOverlayHost(env.container(), size);
        caller = new QPushButton(QStringLiteral("分享"), host.get());
        caller->setGeometry(20, 20, 80, 30);
        caller->show();
    }
    // The window goes first, while the container and the channels it may still use are alive.
    ~ShareFlowFixture() { host.reset(); }

    static ZunoShareData record()
    {
        StoatMessage::Data d;
        d.id = QStringLiteral("01HMSG");
        d.channel = QStringLiteral("01HCHN");
        d.content = QStringLiteral("今晚八点读书会");
        return ZunoShareData::message(QStringLiteral("alice"), InstanceConfig(QStringLiteral("chat.zuno.cn")),
                                      StoatMessage(d));
    }

    // The share is followed, not awaited: it stays open until somebody answers its sheet, which
    // the test itself does after this returns.
    std::shared_ptr<Followed> start(const ZunoShareData &data = record())
    {
        return follow(ZunoShare::show(caller, data));
    }
    ZunoShare &share() { return env.container().get(zunoShareProvider); }

    SocialShareSheet *openSheet() const
    {
        // A closed sheet can still be a child of the host, so the closed state decides and not
        // mere presence.
        for (SocialShareSheet *s : host->findChildren<SocialShareSheet *>())
            if (IosSheet *sheet = IosSheet::of(s); sheet && !sheet->isClosed())
                return s;
        return nullptr;
    }
    SocialShareSheet *sheet() const
    {
        // The result of the wait is ignored and the search repeated, so callers get nullptr when
        // no sheet opened in time and must check for it.
        waitUntil([this] { return openSheet() != nullptr; });
        return openSheet();
    }
    ShareChoiceDialog *openDialog() const
    {
        for (ShareChoiceDialog *d : host->findChildren<ShareChoiceDialog *>())
            if (!d->isClosed())
                return d;
        return nullptr;
    }
    ShareChoiceDialog *dialog() const
    {
        waitUntil([this] { return openDialog() != nullptr; });
        return openDialog();
    }
    void choose(ShareAction action) const
    {
        // Waits for the sheet, so it can directly follow start(). A failed QVERIFY leaves only
        // this function; the calling test goes on.
        SocialShareSheet *s = sheet();
        QVERIFY(s);
        ShareSheetItem *item = s->findChild<ShareSheetItem *>(QStringLiteral("share-") + shareActionName(action));
        QVERIFY(item);
        QTest::mouseClick(item, Qt::LeftButton);
    }
    // Clicks a button of the open dialog; false when there is none.
    bool press(const QString &objectName) const
    {
        // dialog() waits first, so false for a missing dialog comes only after the full wait,
        // while a missing button is reported at once.
        ShareChoiceDialog *d = dialog();
        if (!d || !d->button(objectName))
            return false;
        QTest::mouseClick(d->button(objectName), Qt::LeftButton);
        return true;
    }
    QString dialogTitle() const
    {
        ShareChoiceDialog *d = dialog();
        return d ? d->title() : QString();
    }
    QStringList snacks() const
    {
        QStringList out;
        for (const SnackRecord &r : host->snackBars().log())
            out << r.text;
        return out;
    }
    static bool finished(const std::shared_ptr<Followed> &f)
    {
        // The lambda holds its own reference, so the followed state lives as long as the wait.
        return waitUntil([f] { return f->done; });
    }
};

} // namespace zuno::test
