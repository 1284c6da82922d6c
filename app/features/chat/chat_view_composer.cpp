// The chat view's composer: sending with an optimistic row, editing, replying,
// retrying, the per-channel draft, the typing signal, mentions and emoji.
#include "features/chat/chat_view.h"

#include "core/api/http_error.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/desktop_plugins.h"
#include "core/widgets/emoji_picker.h"
#include "core/widgets/snack_bar.h"
#include "core/ws/event_client.h"
#include "features/chat/input_bar.h"
#include "features/chat/mention_popup.h"
#include "features/chat/mention_text.h"
#include "features/chat/message_list_model.h"
#include "state/drafts_controller.h"
#include "config/instance_config_provider.h"
#include "state/pending_messages_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QJsonArray>
#include <QUuid>

namespace zuno {

namespace {

// Counted in QString units (UTF-16), so a character outside the basic plane, such as most emoji,
// counts as two.
constexpr int kMaxMessageUnits = 2000;
// Measured from the last edit, because _saveDraftLater restarts the timer each time.
constexpr std::chrono::milliseconds kDraftDelay{600};
constexpr qint64 kTypingGapMs = 3000;

// Each reply goes out with mention set to false. An empty list gives an empty array, not a missing
// one.
QJsonArray replyObjects(const QStringList &ids)
{
    QJsonArray out;
    for (const QString &id : ids)
        out.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("mention"), false}});
    return out;
}

// No attachments gives no value rather than an empty list, so the two callers can pass the result
// straight to sendMessage.
std::optional<QStringList> fileIds(const QList<StoatAttachment> &attachments)
{
    if (attachments.isEmpty())
        return std::nullopt;
    QStringList ids;
    for (const StoatAttachment &a : attachments)
        ids << a.id();
    return ids;
}

// Asks for a push in the background and does not make the caller wait. A failure is only logged,
// since the message itself has been stored by then. Without a client or a message id nothing
// happens.
void nudge(std::shared_ptr<StoatClient> client, const std::optional<QString> &id)
{
    if (!id || id->isEmpty() || !client)
        return;
    // The client and id are parameters, not captures: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement.
    detach([](std::shared_ptr<StoatClient> client, QString id) -> QCoro::Task<> {
        try {
            co_await client->pushNotify(id);
        } catch (const std::exception &e) {
            qDebug().noquote() << "[chat] push nudge failed:" << e.what();
        }
    }(client, *id), QStringLiteral("[chat push]"));
}

} // namespace

// Connects the input bar and the mention popup to the view's methods; both widgets must exist
// before this runs. Handlers that are coroutines are detached with a label.
void ChatView::_buildComposer()
{
    draftTimer_ = container_.clock().createTimer();
    draftTimer_->setSingleShot(true);
    connect(draftTimer_.get(), &ClockTimer::timeout, this, [this] {
        // Saves the channel and text remembered at the last edit, not what the view shows when the
        // timer fires.
        detach(container_.get(draftsProvider).setDraft(draftChannel_, draftText_), QStringLiteral("[chat draft]"));
    });
    connect(input_, &InputBar::sendRequested, this, [this] { send(); });
    connect(input_, &InputBar::textEdited, this, [this](const QString &text) { onInputChanged(text); });
    connect(input_, &InputBar::pasteRequested, this,
            [this] { detach(handleDesktopPaste(), QStringLiteral("[chat paste]")); });
    connect(input_, &InputBar::attachRequested, this,
            [this] { detach(pickAttachment(), QStringLiteral("[chat attach]")); });
    connect(input_, &InputBar::emojiRequested, this, [this] { detach(insertEmoji(), QStringLiteral("[chat emoji]")); });
    connect(input_, &InputBar::cancelRequested, this, [this] { cancelCompose(); });
    connect(input_, &InputBar::removeStagedRequested, this, [this](int index) { removeStaged(index); });
    connect(mentionPopup_, &MentionPopup::chosen, this, [this](const MentionOption &o) { applyMention(o); });
    _watchDrops();
}

