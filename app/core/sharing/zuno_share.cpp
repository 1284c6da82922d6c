/*
 * Carries a share from the opening of the sheet to the copied text, saved picture or hand-over to
 * another app. The static show finds the window's container and passes control to run, which
 * admits one share at a time by means of a token, and run leaves the steps to carryOut. Those
 * steps ask the user, render the card when it is needed and then act on the final choice. An error
 * thrown on the way ends up in run, which logs it and shows a general notice. After a wait the
 * context widget may be gone, so it is held in a QPointer and checked again.
 */
#include "core/sharing/zuno_share.h"

#include "core/platform/desktop_plugins.h"
#include "core/platform/platform_interfaces.h"
#include "core/platform/plugin_registry.h"
#include "core/sharing/share_card.h"
#include "core/sharing/share_dialogs.h"
#include "core/sharing/social_share_service.h"
#include "core/sharing/social_share_sheet.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"

#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>

#include <stdexcept>

namespace zuno {

namespace {

constexpr int kSheetMaxWidth = 560;
const QString kFileName = QStringLiteral("zuno-share.png");

void copyText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    // Throws so that the caller does not go on to announce a copy that never took place.
    if (!clipboard)
        throw std::runtime_error("no clipboard");
    clipboard->setText(text);
}

void throwUnlessShown(ShareStatus status)
{
    // Other statuses, such as a sheet the user dismissed, are not errors and pass without a word.
    if (status == ShareStatus::Unavailable)
        throw std::runtime_error("the system share sheet is unavailable");
}

} // namespace

// Gives the widget's rectangle in global coordinates. A missing or empty widget gives a 1 by 1
// rectangle at the centre of the primary screen, or at (0, 0) when there is no screen, so the
// result is never empty.
QRect shareAnchor(const QWidget *context)
{
    if (context && context->width() > 0 && context->height() > 0)
        return QRect(context->mapToGlobal(QPoint(0, 0)), context->size());
    const QScreen *screen = QGuiApplication::primaryScreen();
    const QPoint centre = screen ? screen->geometry().center() : QPoint(0, 0);
    return QRect(centre, QSize(1, 1));
}

ZunoShare::ZunoShare(ProviderContainer &container) : container_(container) {}

ZunoShare::~ZunoShare() = default;

SocialShareService &ZunoShare::_service()
{
    return container_.get(socialShareServiceProvider);
}

void ZunoShare::_notice(QWidget *context, const QString &text)
{
    showSnackBar(context, text, snack::normal);
}

void ZunoShare::release(const std::shared_ptr<int> &token)
{
    // Compares the identity of the token, not its value. If share A let go early and share B has
    // started since, A's final release finds B's token and leaves it alone. A second release by
    // the same share does nothing.
    if (_activeToken == token)
        _activeToken.reset();
}

QCoro::Task<> ZunoShare::show(QWidget *context, ZunoShareData data)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qInfo() << "[ZunoShare] no window to share from";
        co_return;
    }
    // The ZunoShare comes from the window's container, so shares started from different widgets of
    // that container meet the same token.
    ZunoShare &share = host->container().get(zunoShareProvider);
    co_await share.run(QPointer<QWidget>(context), std::move(data));
}

