// What a user can do to one message: the context menu and its actions, and the
// user's own reactions.
#include "features/chat/chat_view.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/sharing/zuno_share.h"
#include "core/sharing/zuno_share_data.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_context_menu.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "features/chat/mention_text.h"
#include "features/chat/message_list_model.h"
#include "features/chat/save_image.h"
#include "features/safety/report_sheet.h"
#include "config/instance_config_provider.h"
#include "state/pending_messages_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QClipboard>
#include <QDebug>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QListWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QUuid>
#include <QVBoxLayout>
#include "features/chat/pool_run.h"

#include <QCoroFuture>

#include <algorithm>

namespace zuno {

namespace {

// Counted in UTF-16 code units, as QString::size() does, so one emoji can use two or more of the
// 48.
constexpr int kTitleUnits = 48;

// The id prefix alone decides. It is a different question from isSent: a row can be local and
// failed, which still lets its owner delete it but not edit it.
bool isLocal(const StoatMessage &m)
{
    return m.id().startsWith(u"local-");
}

// Both flags must be clear. Reply, pin, forward, share, save and report are offered only for such
// rows, and toggleReaction refuses the others.
bool isSent(const StoatMessage &m)
{
    return !m.pending() && !m.failed();
}

// Keeps the attachments' own order, so the first entry is the picture that copyImageToClipboard
// takes.
QList<StoatAttachment> imagesOf(const StoatMessage &m)
{
    QList<StoatAttachment> out;
    for (const StoatAttachment &a : m.attachments())
        if (a.isImage())
            out.append(a);
    return out;
}

// Text of nothing but whitespace counts as empty here. The menu's label and copyMessage both ask
// this function, so what the entry says and what it does stay in step; change the rule here rather
// than in one caller.
bool copiesImage(const StoatMessage &m)
{
    return m.content().trimmed().isEmpty() && !imagesOf(m).isEmpty();
}

// An extension safe to put in a file name: the name's ending when it is short
// letters and digits, else ".png".
QString safeExtension(const QString &fileName)
{
    // Static, so the pattern is compiled once and not for each copied picture.
    static const QRegularExpression ok(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    // Only the part after the last dot counts: "a.tar.gz" gives ".gz" and "photo.JPG" keeps its
    // case as ".JPG". A name without a dot, or ending in one, leaves an empty string, which fails
    // the pattern's minimum of one character and so becomes ".png".
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1);
    return ok.match(ext).hasMatch() ? QLatin1Char('.') + ext : QStringLiteral(".png");
}

// Works on a copy and may be applied twice without harm: adding a user who is already listed, or
// removing from an emoji nobody used, returns the map as it was. toggleReaction relies on this
// when it applies a change and later takes it back.
StoatMessage::Reactions withReaction(const StoatMessage::Reactions &from, const QString &emoji, const QString &user,
                                     bool add)
{
    StoatMessage::Reactions out = from;
    QStringList who = out.value(emoji);
    if (add) {
        if (who.contains(user))
            return out;
        who.append(user);
        out.insert(emoji, who);
    } else {
        if (!out.contains(emoji))
            return out;
        who.removeAll(user);
        // An emoji whose last user leaves loses its key, so no entry with zero users stays in the
        // map. From {x: [A]}, removing A gives an empty map; from {x: [A, B]} it gives {x: [B]}.
        if (who.isEmpty())
            out.remove(emoji);
        else
            out.insert(emoji, who);
    }
    return out;
}

} // namespace

// ---- the menu ----------------------------------------------------------------------

QString ChatView::actionsTitle(const StoatMessage &m) const
{
    if (m.content().isEmpty())
        return QStringLiteral("[附件消息]");
    // Named before it is cut, so a cut never leaves half a token.
    const QString content = mentionsAsNames(m.content(), container_.get(allUsersProvider).peek());
    // On one line: the menu would show the lines after the first on one of their own.
    if (content.size() <= kTitleUnits)
        return oneLineTitle(content);
    // The first 48 units, ending between whole characters: an emoji or a
    // surrogate pair the cut would split is left out whole.
    return oneLineTitle(cutToLimit(content, kTitleUnits)) + QStringLiteral("…");
}

// The order of the appends is the order in the menu. A pending row gets only the two copy entries;
// the user's own failed local row gets these and delete; a stranger's sent row with text and two
// pictures gets reply, pin, forward, copy, copy link, report, share and save all.
QList<ChatView::MenuEntry> ChatView::actionEntries(const StoatMessage &m) const
{
    const auto self = _selfId();
    // False when nobody is signed in, and false while the row is still pending, so an unfinished
    // send can be neither edited nor deleted from the menu. A failed row of the user's own still
    // counts.
    const bool own = self && m.author() == *self && !m.pending();
    const bool sent = isSent(m);
    const int images = int(imagesOf(m).size());
    QList<MenuEntry> out;
    if (sent)
        out.append({QStringLiteral("回复")});
    // A row the server never stored cannot be edited.
    if (own && !isLocal(m))
        out.append({QStringLiteral("编辑")});
    if (sent) {
        out.append({m.pinned() ? QStringLiteral("取消置顶") : QStringLiteral("置顶")});
        out.append({QStringLiteral("转发")});
    }
    out.append({copiesImage(m) ? QStringLiteral("复制图片") : QStringLiteral("复制")});
    out.append({QStringLiteral("复制消息链接")});
    if (sent && !own)
        out.append({QStringLiteral("举报")});
    if (sent)
        out.append({QStringLiteral("分享到其他应用")});
    if (sent && images > 0)
        out.append({images == 1 ? QStringLiteral("保存图片") : QStringLiteral("保存全部图片")});
    // The second field marks the entry as destructive; showMessageActions passes it on to the
    // menu.
    if (own)
        out.append({QStringLiteral("删除"), true});
    return out;
}

// Turns the entries of actionEntries into menu items by comparing label texts, so a label is also
// the key of its action. A label changed or added there needs the same text here, otherwise its
// item appears without icon and tap handler.
void ChatView::showMessageActions(const StoatMessage &m, std::optional<QPoint> position)
{
    const ColorScheme &c = theme_.colors();
    QList<IosContextAction> actions;
    QPointer<ChatView> self(this);
    // The menu can stay open longer than the view lives. Each handler therefore holds a weak
    // pointer and runs only while the view exists, and it captures its own copy of the message
    // because the reference `m` ends with this call.
    const auto guarded = [self](std::function<void(ChatView &)> fn) {
        return [self, fn] {
            if (self)
                fn(*self);
        };
    };
    for (const MenuEntry &e : actionEntries(m)) {
        IosContextAction a;
        a.label = e.label;
        a.destructive = e.destructive;
        const QString &l = e.label;
        if (l == u"回复") {
            a.icon = makeIcon(Icon::Reply, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { v.startReply(m); });
        } else if (l == u"编辑") {
            a.icon = makeIcon(Icon::Pencil, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { v.startEdit(m); });
        } else if (l == u"置顶" || l == u"取消置顶") {
            a.icon = makeIcon(m.pinned() ? Icon::Pin : Icon::Pin, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { detach(v.togglePin(m), QStringLiteral("[chat pin]")); });
        } else if (l == u"转发") {
            a.icon = makeIcon(Icon::Forward, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { detach(v.showForwardPicker(m), QStringLiteral("[chat forward]")); });
        } else if (l == u"复制" || l == u"复制图片") {
            a.icon = makeIcon(Icon::Copy, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { v.copyMessage(m); });
        } else if (l == u"复制消息链接") {
            a.icon = makeIcon(Icon::Link, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { v.copyMessageLink(m); });
        } else if (l == u"举报") {
            a.icon = makeIcon(Icon::Flag, c.onSurface);
            a.onTap = guarded([m](ChatView &v) {
                // Built when the entry is tapped, not when the menu opens, so the mentions take
                // the names known at that moment.
                const QString preview =
                    m.content().trimmed().isEmpty()
                        ? QStringLiteral("[附件消息]")
                        : mentionsAsNames(m.content(), v.container_.get(allUsersProvider).peek());
                detach(showReportSheet(&v, preview, m.id(), QStringLiteral("message")), QStringLiteral("[chat report]"));
            });
        } else if (l == u"分享到其他应用") {
            a.icon = makeIcon(Icon::Share, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { v.shareMessage(m); });
        } else if (l == u"保存图片" || l == u"保存全部图片") {
            a.icon = makeIcon(Icon::Download, c.onSurface);
            a.onTap = guarded([m](ChatView &v) { detach(v.saveMessageImages(m), QStringLiteral("[chat save]")); });
        } else if (l == u"删除") {
            a.icon = makeIcon(Icon::Bin, c.error);
            a.onTap = guarded(
                [m](ChatView &v) { detach(v.deleteMessageWithConfirm(m), QStringLiteral("[chat delete]")); });
        }
        actions.append(std::move(a));
    }
    QPoint at;
    if (position) {
        at = *position;
    } else {
        // Without a click position the menu opens at the middle of the screen's width and a third
        // of the way down: on a 1000 by 700 screen at the origin that is (500, 233). Adding the
        // screen's own x and y keeps the point on the right monitor when several are attached.
        const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
        const QRect g = screen ? screen->geometry() : QRect(0, 0, 1000, 700);
        at = QPoint(g.x() + g.width() / 2, g.y() + g.height() / 3);
    }
    detach(showIosContextMenu(this, actions, at, actionsTitle(m)), QStringLiteral("[chat menu]"));
}

// ---- reactions and pins -----------------------------------------------------------

QCoro::Task<> ChatView::toggleReaction(StoatMessage m, QString emoji)
{
    const auto user = _selfId();
    if (!user || m.pending() || m.failed())
        co_return;
    const int row = model_->rowOf(m.id());
    if (row < 0)
        co_return;
    const QString id = m.id();
    // Read from the row in the model, not from `m`, which may be an older copy taken when the menu
    // or the row was built. This one value chooses the request and is also the state to return to.
    const bool had = model_->at(row).reactions().value(emoji).contains(*user);
    // Changes only this user's entry in the row as it is at that moment. Reactions of others that
    // arrive while the request runs therefore survive a rollback. It uses `this`, so after a
    // co_await it may be called only once `self` has been checked.
    const auto applyLocal = [this, id, emoji, user](bool add) {
        _replaceRow(id, [&](const StoatMessage &cur) {
            return cur.copyWith({.reactions = withReaction(cur.reactions(), emoji, *user, add)});
        });
    };
    applyLocal(!had);
    QPointer<ChatView> self(this);
    // The shared pointer in the coroutine's frame keeps the client alive across the request even
    // if the view is closed meanwhile.
    auto client = _client();
    try {
        // A missing client takes the same path as a failed request, so the local change is undone
        // there too.
        if (!client)
            throw std::runtime_error("no client");
        if (had)
            co_await client->unreactMessage(m.channel(), id, emoji);
        else
            co_await client->reactMessage(m.channel(), id, emoji);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] reaction failed:" << e.what();
        if (self)
            applyLocal(had);
    }
}