// Drops what was tied to the old channel, so that a reply, an edit or a staged file cannot end up
// in the new one. The text in the input is not touched here.
void ChatView::_resetComposerForSwitch()
{
    // A pending draft save keeps its channel and text and still runs.
    replyTarget_.reset();
    editTarget_.reset();
    mention_.reset();
    mentionPopup_->setOptions({});
    staged_.clear();
    // Uploads still running see that generation_ has changed and neither stage their file nor call
    // endUpload(), so the count can start from zero.
    uploads_ = 0;
    _refreshInputBar();
}

// Brings the input bar in line with the view's state; methods that change the reply, the edit, the
// staged files or the upload count call it afterwards. An edit takes precedence over a reply in
// the banner.
void ChatView::_refreshInputBar()
{
    if (editTarget_) {
        input_->setBanner(InputBar::Banner{true, {}, {}});
    } else if (replyTarget_) {
        const UserMap &users = container_.get(allUsersProvider).peek();
        const StoatUser *u = users.find(replyTarget_->author());
        // An author who is not in the user map is shown by id.
        input_->setBanner(InputBar::Banner{false, u ? u->username() : replyTarget_->author(),
                                           mentionsAsNames(replyTarget_->content(), users)});
    } else {
        input_->setBanner(std::nullopt);
    }
    input_->setEditing(editTarget_.has_value());
    const InstanceConfig config = container_.get(instanceConfigProvider).peek();
    // The lambda holds its own copy of the configuration, so it does not depend on this call's
    // locals. An attachment without an id gets an empty URL.
    input_->setStaged(staged_, uploading(), [config](const StoatAttachment &a) {
        return a.id().isEmpty() ? QString() : config.fileUrl(QStringLiteral("attachments"), a.id());
    });
    _refreshComposer();
    emit composerChanged();
}

// ---- sending ------------------------------------------------------------------

void ChatView::send()
{
    // The limit applies to the trimmed text: 2000 units pass and 2001 are refused. At that point
    // nothing has been cleared, so the user keeps the text.
    const QString text = input_->text().trimmed();
    if (text.size() > kMaxMessageUnits) {
        showSnackBar(this, QStringLiteral("消息最多 2000 字，请分段发送"), snack::normal);
        return;
    }
    if (editTarget_) {
        // Copied first, because cancelCompose() resets editTarget_. Staged files survive an edit,
        // as cancelCompose() leaves them alone.
        const StoatMessage target = *editTarget_;
        cancelCompose();
        // An edit that is empty or changes nothing simply ends; it does not delete the message.
        if (text.isEmpty() || text == target.content())
            return;
        detach(_finishEdit(target, text), QStringLiteral("[chat edit]"));
        return;
    }
    // The attachments and the reply are copied before the composer is cleared below, since both
    // the local row and the request need them.
    const QList<StoatAttachment> attachments = staged_;
    if (text.isEmpty() && attachments.isEmpty())
        return;
    const std::optional<StoatMessage> replyTo = replyTarget_;
    // The timer must stop before the draft is cleared, or a pending save would bring the sent text
    // back as a draft.
    draftTimer_->stop();
    input_->setText(QString());
    detach(container_.get(draftsProvider).clear(channel_.id()), QStringLiteral("[chat draft]"));
    replyTarget_.reset();
    staged_.clear();
    mention_.reset();
    mentionPopup_->setOptions({});

    // The nonce ties together the local row, the server's echo and an entry in the retry queue.
    // The row's temporary id is "local-" plus the nonce, and _sendNow builds the same string to
    // find it again.
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
    StoatMessage::Data d;
    d.id = QStringLiteral("local-") + nonce;
    d.channel = channel_.id();
    d.author = _selfId().value_or(QString());
    d.content = text;
    d.nonce = nonce;
    if (replyTo)
        d.replies = {replyTo->id()};
    d.attachments = attachments;
    d.pending = true;
    // The row is put in before the request starts, so the message shows as pending at once.
    model_->prepend(StoatMessage(d));
    _showListArea();
    // One's own message is shown, wherever the list was (a jump may have left it far back).
    jumpToLatest();
    _refreshInputBar();
    input_->field()->setFocus();
    detach(_sendNow(channel_.id(), nonce, text, attachments, replyTo), QStringLiteral("[chat send]"));
}