QCoro::Task<> ZunoShare::run(QPointer<QWidget> context, ZunoShareData data)
{
    // A second request during a running share is dropped silently; it is not queued.
    if (_activeToken)
        co_return;
    auto token = std::make_shared<int>(0);
    _activeToken = token;
    // The object can be destroyed while the share waits, so its token is released at the end only
    // if it still exists.
    QPointer<ZunoShare> self(this);
    QString failure;
    try {
        // The data stays in this coroutine's frame until carryOut has finished, which is why
        // carryOut may take it by reference.
        co_await carryOut(context, data, token);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    // A null string means that no error was caught. The detail goes to the log, while the user
    // sees a general text.
    if (!failure.isNull()) {
        qInfo().noquote() << QStringLiteral("[ZunoShare] ") + failure;
        if (context)
            _notice(context, QStringLiteral("分享未完成，请稍后重试"));
    }
    if (self)
        release(token);
}

QCoro::Task<> ZunoShare::carryOut(QPointer<QWidget> context, const ZunoShareData &data, std::shared_ptr<int> token)
{
    // Taken before the first wait, while the widget is still in place, and kept as a plain value
    // for the system share later on.
    const QRect anchor = shareAnchor(context);
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return;
    SocialShareService &service = _service();
    auto *sheet = new SocialShareSheet(service, host->theme());
    IosSheetOptions options;
    options.maxWidth = kSheetMaxWidth;
    options.fitContent = true;
    std::optional<ShareAction> chosen = co_await showIosSheet<ShareAction>(context, sheet, options);
    // The pattern after the waits below: a vanished widget or a missing answer ends the share with
    // no notice, as a cancelled choice is not a failure.
    if (!context || !chosen)
        co_return;
    ShareAction action = *chosen;

    // These two open a second choice, whose answer replaces the action. If it is a plain one such
    // as image, channelOfAction below gives nothing and the availability check is skipped.
    if (action == ShareAction::bilibili || action == ShareAction::workbuddy) {
        if (action == ShareAction::bilibili)
            chosen = co_await chooseBilibiliShare(context);
        else
            chosen = co_await chooseWorkBuddyShare(context);
        if (!context || !chosen)
            co_return;
        action = *chosen;
    }

    if (const std::optional<SocialChannel> channel = channelOfAction(action)) {
        // Asked afresh, since the user can choose on the sheet before its own lookups have
        // finished. If the channel is not ready, the user may pick another way, and that becomes
        // the action.
        const ShareAvailability availability = co_await service.availability(*channel);
        if (!context)
            co_return;
        if (availability != ShareAvailability::ready) {
            chosen = co_await confirmShareFallback(context, *channel, availability);
            if (!context || !chosen)
                co_return;
            action = *chosen;
        }
    }

    // First the actions that need no picture, so they finish before the card is rendered. The rest
    // go on below.
    switch (action) {
    case ShareAction::copyLink:
        copyText(data.linkText());
        _notice(context, QStringLiteral("链接已复制"));
        co_return;
    case ShareAction::copyText:
        copyText(data.text());
        _notice(context, QStringLiteral("文案已复制"));
        co_return;
    case ShareAction::system: {
        // Released before waiting on the system share, so a new share can begin while that one is
        // still open. The release in run then has no effect.
        release(token);
        auto &sheetPlugin = container_.plugins().require<ShareSheetPlugin>();
        const ShareStatus status = co_await sheetPlugin.shareText(data.text(), data.title(), anchor);
        // Checked before the notice, so an unavailable share sheet is reported as a failure and
        // not as a copied text.
        throwUnlessShown(status);
        // The desktop's share sheet is the clipboard.
        if (status == ShareStatus::Success && context)
            _notice(context, QStringLiteral("文案已复制"));
        co_return;
    }
    default:
        break;
    }

    // Consent before anything goes to an outside app.
    WechatShareScene wechatScene = WechatShareScene::session;
    DouyinShareScene douyinScene = DouyinShareScene::contacts;
    // WeChat and Douyin also ask for a scene, while Kuaishou and Xiaohongshu need a plain yes.
    // Declining ends the share before the card is rendered or anything leaves the program.
    if (action == ShareAction::wechat) {
        const auto scene = co_await confirmWechatShare(context);
        if (!context || !scene)
            co_return;
        wechatScene = *scene;
    } else if (action == ShareAction::douyin) {
        const auto scene = co_await confirmDouyinShare(context);
        if (!context || !scene)
            co_return;
        douyinScene = *scene;
    } else if (action == ShareAction::kuaishou || action == ShareAction::xiaohongshu) {
        bool agreed = false;
        if (action == ShareAction::kuaishou)
            agreed = co_await confirmKwaiShare(context);
        else
            agreed = co_await confirmXiaohongshuShare(context);
        if (!context || !agreed)
            co_return;
    }

    // Douyin, Kuaishou and Xiaohongshu get a card without the QR code. WeChat and the picture
    // actions get one with it.
    const bool withQr = action != ShareAction::douyin && action != ShareAction::kuaishou &&
                        action != ShareAction::xiaohongshu;
    const QByteArray png = co_await renderZunoShareCard(data, withQr);
    if (!context)
        co_return;

    // The picture actions end here; a channel passes through to the hand-over below.
    switch (action) {
    case ShareAction::saveImage:
        co_await _save(png, context);
        co_return;
    case ShareAction::systemImage:
        release(token);
        co_await sharePicture(png, anchor);
        co_return;
    case ShareAction::image: {
        const std::optional<SharePreviewAnswer> answer = co_await showSharePreview(context, png);
        if (!context || !answer)
            co_return;
        // The token is kept while the preview and a save are open, and is released early just for
        // sharing the picture.
        if (*answer == SharePreviewAnswer::save) {
            co_await _save(png, context);
        } else {
            release(token);
            co_await sharePicture(png, anchor);
        }
        co_return;
    }
    default:
        break;
    }

    const std::optional<SocialChannel> channel = channelOfAction(action);
    if (!channel)
        co_return;
    // From here the outside app has the lead, so another share may start before its outcome is
    // known.
    release(token);
    SocialShareContent content;
    content.title = data.title();
    // Xiaohongshu gets the body, the other channels the full text. The title is passed separately
    // in both cases.
    content.text = *channel == SocialChannel::xiaohongshu ? data.body() : data.text();
    content.link = data.link();
    content.png = png;
    content.wechatScene = wechatScene;
    content.douyinScene = douyinScene;
    const SocialShareOutcome outcome = co_await service.share(*channel, content);
    if (!context)
        co_return;
    const QString label = socialChannelLabel(*channel);
    // A hand-over says nothing about whether the user sent or published, so the notice asks them
    // to confirm in the app. A cancelled share gives no notice, and an error thrown by the service
    // goes to run.
    if (outcome == SocialShareOutcome::handedOff)
        _notice(context, QStringLiteral("已交给") + label + QStringLiteral("，请在该应用内确认发送或发布"));
    else if (outcome == SocialShareOutcome::failed)
        _notice(context, label + QStringLiteral("分享未完成，请重试"));
}

QCoro::Task<> ZunoShare::_save(QByteArray png, QPointer<QWidget> context)
{
    auto &dialogs = container_.plugins().require<FileDialogPlugin>();
    QList<FileTypeGroup> groups;
    groups << FileTypeGroup{QStringLiteral("PNG"), {QStringLiteral("png")}};
    const std::optional<QString> path = co_await dialogs.saveFile(groups, kFileName);
    // A dialog closed without a file name is a cancelled save, so nothing is written or announced.
    if (!path || path->isEmpty())
        co_return;
    // Replaced whole: a failed write never leaves half a picture behind.
    QSaveFile file(*path);
    // Evaluated left to right, so commit, which puts the new file in place, is reached only after
    // a complete write. A failure at any step throws, and run tells the user.
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw std::runtime_error("cannot save the picture to " + path->toStdString() + ": " +
                                 file.errorString().toStdString());
    // The picture is saved even if the widget has gone; just the notice is left out.
    if (context)
        _notice(context, QStringLiteral("分享图已保存"));
}

QCoro::Task<> ZunoShare::sharePicture(QByteArray png, QRect anchor)
{
    // A fresh private folder per share; the previous one goes now.
    pictureDir_.reset();
    // Held in a local until the file is complete. If a step below throws, the local is destroyed
    // and QTemporaryDir removes the folder with it.
    auto dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zuno-share-XXXXXX"));
    if (!dir->isValid())
        throw std::runtime_error("cannot make a folder for the picture: " + dir->errorString().toStdString());
    const QString path = dir->filePath(kFileName);
    QFile file(path);
    // NewOnly refuses a file that already exists, and the permissions limit it to the owner. The
    // flush brings a late write error to light here, before the path is passed on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(png) != png.size() || !file.flush())
        throw std::runtime_error("cannot write the picture: " + file.errorString().toStdString());
    file.close();
    // Kept in the member so that the folder outlives this call, as the receiving app may read the
    // picture later. It goes with the next picture share or with this object.
    pictureDir_ = std::move(dir);
    auto &sheetPlugin = container_.plugins().require<ShareSheetPlugin>();
    const QStringList paths{path};
    const ShareStatus status = co_await sheetPlugin.shareFiles(paths, QString(), anchor);
    throwUnlessShown(status);
}

} // namespace zuno

#include "moc_zuno_share.cpp"