QCoro::Task<> ChatView::togglePin(StoatMessage m)
{
    // Fixed before the first suspension: the local change, the request and the rollback all use
    // this one value, whatever happens to the row in between.
    const bool pin = !m.pinned();
    const QString id = m.id();
    _replaceRow(id, [pin](const StoatMessage &cur) { return cur.copyWith({.pinned = pin}); });
    QPointer<ChatView> self(this);
    auto client = _client();
    try {
        if (!client)
            throw std::runtime_error("no client");
        if (pin)
            co_await client->pinMessage(m.channel(), id);
        else
            co_await client->unpinMessage(m.channel(), id);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] pin failed:" << e.what();
        if (!self)
            co_return;
        // Only the pinned flag is turned back, on the current row; an edit or a reaction that came
        // in during the request is kept.
        _replaceRow(id, [pin](const StoatMessage &cur) { return cur.copyWith({.pinned = !pin}); });
        showSnackBar(this, QStringLiteral("置顶操作失败（需要频道管理权限）"), snack::normal);
    }
}

// ---- forwarding and sharing -------------------------------------------------------

QList<StoatChannel> ChatView::forwardTargets() const
{
    QHash<QString, QString> spaceNames;
    for (const StoatServer &s : container_.get(serversProvider).peek())
        spaceNames.insert(s.id(), s.name());
    QList<StoatChannel> out;
    for (const auto &[id, ch] : container_.get(channelsProvider).peek())
        if (id != channel_.id())
            out.append(ch);
    const auto spaceName = [&](const StoatChannel &ch) {
        return ch.server() ? spaceNames.value(*ch.server()) : QString();
    };
    // A channel without a space compares as an empty name, so direct messages come before the
    // named spaces. The sort is stable: channels of one space keep the order in which the provider
    // lists them.
    std::stable_sort(out.begin(), out.end(),
                     [&](const StoatChannel &a, const StoatChannel &b) { return spaceName(a) < spaceName(b); });
    return out;
}