// Sends a finished recording to the channel it was made for. If the view still shows that channel
// in the same generation, it goes the way of any staged file; otherwise it is sent without
// touching the composer or the list.
void ChatView::sendVoice(quint64 generation, const QString &channelId, const StoatAttachment &attachment)
{
    if (generation == generation_ && channelId == channel_.id()) {
        stage(attachment);
        send();
        return;
    }
    // Its channel is no longer shown: no row to show, a failure is queued there.
    const QString nonce = QUuid::createUuid().toString(QUuid::WithoutBraces);
    detach(_sendNow(channelId, nonce, QString(), {attachment}, std::nullopt), QStringLiteral("[chat send]"));
}

// Sends one message. On success the local row is left alone. On failure the row, if still shown,
// is marked failed and the message goes to the pending queue, even when the view has closed. The
// parameters are values because they are needed after the wait.
QCoro::Task<> ChatView::_sendNow(QString channelId, QString nonce, QString text, QList<StoatAttachment> attachments,
                                 std::optional<StoatMessage> replyTo)
{
    // Everything the failure path needs is taken now: the view may close or
    // move to another channel before the answer.
    QPointer<ChatView> self(this);
    // The queue outlives the view, not the container (which a test may end first).
    QPointer<PendingMessagesController> queue(&container_.get(pendingMessagesProvider));
    const QStringList replies = replyTo ? QStringList{replyTo->id()} : QStringList{};
    const std::optional<QStringList> ids = fileIds(attachments);
    auto client = _client();
    try {
        if (!client)
            throw std::runtime_error("no client");
        // Named arguments: g++ 12 destroys some temporaries of a co_await expression twice.
        const std::optional<QJsonArray> replyList = replyObjects(replies);
        const std::optional<QString> id = co_await client->sendMessage(channelId, text, nonce, ids, replyList);
        // (The queue is the container's: when it has gone, so has what the client runs on.)
        if (queue)
            nudge(client, id);
        co_return;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] send failed:" << e.what();
    }
    if (self && self->channel_.id() == channelId) {
        // A request can fail although the server stored the message. For nonce "n1", a row whose
        // id is still "local-n1" is waiting, while a row with another id came from the server, and
        // queueing it would send it again.
        const int row = self->model_->rowOfNonce(nonce);
        if (row >= 0 && self->model_->at(row).id() != QStringLiteral("local-") + nonce)
            co_return; // the echo is here: the message was delivered
        const int local = self->model_->rowOf(QStringLiteral("local-") + nonce);
        if (local >= 0)
            self->model_->replace(local, self->model_->at(local).copyWith({.failed = true, .pending = false}));
    }
    PendingMessage p;
    p.channelId = channelId;
    p.content = text;
    // The queue keeps the same nonce, so a later attempt can be recognized as a repeat of this
    // one.
    p.nonce = nonce;
    p.replies = replies;
    p.attachmentIds = ids.value_or(QStringList{});
    if (queue)
        co_await queue->enqueue(p);
}

// The row changes only after the server has accepted the edit, so a failure leaves the old text in
// the list. The target is a copy, as the composer has already dropped its own.
QCoro::Task<> ChatView::_finishEdit(StoatMessage target, QString text)
{
    QPointer<ChatView> self(this);
    auto client = _client();
    try {
        if (!client)
            throw std::runtime_error("no client");
        co_await client->editMessage(target.channel(), target.id(), text);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] edit failed:" << e.what();
        if (!self)
            co_return;
        showSnackBar(this, QStringLiteral("编辑失败"), snack::normal);
        // The attempted text comes back unless the user has typed since.
        if (input_->text().isEmpty() && !editTarget_ && !replyTarget_) {
            editTarget_ = target;
            input_->setText(text);
            _refreshInputBar();
        }
        co_return;
    }
    if (!self)
        co_return;
    const QString editedAt = container_.clock().now().toString(Qt::ISODateWithMs);
    // _replaceRow looks the row up again, so nothing happens if it has left the list during the
    // request.
    _replaceRow(target.id(), [&](const StoatMessage &m) { return m.copyWith({.content = text, .editedAt = editedAt}); });
}