// Asks for a target in a sheet and hands the choice to forwardTo. The target list is taken once,
// before the sheet opens, so the chosen id is looked up in the same list the user saw.
QCoro::Task<> ChatView::showForwardPicker(StoatMessage m)
{
    QPointer<ChatView> self(this);
    const QList<StoatChannel> targets = forwardTargets();
    QHash<QString, QString> spaceNames;
    for (const StoatServer &s : container_.get(serversProvider).peek())
        spaceNames.insert(s.id(), s.name());

    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("forwardSheet"));
    auto *col = new QVBoxLayout(sheet);
    col->setContentsMargins(12, 4, 12, 12);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("forwardList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setIconSize(QSize(22, 22));
    const QColor iconColour = theme_.colors().onSurfaceVariant;
    for (const StoatChannel &ch : targets) {
        auto *item = new QListWidgetItem;
        QString second;
        if (ch.server())
            second = spaceNames.value(*ch.server());
        item->setText(ch.server() ? ch.name() + QLatin1Char('\n') + second : ch.name());
        // Two values ride on each item: the id, which is the sheet's result, and the bare name for
        // the search. The visible text cannot serve for the search because it may carry the
        // space's name on a second line.
        item->setData(Qt::UserRole, ch.id());
        item->setData(Qt::UserRole + 1, ch.name());
        const QString &type = ch.channelType();
        item->setIcon(makeIcon(type == u"DirectMessage"  ? Icon::Person
                                 : type == u"VoiceChannel" ? Icon::Speaker
                                                           : Icon::Hash,
                                 iconColour));
        list->addItem(item);
    }
    IosSearchBar::Options search;
    search.hint = QStringLiteral("搜索频道");
    // Hides rows instead of rebuilding the list, so clearing the field brings all of them back.
    // Case is ignored and only the channel's name is matched, not its space.
    search.onChanged = [list](const QString &text) {
        const QString q = text.toLower();
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem *item = list->item(i);
            item->setHidden(!q.isEmpty() && !item->data(Qt::UserRole + 1).toString().toLower().contains(q));
        }
    };
    col->addWidget(new IosSearchBar(container_, search));
    col->addWidget(list, 1);
    // The value passed to close is a QString, the same type showIosSheet is asked for below. The
    // sheet is the context object, so the connection ends with it.
    connect(list, &QListWidget::itemClicked, sheet,
            [sheet](QListWidgetItem *item) { IosSheet::close(sheet, item->data(Qt::UserRole).toString()); });

    const QWidget *win = window();
    const int height = int((win ? win->height() : 700) * 0.7);
    const std::optional<QString> chosen = co_await showIosSheet<QString>(this, sheet, height);
    // Ends here when the sheet was dismissed without a choice or the view was destroyed while it
    // was open.
    if (!self || !chosen)
        co_return;
    for (const StoatChannel &ch : targets)
        if (ch.id() == *chosen)
            co_await forwardTo(ch, m);
}

// Sends a new message with the same text and attachment ids to the target; the files are not
// uploaded again, and reactions, pin state or a reply are not carried over. The view may close
// during the send: the request still finishes and only the notice is skipped.
QCoro::Task<> ChatView::forwardTo(StoatChannel target, StoatMessage m)
{
    QPointer<ChatView> self(this);
    // The container's: while it lives, so does what the client runs on.
    QPointer<PendingMessagesController> queue(&container_.get(pendingMessagesProvider));
    QStringList ids;
    for (const StoatAttachment &a : m.attachments())
        ids << a.id();
    auto client = _client();
    try {
        if (!client)
            throw std::runtime_error("no client");
        // Named arguments: g++ 12 destroys some temporaries of a co_await expression twice.
        std::optional<QStringList> files;
        // Stays unset for a message without attachments, rather than being an empty list.
        if (!ids.isEmpty())
            files = ids;
        const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const std::optional<QString> id = co_await client->sendMessage(target.id(), m.content(), nonce, files);
        // The nudge goes out whether or not the view is still open.
        if (queue)
            _pushNudge(client, id);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] forward failed:" << e.what();
        if (self)
            showSnackBar(this, QStringLiteral("转发失败"), snack::normal);
        co_return;
    }
    if (self)
        showSnackBar(this, QStringLiteral("已转发到 ") + target.name(), snack::normal);
}