// Sends a failed row again with its old nonce. The claim on the nonce keeps this send and the
// queue's own from running at the same time.
QCoro::Task<> ChatView::retry(StoatMessage row)
{
    QPointer<ChatView> self(this);
    const std::optional<QString> nonce = row.nonce();
    QPointer<PendingMessagesController> queue(&container_.get(pendingMessagesProvider));
    // The queue's flush may be sending this nonce now: then it is its send.
    if (nonce && !queue->claimSend(*nonce))
        co_return;
    // From the claim above to releaseSend() below there must be no early return, or the nonce
    // would stay claimed. The view is therefore tested only after the release.
    _replaceRow(row.id(), [](const StoatMessage &m) { return m.copyWith({.failed = false, .pending = true}); });
    const QString channelId = channel_.id();
    auto client = _client();
    bool sent = false;
    bool delivered = false;
    try {
        if (!client)
            throw std::runtime_error("no client");
        const QString content = row.content();
        const QString rowNonce = nonce.value_or(QString());
        const std::optional<QStringList> files = fileIds(row.attachments());
        const std::optional<QJsonArray> replyList = replyObjects(row.replies());
        const std::optional<QString> id = co_await client->sendMessage(channelId, content, rowNonce, files, replyList);
        if (queue)
            nudge(client, id);
        sent = true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] retry failed:" << e.what();
        // The server holds this nonce from an earlier send whose answer was lost.
        delivered = classifySendFailure(e) == SendFailure::AlreadyStored;
    }
    if (nonce && queue) {
        // The claim is given back whatever the outcome, but the entry is removed only if the
        // message reached the server; otherwise it stays queued for another attempt.
        queue->releaseSend(*nonce);
        if (sent || delivered)
            co_await queue->dequeue(*nonce);
    }
    if (!self || sent)
        co_return;
    // No echo comes for a message the server already had: it shows as sent.
    _replaceRow(row.id(), [delivered](const StoatMessage &m) {
        return m.copyWith({.failed = !delivered, .pending = false});
    });
}

void ChatView::notifyPush(const std::optional<QString> &messageId)
{
    nudge(_client(), messageId);
}

void ChatView::_pushNudge(std::shared_ptr<StoatClient> client, const std::optional<QString> &messageId)
{
    nudge(std::move(client), messageId);
}

// Applies change to the row as it is now, not to a copy taken before a request, so other updates
// made meanwhile are kept. An id that is no longer in the list is ignored.
void ChatView::_replaceRow(const QString &id, const std::function<StoatMessage(const StoatMessage &)> &change)
{
    const int row = model_->rowOf(id);
    if (row >= 0)
        model_->replace(row, change(model_->at(row)));
}

// ---- reply and edit -------------------------------------------------------------

void ChatView::startReply(const StoatMessage &m)
{
    // Reply and edit exclude each other: starting one resets the other, and send() relies on this
    // to tell them apart.
    editTarget_.reset();
    input_->setText(QString());
    mention_.reset();
    mentionPopup_->setOptions({});
    replyTarget_ = m;
    _refreshInputBar();
    input_->field()->setFocus();
}

void ChatView::startEdit(const StoatMessage &m)
{
    replyTarget_.reset();
    editTarget_ = m;
    // The raw content is loaded, so mentions appear in their "<@id>" form and are sent back
    // unchanged.
    input_->setText(m.content());
    mention_.reset();
    mentionPopup_->setOptions({});
    _refreshInputBar();
    input_->field()->setFocus();
}

// Ends a reply or an edit and empties the input. Staged files stay.
void ChatView::cancelCompose()
{
    replyTarget_.reset();
    editTarget_.reset();
    input_->setText(QString());
    mention_.reset();
    mentionPopup_->setOptions({});
    _refreshInputBar();
}

// ---- input changes ----------------------------------------------------------------

void ChatView::onInputChanged(const QString &text)
{
    // Runs for typing and for pasted text alike; insertClipboardText calls onInputChanged itself.
    _updateMentionState();
    _saveDraftLater(text);
    _sendTyping(text);
}

void ChatView::_saveDraftLater(const QString &text)
{
    // Each edit restarts the wait: edits at 0 and 400 ms lead to one save at 1000 ms. The channel
    // is stored with the text so that the save does not depend on what is shown later.
    draftTimer_->stop();
    draftText_ = text;
    draftChannel_ = channel_.id();
    draftTimer_->start(kDraftDelay);
}