void ChatView::shareMessage(const StoatMessage &m)
{
    // The author may not be among the known users; the share card then shows a general word for a
    // user in place of the name.
    const StoatUser *u = container_.get(allUsersProvider).peek().find(m.author());
    const QString name = u ? u->username() : QStringLiteral("用户");
    detach(ZunoShare::show(this, ZunoShareData::message(name, container_.get(instanceConfigProvider).peek(), m)),
           QStringLiteral("[ZunoShare]"));
}

// ---- copying ------------------------------------------------------------------------

void ChatView::copyMessage(const StoatMessage &m)
{
    if (copiesImage(m)) {
        detach(copyImageToClipboard(m), QStringLiteral("[chat copy image]"));
        return;
    }
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(m.content());
    showSnackBar(this, QStringLiteral("已复制"), snack::brief);
}

void ChatView::copyMessageLink(const StoatMessage &m)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(QStringLiteral("https://") + container_.get(instanceConfigProvider).peek().host() +
                           QStringLiteral("/app/channel/") + m.channel() + QLatin1Char('/') + m.id());
}

// Uses the local file when there is one and otherwise downloads a temporary copy, then decodes it
// and puts it on the clipboard. Only the first picture of the message is copied. Once the source
// is known, the rest works on locals and the window's host alone, so it no longer needs the view.
QCoro::Task<> ChatView::copyImageToClipboard(StoatMessage m)
{
    const QList<StoatAttachment> images = imagesOf(m);
    if (images.isEmpty())
        co_return;
    const StoatAttachment first = images.first();
    QPointer<ChatView> self(this);
    // The outcome is told in this window even when the view has gone.
    QPointer<OverlayHost> host(OverlayHost::of(this));
    const auto notice = [host](const QString &text, std::chrono::milliseconds d) {
        if (host)
            host->snackBars().show(text, d);
    };
    QString source;
    // Set only when this call made the file. The clean-up below goes by it, so a user's own local
    // picture is never removed.
    QString downloaded;
    if (first.localPath() && QFile::exists(*first.localPath())) {
        source = *first.localPath();
    } else {
        try {
            auto client = _client();
            if (!client)
                throw std::runtime_error("no client");
            const QString url = container_.get(instanceConfigProvider).peek().fileUrl(QStringLiteral("attachments"),
                                                                                     first.id());
            // The path is made before the download, while the view is certainly alive. The serial
            // separates two copies made in the same millisecond, and the extension is filtered
            // because the attachment's name comes from the message.
            const QString path = tempFolder() + QStringLiteral("/clip_") + QString::number(container_.clock().nowMs()) +
                                 QLatin1Char('_') + QString::number(++tempSerial_) + safeExtension(first.filename());
            const QByteArray bytes = co_await client->downloadFile(url);
            if (!self)
                co_return;
            QFile f(path);
            // NewOnly makes the open fail if the path already exists, so an existing file is never
            // overwritten. An empty download counts as a failure as well.
            if (bytes.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
                throw std::runtime_error("empty download or unwritable copy");
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            f.write(bytes);
            // Closed before decoding starts, so the reader on the other thread finds the whole
            // content on disk.
            f.close();
            source = downloaded = path;
        } catch (const std::exception &e) {
            qDebug().noquote() << "[chat] picture download for copying failed:" << e.what();
            if (self)
                showSnackBar(this, QStringLiteral("图片下载失败，无法复制"), snack::normal);
            co_return;
        }
    }
    // The first frame, decoded off the UI thread.
    // (The future is a named local: g++ 12 destroys a lambda's captures twice
    // when the lambda is a temporary of the co_await expression.)
    QFuture<QImage> decoding = runOnPool([source] {
        QImageReader reader(source);
        return reader.read();
    });
    const QImage image = co_await decoding;
    // Removed before the result is looked at, so the temporary copy goes whether or not decoding
    // worked. The picture is in memory by now.
    if (!downloaded.isEmpty())
        QFile::remove(downloaded);
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (image.isNull() || !clipboard) {
        qDebug().noquote() << "[chat] copying a picture failed: it cannot be decoded";
        notice(QStringLiteral("复制图片失败"), snack::normal);
        co_return;
    }
    clipboard->setImage(image);
    notice(QStringLiteral("图片已复制到剪贴板"), snack::brief);
}

// ---- saving -------------------------------------------------------------------------

QCoro::Task<> ChatView::saveMessageImages(StoatMessage m)
{
    const QList<StoatAttachment> images = imagesOf(m);
    if (images.isEmpty())
        co_return;
    QPointer<ChatView> self(this);
    // Configuration and save function are both copied into the coroutine's frame, since it may be
    // suspended in a save while the view goes away.
    const InstanceConfig config = container_.get(instanceConfigProvider).peek();
    const auto save = saveImage_ ? saveImage_ : SaveImageFunction(&saveNetworkImageToGallery);
    const auto urlOf = [&config](const StoatAttachment &a) {
        return config.fileUrl(QStringLiteral("attachments"), a.id());
    };
    if (images.size() == 1) {
        co_await save(this, urlOf(images.first()), images.first().filename(), true);
        co_return;
    }
    int saved = 0;
    for (const StoatAttachment &a : images) {
        if (co_await save(this, urlOf(a), a.filename(), false))
            ++saved;
        // Checked after each picture, because the next round and the summary pass `this` on. The
        // pictures already saved stay saved.
        if (!self)
            co_return;
    }
    const int total = int(images.size());
    // With three pictures of which one failed this reads 2/3; with all three saved it names only
    // the total.
    showSnackBar(this,
                 saved == total ? QStringLiteral("已保存全部 %1 张图片").arg(saved)
                                : QStringLiteral("保存完成 %1/%2 张").arg(saved).arg(total),
                 snack::normal);
}

// ---- deleting -----------------------------------------------------------------------

QCoro::Task<> ChatView::deleteMessageWithConfirm(StoatMessage m)
{
    QPointer<ChatView> self(this);
    ConfirmDialogOptions options;
    options.title = QStringLiteral("删除消息");
    options.message = QStringLiteral("确定删除这条消息吗？此操作无法撤销。");
    options.confirmLabel = QStringLiteral("删除");
    options.cancelLabel = QStringLiteral("取消");
    options.destructive = true;
    const bool confirmed = co_await showConfirmDialog(this, options);
    if (!self || !confirmed)
        co_return;
    if (isLocal(m)) {
        // The server never stored it: it leaves the list and the send queue.
        model_->removeId(m.id());
        _showListArea();
        // The queue knows a message by its nonce, not by its row id. Left there, it would still be
        // waiting to be sent after its row is gone. Nothing after this await touches the view.
        if (m.nonce())
            co_await container_.get(pendingMessagesProvider).dequeue(*m.nonce());
        co_return;
    }
    auto client = _client();
    try {
        if (!client)
            throw std::runtime_error("no client");
        co_await client->deleteMessage(m.channel(), m.id());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] delete failed:" << e.what();
        if (self)
            showSnackBar(this, QStringLiteral("删除失败"), snack::normal);
        co_return;
    }
    // The list area is refreshed only when a row was really removed; a live event may have taken
    // it out while the request ran.
    if (self && model_->removeId(m.id()))
        _showListArea();
}

} // namespace zuno