void ChatView::_sendTyping(const QString &text)
{
    if (text.isEmpty())
        return;
    // The monotonic clock is unaffected by changes to the system time, which could otherwise block
    // the signal or repeat it too early.
    const qint64 now = container_.clock().monotonicMs();
    // After a signal at 10000 ms, one at 13000 is still held back and one at 13001 goes out.
    // Emptying the field sends nothing.
    if (lastTypingMs_ && now - *lastTypingMs_ <= kTypingGapMs)
        return;
    lastTypingMs_ = now;
    if (auto events = container_.get(eventClientProvider).peek())
        events->send(QJsonObject{{QStringLiteral("type"), QStringLiteral("BeginTyping")},
                                 {QStringLiteral("channel"), channel_.id()}});
}

void ChatView::_updateMentionState()
{
    const QTextCursor cursor = input_->field()->textCursor();
    std::optional<MentionQuery> next;
    // While text is selected there is no single caret to search from, so next stays empty and the
    // popup closes.
    if (!cursor.hasSelection())
        next = findMentionQuery(input_->text(), cursor.position());
    // Without a change the popup is not refilled and no signal goes out.
    if (next == mention_)
        return;
    mention_ = next;
    mentionPopup_->setQuery(mention_ ? std::optional<QString>(mention_->query) : std::nullopt,
                            container_.get(allUsersProvider).peek());
    emit composerChanged();
}

void ChatView::applyMention(const MentionOption &option)
{
    const QString text = input_->text();
    // A mention is only tracked without a selection, when the anchor and the caret are the same
    // position.
    const int caret = std::clamp(input_->field()->textCursor().anchor(), 0, int(text.size()));
    // Guards against a choice that no longer fits: without a query, or with the caret before its
    // start, the cut below would duplicate text.
    if (!mention_ || caret < mention_->start)
        return;
    const QString insertion = option.special ? QStringLiteral("@") + option.name + QLatin1Char(' ')
                                             : QStringLiteral("<@") + option.id + QStringLiteral("> ");
    // Replaces everything from the query's start up to the caret. In "hi @al" with start 3 and
    // caret 6, choosing id "7" inserts the five characters "<@7> ", which gives "hi <@7> " with
    // the caret at 8.
    const QString next = text.left(mention_->start) + insertion + text.mid(caret);
    const int at = mention_->start + int(insertion.size());
    input_->setText(next, at);
    mention_.reset();
    mentionPopup_->setOptions({});
    input_->field()->setFocus();
    emit composerChanged();
}

QCoro::Task<> ChatView::insertEmoji()
{
    QPointer<ChatView> self(this);
    const std::optional<QString> emoji = co_await showEmojiPicker(this);
    if (!self || !emoji)
        co_return;
    insertEmojiText(*emoji);
}

void ChatView::insertEmojiText(const QString &emoji)
{
    const QString text = input_->text();
    const QTextCursor cursor = input_->field()->textCursor();
    // The emoji goes in at the anchor and selected text is kept. With "ab", the anchor at 1 and an
    // emoji of two units, the caret ends at 3. Without a cursor it is added at the end.
    const int at = cursor.isNull() ? int(text.size()) : std::clamp(cursor.anchor(), 0, int(text.size()));
    input_->setText(text.left(at) + emoji + text.mid(at), at + int(emoji.size()));
    input_->field()->setFocus();
}

// ---- staged files and the upload counter ------------------------------------------

void ChatView::beginUpload()
{
    // Counts running batches or single uploads, not files. Each call needs one endUpload(), unless
    // a channel switch resets the count first.
    ++uploads_;
    _refreshInputBar();
}

void ChatView::endUpload()
{
    // The floor at zero keeps a surplus call from making the count negative, which would hide the
    // next upload.
    uploads_ = std::max(0, uploads_ - 1);
    _refreshInputBar();
}

// Does not check the channel itself; uploadPicked and sendVoice compare generation_ before they
// call it.
void ChatView::stage(const StoatAttachment &attachment)
{
    staged_.append(attachment);
    _refreshInputBar();
}

void ChatView::removeStaged(int index)
{
    // The index comes from the input bar's signal; one outside the current list is ignored.
    if (index < 0 || index >= staged_.size())
        return;
    staged_.removeAt(index);
    _refreshInputBar();
}

void ChatView::setRecording(bool recording)
{
    recording_ = recording;
    input_->setRecording(recording);
    emit composerChanged();
}

} // namespace zuno
