/*
 * Drives one conversation: it loads history, applies live socket events and keeps the list,
 * composer and typing row in step with shared state. Messages live in one model, newest at index
 * 0; history pages, the echoes of own rows and edits change that model, while _showListArea picks
 * the spinner, error, empty or list page. Opening a channel goes through _open, which raises
 * generation_; coroutines remember that number and drop their result when it has moved on or the
 * view is gone. Provider cells are watched through subscriptions, which lead to a light context
 * refresh, a full content context rebuild or a composer refresh.
 */
#include "features/chat/chat_view.h"

#include "core/api/http_error.h"
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_profile_sheet.h"
#include "features/chat/input_bar.h"
#include "features/chat/mention_popup.h"
#include "features/chat/message_content.h"
#include "features/chat/message_items.h"
#include "features/chat/message_list_model.h"
#include "features/chat/message_list_view.h"
#include "features/chat/message_row.h"
#include "features/chat/voice_message_bubble.h"
#include "features/chat/voice_recording.h"
#include "state/auth_controller.h"
#include "state/chat_events.h"
#include "state/drafts_controller.h"
#include "state/embed_cache.h"
#include "state/friends_store.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/ready_sync.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/typing_controller.h"
#include "state/unread_controller.h"

#include <QDebug>
#include <QJsonArray>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// What the list area says about a failed first page: never the server's text.
QString failureText(const std::exception &e)
{
    // The order decides the text: a time-out is told apart before the response is looked at, then
    // a response gives its status, so a 503 reads "HTTP 503", and a request with neither counts as
    // a network error. An exception of another type, such as one thrown while parsing, ends in the
    // last line.
    if (const auto *http = dynamic_cast<const HttpError *>(&e)) {
        if (http->isTimeout())
            return QStringLiteral("请求超时");
        if (http->hasResponse())
            return QStringLiteral("HTTP %1").arg(http->status());
        return QStringLiteral("网络错误");
    }
    return QStringLiteral("数据无法读取");
}

} // namespace

// The order matters: the widgets, voice objects and callbacks exist before the subscriptions that
// use them, and the content context is set before _open starts filling the list. The typing poll
// starts last.
ChatView::ChatView(ProviderContainer &container, StoatChannel channel, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), channel_(std::move(channel)),
      model_(std::make_unique<MessageListModel>())
{
    setObjectName(QStringLiteral("ChatView"));
    // The patcher hears every event before us.
    container.get(readySyncProvider);

    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto *areaHost = new QWidget;
    area_ = new QStackedLayout(areaHost);
    col->addWidget(areaHost, 1);

    spinnerPage_ = new QWidget;
    {
        auto *l = new QVBoxLayout(spinnerPage_);
        auto *spinner = new ProgressSpinner(28);
        spinner->setObjectName(QStringLiteral("chatLoadingSpinner"));
        theme_.bind(spinner, [this, spinner] { spinner->setColor(theme_.colors().primary); });
        l->addStretch();
        l->addWidget(spinner, 0, Qt::AlignCenter);
        l->addStretch();
    }
    errorPage_ = new QWidget;
    {
        auto *l = new QVBoxLayout(errorPage_);
        stateLabel_ = plainLabel();
        stateLabel_->setObjectName(QStringLiteral("chatLoadError"));
        stateLabel_->setAlignment(Qt::AlignCenter);
        stateLabel_->setWordWrap(true);
        retryButton_ = new QPushButton(QStringLiteral("重试"));
        retryButton_->setObjectName(QStringLiteral("chatRetryButton"));
        l->addStretch();
        l->addWidget(stateLabel_);
        l->addSpacing(10);
        l->addWidget(retryButton_, 0, Qt::AlignCenter);
        l->addStretch();
        connect(retryButton_, &QPushButton::clicked, this, [this] {
            // Loading has to be set before _showListArea, which looks at it first, so the spinner
            // replaces the error. The generation stays the same, and rows that arrived live since
            // the failure remain in the model for _loadHistory to merge.
            loading_ = true;
            loadError_.reset();
            _showListArea();
            detach(_loadHistory(), QStringLiteral("[chat]"));
        });
    }
    emptyPage_ = new QWidget;
    {
        auto *l = new QVBoxLayout(emptyPage_);
        emptyLabel_ = plainLabel(QStringLiteral("还没有消息，说点什么吧"));
        emptyLabel_->setObjectName(QStringLiteral("chatEmpty"));
        emptyLabel_->setAlignment(Qt::AlignCenter);
        l->addWidget(emptyLabel_);
    }
    listPage_ = new QWidget;
    {
        auto *l = new QVBoxLayout(listPage_);
        l->setContentsMargins(0, 0, 0, 0);
        list_ = new MessageListView(theme_, container.clock(), *model_);
        l->addWidget(list_);
        jumpButton_ = new QToolButton(listPage_);
        jumpButton_->setObjectName(QStringLiteral("jumpToLatestButton"));
        jumpButton_->setFixedSize(40, 40);
        jumpButton_->setIconSize(QSize(20, 20));
        jumpButton_->setCursor(Qt::PointingHandCursor);
        jumpButton_->hide();
        connect(jumpButton_, &QToolButton::clicked, this, [this] { jumpToLatest(); });
        // The button is in no layout and floats over the list, so this filter puts it back in its
        // corner when the page changes size.
        listPage_->installEventFilter(this);
    }
    area_->addWidget(spinnerPage_);
    area_->addWidget(errorPage_);
    area_->addWidget(emptyPage_);
    area_->addWidget(listPage_);

    typing_ = new TypingIndicator(theme_);
    typing_->hide();
    col->addWidget(typing_);
    mentionPopup_ = new MentionPopup(container);
    col->addWidget(mentionPopup_);
    input_ = new InputBar(theme_, &container.get(imageCacheProvider));
    col->addWidget(input_);
    // This timer, the typing poll and the highlight all come from the container's clock, the same
    // one that supplies the current time for time-outs, so they follow one notion of time.
    timeoutTimer_ = container.clock().createTimer();
    timeoutTimer_->setSingleShot(true);
    connect(timeoutTimer_.get(), &ClockTimer::timeout, this, [this] { _refreshComposer(); });
    _buildComposer();
    voices_ = new VoiceBubbles(container_, this);
    voice_ = new VoiceRecording(container_, this, this);
    // Only the composer's microphone button starts and stops a recording.
    connect(input_, &InputBar::microphoneReleased, voice_, &VoiceRecording::tap);
    connect(voice_, &VoiceRecording::changed, this, [this] { setRecording(voice_->recording()); });

    theme_.bind(this, [this] {
        const ColorScheme &c = theme_.colors();
        setTextColor(stateLabel_, c.onSurfaceVariant);
        setTextColor(emptyLabel_, c.onSurfaceVariant);
        jumpButton_->setIcon(makeIcon(Icon::ArrowDownward, c.primary, 20));
        retryButton_->setIcon(makeIcon(Icon::Refresh, c.onSurface, 18));
        jumpButton_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }")
                                       .arg(cssColor(c.surfaceContainerHighest)));
        // Layouts depend on the fonts and colours.
        _refreshContentContext();
    });

    MessageListView::Callbacks cb;
    cb.onActions = [this](const StoatMessage &m, std::optional<QPoint> pos) { showMessageActions(m, pos); };
    cb.onRetry = [this](const StoatMessage &m) {
        if (m.failed())
            detach(retry(m), QStringLiteral("[chat]"));
    };
    cb.onReact = [this](const StoatMessage &m, const QString &emoji) {
        detach(toggleReaction(m, emoji), QStringLiteral("[chat]"));
    };
    cb.onJumpTo = [this](const QString &id) { detach(jumpToMessage(id), QStringLiteral("[chat]")); };
    cb.onReply = [this](const StoatMessage &m) {
        if (!m.systemType() && !m.pending() && !m.failed())
            startReply(m);
    };
    cb.onReveal = [this](const QString &id) { reveal(id); };
    cb.onProfile = [this](const QString &userId) {
        detach(showUserProfileSheet(this, container_, userId), QStringLiteral("[chat]"));
    };
    cb.onContent = [this](const ContentHit &hit) { _onContentHit(hit); };
    list_->setCallbacks(std::move(cb));
    connect(list_, &MessageListView::scrolled, this, [this] { _onScroll(); });

    // The cells the view follows for its whole life.
    auto &allUsers = container.get(allUsersProvider);
    subs_ += allUsers.watch([this](const UserMap &users) {
        // Presence changes often; only a changed name is worth new layouts.
        QHash<QString, QString> names;
        names.reserve(users.size());
        for (const auto &[id, user] : users)
            names.insert(id, user.username());
        if (names != shownNames_) {
            shownNames_ = std::move(names);
            _refreshContentContext();
        } else {
            list_->contextChanged();
        }
        _refreshTyping();
    });
    subs_ += container.get(blockedUsersProvider).watch([this](const QSet<QString> &) { _refreshContext(); });
    subs_ += container.get(instanceConfigProvider).watch([this](const InstanceConfig &) { _refreshContentContext(); });
    subs_ += container.get(authProvider).stateCell().watch([this](const AuthState &) {
        _refreshContentContext();
        _refreshComposer();
    });
    subs_ += container.get(allUsersProvider).watch([this](const UserMap &users) {
        if (mention_)
            mentionPopup_->setQuery(mention_->query, users);
    });
    // Our own time-out is stored in the member record, so a member change can close or open the
    // composer as well as alter names in the list.
    subs_ += container.get(membersProvider).watch([this](const MemberMap &) {
        _refreshContext();
        _refreshComposer();
    });
    subs_ += container.get(serversProvider).watch([this](const QList<StoatServer> &) { _refreshContext(); });
    subs_ += container.get(typingProvider).stateCell().watch([this](const TypingMap &) { _refreshTyping(); });
    subs_ += container.get(lastEventProvider).subscribe([this](const SocketEvent &event) { _onEvent(event); });

    typingPoll_ = container.clock().createTimer();
    connect(typingPoll_.get(), &ClockTimer::timeout, this, [this] {
        // While somebody types, each tick refreshes the row, since typers can drop out of the
        // active list as time passes. typingShown_ keeps the last tick's answer: when the list
        // turns empty it is still true, which gives one final refresh to hide the row, and later
        // ticks do nothing.
        const QStringList typers = container_.get(typingProvider).activeTypers(channel_.id());
        if (!typers.isEmpty() || typingShown_) {
            typingShown_ = !typers.isEmpty();
            _refreshTyping();
        }
    });
    highlightTimer_ = container.clock().createTimer();
    highlightTimer_->setSingleShot(true);
    connect(highlightTimer_.get(), &ClockTimer::timeout, this, [this] { _setHighlight(std::nullopt); });

    _refreshContentContext();
    _open();
    typingPoll_->start(std::chrono::milliseconds(kTypingPollMs));
}

ChatView::~ChatView()
{
    // Nothing of a late answer may land: the generation moves on. A pending
    // draft save dies with the view.
    ++generation_;
    draftTimer_.reset();
    subs_.clear();
    channelSubs_.clear();
}

std::shared_ptr<StoatClient> ChatView::_client() const
{
    return container_.get(stoatClientProvider).peek();
}

std::optional<QString> ChatView::_selfId() const
{
    return selfIdOf(container_.get(authProvider).state());
}

void ChatView::_open()
{
    // This comes before anything is started: the requests below record the new number, and answers
    // still on their way for the previous channel find theirs outdated.
    ++generation_;
    _watchChannel();
    detach(_loadHistory(), QStringLiteral("[chat]"));
    // The boundary is copied before markRead runs, so the unread line keeps its place while this
    // channel stays open. An invalid date counts as no boundary.
    unreadSince_ = container_.get(unreadBoundaryProvider).peek().value(channel_.id());
    if (unreadSince_ && !unreadSince_->isValid())
        unreadSince_.reset();
    const QString channelId = channel_.id();
    QPointer<ChatView> self(this);
    // Marking as read waits for the next turn of the event loop. The id is captured by value, so a
    // quick switch to another channel still marks the one that was opened here.
    QTimer::singleShot(0, this, [self, channelId] {
        if (self)
            self->container_.get(unreadProvider).markRead(channelId);
    });
    _putDraft();
    _refreshContext();
    _refreshComposer();
    _refreshTyping();
    _showListArea();
}

void ChatView::setChannel(const StoatChannel &channel)
{
    // The same id means only the channel's data changed, such as its name. Messages, scroll
    // position and typed text stay, and only the composer is refreshed.
    if (channel.id() == channel_.id()) {
        channel_ = channel;
        _refreshComposer();
        return;
    }
    channel_ = channel;
    _resetComposerForSwitch();
    model_->clear();
    voices_->clear();
    loading_ = true;
    // An older-page load of the previous channel leaves early on its outdated generation and does
    // not clear this flag. Without the reset here, _loadMore would refuse every request in the new
    // channel.
    loadingMore_ = false;
    list_->setLoadingMore(false);
    hasMore_ = true;
    loadError_.reset();
    showJumpButton_ = false;
    jumpButton_->hide();
    highlightTimer_->stop();
    highlightedId_.reset();
    _open();
}

void ChatView::_watchChannel()
{
    // Permissions are watched per channel id, so this subscription has its own bag, emptied at
    // each switch. The ones in subs_ last as long as the view.
    channelSubs_.clear();
    channelSubs_ += container_.get(channelPermissionsProvider)(channel_.id()).watch(
        [this](const ChannelPermissionSet &) { _refreshComposer(); });
}

void ChatView::_putDraft()
{
    auto &drafts = container_.get(draftsProvider);
    // This also runs when no draft is known, so that the text of the previous channel does not
    // stay in the box.
    input_->setText(drafts.state().value(channel_.id()));
    // Drafts are read from storage at their first use: put the draft in once it is there.
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    // The values are passed as parameters, not captured: the lambda is a temporary that is gone
    // after this statement, while parameters are kept in the coroutine's own frame across the
    // wait.
    detach([](QPointer<ChatView> self, DraftsController *drafts, quint64 gen) -> QCoro::Task<> {
        co_await drafts->whenLoaded();
        if (!self || gen != self->generation_)
            co_return;
        const QString draft = drafts->state().value(self->channel_.id());
        // Text typed while the drafts were being read wins over the stored draft; only an empty
        // box is filled.
        if (self->input_->text().isEmpty() && !draft.isEmpty())
            self->input_->setText(draft);
    }(self, &drafts, gen), QStringLiteral("[chat draft]"));
}

// ---- history ------------------------------------------------------------------

QCoro::Task<> ChatView::_loadHistory()
{
    // Everything needed after the wait is taken now: the view may be deleted or show another
    // channel by then, and the local shared pointer keeps the client alive for the whole request.
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    const QString channelId = channel_.id();
    auto client = _client();
    QList<StoatMessage> page;
    try {
        page = co_await client->fetchMessages(channelId);
    } catch (const std::exception &e) {
        if (!self || gen != generation_)
            co_return;
        qDebug().noquote() << "[chat] first page failed:" << e.what();
        loadError_ = QStringLiteral("消息加载失败：") + failureText(e);
        loading_ = false;
        _showListArea();
        co_return;
    }
    if (!self || gen != generation_)
        co_return;
    // Rows that arrived meanwhile (live events, the composer's own rows) and that
    // the page lacks stay at the newest end.
    QList<StoatMessage> merged;
    QSet<QString> pageIds, pageNonces;
    for (const StoatMessage &m : page) {
        pageIds.insert(m.id());
        if (m.nonce())
            pageNonces.insert(*m.nonce());
    }
    // Builds the list newest first: the rows the page lacks, then the page. An own row that the
    // server already stored is recognised by its nonce, as its local id differs. With the model
    // holding live C and a pending row of nonce n7, and a page of B (nonce n7) and A, the result
    // is C, B, A.
    for (int i = 0; i < model_->size(); ++i) {
        const StoatMessage &m = model_->at(i);
        if (pageIds.contains(m.id()))
            continue;
        if ((m.pending() || m.failed()) && m.nonce() && pageNonces.contains(*m.nonce()))
            continue;
        merged.append(m);
    }
    merged.append(page);
    model_->reset(merged);
    loading_ = false;
    // A full page means there may be more. If the history ends exactly at a page border, one
    // further request brings an empty page and ends the paging.
    hasMore_ = page.size() >= kPageSize;
    _showListArea();
    _ensureAuthors();
}

QCoro::Task<> ChatView::_loadMore()
{
    // Scrolling starts this again and again near the old end; the flag lets one run at a time. An
    // empty model has no oldest row to page from.
    if (loadingMore_ || !hasMore_ || model_->isEmpty())
        co_return;
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    loadingMore_ = true;
    list_->setLoadingMore(true);
    emit stateChanged();
    co_await _fetchOlder();
    // After a switch the flag belongs to the new channel, perhaps to a load already running there,
    // so an outdated run must not touch it.
    if (!self || gen != generation_)
        co_return;
    // This is reached after a failed page too, so the next scroll near the end tries again.
    loadingMore_ = false;
    list_->setLoadingMore(false);
    emit stateChanged();
}

QCoro::Task<bool> ChatView::_fetchOlder()
{
    // The result tells jumpToMessage whether to go on: true when a page was added or there was
    // nothing to fetch, false when the request failed or the view moved on.
    if (model_->isEmpty() || !hasMore_)
        co_return true;
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    // The last row is the oldest one, and its id is the point the server pages back from.
    const QString before = model_->at(model_->size() - 1).id();
    auto client = _client();
    QList<StoatMessage> page;
    try {
        page = co_await client->fetchMessages(channel_.id(), before);
    } catch (const std::exception &e) {
        if (!self || gen != generation_)
            co_return false;
        qDebug().noquote() << "[chat] older page failed:" << e.what();
        // The current bar is taken down first, so repeated failures replace each other and do not
        // wait in line.
        if (auto *host = OverlayHost::of(this))
            host->snackBars().hideCurrent();
        showSnackBar(this, QStringLiteral("加载历史消息失败，请稍后重试"));
        co_return false;
    }
    if (!self || gen != generation_)
        co_return false;
    model_->appendOlder(page);
    hasMore_ = page.size() >= kPageSize;
    _ensureAuthors();
    emit stateChanged();
    co_return true;
}

void ChatView::_onScroll()
{
    if (list_->nearOldestEnd(kLoadMoreDistance))
        detach(_loadMore(), QStringLiteral("[chat]"));
    // The list area is refreshed only when the offset crosses the threshold, not at each scroll
    // step, so stateChanged is not sent for every pixel.
    const bool want = list_->scrollOffset() > kJumpButtonOffset;
    if (want != showJumpButton_) {
        showJumpButton_ = want;
        _showListArea();
    }
}

void ChatView::_ensureAuthors()
{
    // Goes through all rows once and asks for each author that neither the known users nor the
    // cache have. If ten rows come from the same unknown author, seen reduces them to one request.
    const UserMap &users = container_.get(usersProvider).peek();
    auto &cache = container_.get(userCacheProvider);
    QSet<QString> seen;
    QStringList wanted;
    for (int i = 0; i < model_->size(); ++i) {
        const QString &author = model_->at(i).author();
        if (author.isEmpty() || seen.contains(author))
            continue;
        seen.insert(author);
        if (users.contains(author) || cache.peek().contains(author) || requestedAuthors_.contains(author))
            continue;
        wanted.append(author);
    }
    auto client = _client();
    for (const QString &id : wanted) {
        // The id is noted before the request starts, so another page or event arriving meanwhile
        // does not ask for the same author twice.
        requestedAuthors_.insert(id);
        // No generation check is needed here: the answer goes into the container's cache and not
        // into this view, so it stays useful after a channel switch.
        detach([](std::shared_ptr<StoatClient> client, Cell<UserMap> *cache, QString id) -> QCoro::Task<> {
            try {
                const StoatUser user = co_await client->fetchUser(id);
                cache->update([&](UserMap &m) { m.insert(user.id(), user); });
            } catch (...) {
                // Unknown authors show their id; this view does not ask again.
            }
        }(client, &cache, id), QStringLiteral("[chat author]"));
    }
}

// ---- events -------------------------------------------------------------------

void ChatView::_onEvent(const SocketEvent &event)
{
    if (event.isEmpty())
        return;
    const QString &type = event.type();
    if (event.channel().isEmpty() || event.channel() != channel_.id())
        return;
    if (type == u"Message") {
        StoatMessage m;
        try {
            m = StoatMessage::fromJson(event);
        } catch (const std::exception &) {
            return;
        }
        // The echo of our own optimistic row takes its place; nobody else's
        // message can claim a row by its nonce.
        if (m.nonce() && !m.nonce()->isEmpty()) {
            const int row = model_->rowOfNonce(*m.nonce());
            if (row >= 0) {
                const StoatMessage &local = model_->at(row);
                if ((local.pending() || local.failed()) && m.author() == _selfId()) {
                    // The row is replaced where it stands, so a sent message does not jump past
                    // others that arrived after it. The list already had this row, so the shown
                    // page need not be chosen again.
                    model_->replace(row, m);
                    _ensureAuthors();
                    return;
                }
            }
        }
        // The message may already be here, for instance when the first page contained it before
        // its event came; a second copy would break the lookup by id.
        if (!model_->contains(m.id()))
            model_->prepend(m);
        _ensureAuthors();
        _showListArea();
        return;
    }
    if (type == u"MessageDelete") {
        if (const auto id = chat_events::text(event, "id"))
            if (model_->removeId(*id))
                _showListArea();
        return;
    }
    if (type == u"MessageUpdate") {
        const auto id = chat_events::text(event, "id");
        // An edit to a message that is not loaded gives -1 and is dropped; its new state comes
        // with the page when that is fetched.
        const int row = id ? model_->rowOf(*id) : -1;
        const QJsonValue data = event.json().value(QStringLiteral("data"));
        if (row < 0 || !data.isObject())
            return;
        const QJsonObject d = data.toObject();
        StoatMessage::Changes changes;
        const QJsonValue content = d.value(QStringLiteral("content"));
        // Only the keys present in the event are put into changes. An event with just "pinned":
        // true leaves the content alone and adds no edit time; new content is stamped with the
        // local clock, not with a time from the server.
        if (!content.isUndefined() && !content.isNull()) {
            changes.content = content.isString() ? content.toString() : content.toVariant().toString();
            changes.editedAt = container_.clock().now().toString(Qt::ISODateWithMs);
        }
        if (d.contains(QStringLiteral("reactions")))
            changes.reactions = StoatMessage::parseReactions(d.value(QStringLiteral("reactions")));
        if (d.contains(QStringLiteral("pinned")))
            changes.pinned = d.value(QStringLiteral("pinned")).toBool();
        model_->replace(row, model_->at(row).copyWith(changes));
        return;
    }
    if (type == u"MessageReact" || type == u"MessageUnreact") {
        const auto id = chat_events::text(event, "id");
        auto emoji = chat_events::text(event, "emoji");
        // The emoji is accepted under either of two keys.
        if (!emoji)
            emoji = chat_events::text(event, "emoji_id");
        const auto user = chat_events::text(event, "user_id");
        const int row = id ? model_->rowOf(*id) : -1;
        if (row < 0 || !emoji || !user)
            return;
        StoatMessage::Reactions reactions = model_->at(row).reactions();
        // Both directions can be repeated without harm: a user already listed is not added again,
        // and removing one who is not listed changes nothing. When the last user goes, the emoji's
        // entry goes too: from one emoji with [u1], an unreact by u1 leaves no entry instead of an
        // empty list.
        if (type == u"MessageReact") {
            QStringList who = reactions.value(*emoji);
            if (who.contains(*user))
                return;
            who.append(*user);
            reactions.insert(*emoji, who);
        } else {
            if (!reactions.contains(*emoji))
                return;
            QStringList who = reactions.value(*emoji);
            if (who.removeAll(*user) == 0)
                return;
            if (who.isEmpty())
                reactions.remove(*emoji);
            else
                reactions.insert(*emoji, who);
        }
        model_->replace(row, model_->at(row).copyWith({.reactions = reactions}));
    }
}

// ---- jumps --------------------------------------------------------------------

QCoro::Task<> ChatView::jumpToMessage(QString id)
{
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    int row = model_->rowOf(id);
    int pages = 0;
    // Pages back until the message turns up, the history ends or kMaxJumpPages is reached. A
    // target on the third older page takes three fetches; the row is looked up again after each,
    // as indexes shift with live messages.
    while (row < 0 && hasMore_ && pages < kMaxJumpPages) {
        ++pages;
        const bool fetched = co_await _fetchOlder();
        if (!self || gen != generation_)
            co_return;
        // A failed page was told already; it ends the jump.
        if (!fetched)
            co_return;
        row = model_->rowOf(id);
    }
    if (row < 0) {
        showSnackBar(this, QStringLiteral("原消息太久远，未能加载"));
        co_return;
    }
    list_->scrollToRow(row, 0.5, 350);
    // The timer is restarted so that a second jump made while a highlight is showing gets its full
    // time and is not cleared by the first one's timer.
    highlightTimer_->stop();
    _setHighlight(id);
    highlightTimer_->start(std::chrono::milliseconds(kHighlightMs));
}

void ChatView::jumpToLatest()
{
    list_->scrollToNewest(250);
}

void ChatView::_setHighlight(const std::optional<QString> &id)
{
    // Both copies are set: _refreshContext writes highlightedId_ into the list's context, so a
    // value placed only there would be lost at the next refresh.
    highlightedId_ = id;
    list_->context().highlightedId = id;
    list_->contextChanged();
    emit stateChanged();
}

void ChatView::reveal(const QString &messageId)
{
    revealedBlocked_.insert(messageId);
    _refreshContext();
}

void ChatView::_onContentHit(const ContentHit &hit)
{
    // Voice clips play through the view's shared voices_, which setChannel clears; other kinds of
    // content go to the general handler.
    if (hit.kind == ContentHit::Kind::Audio) {
        voices_->toggle(hit.url, hit.fileName, this);
        return;
    }
    MessageContent::activate(hit, this, container_);
}

// ---- building -----------------------------------------------------------------

bool ChatView::canSend() const
{
    // Permissions that are not known yet count as permission to send, so the composer is not
    // locked while they load.
    const ChannelPermissionSet perms = container_.get(channelPermissionsProvider)(channel_.id()).peek();
    if (!perms.known())
        return true;
    // The time-out is recognised by comparing the hint's text, so this string and the one in
    // disabledHint must stay identical.
    return perms.canSendMessage() && disabledHint() != QStringLiteral("你已被禁言，暂时无法发送消息");
}

std::optional<QDateTime> ChatView::_timeoutEnd() const
{
    // A value means that a time-out is running now. Outside a space, signed out, without a member
    // record or after the end has passed, there is none.
    const auto self = _selfId();
    if (!channel_.server() || !self)
        return std::nullopt;
    const MemberMap &members = container_.get(membersProvider).peek();
    const StoatMember *m = members.find(memberKey(*channel_.server(), *self));
    if (!m || !m->isTimedOut(container_.clock().now()))
        return std::nullopt;
    return m->timeout();
}

QString ChatView::disabledHint() const
{
    // The time-out is asked for first, so it is the reason shown even if the permission is missing
    // too.
    if (_timeoutEnd())
        return QStringLiteral("你已被禁言，暂时无法发送消息");
    return QStringLiteral("你无权限在此频道发送消息");
}

QStringList ChatView::typerNames() const
{
    const auto self = _selfId();
    const UserMap &users = container_.get(allUsersProvider).peek();
    QStringList names;
    for (const QString &id : container_.get(typingProvider).activeTypers(channel_.id())) {
        // Our own typing is left out. When signed out, self is empty and equals no id, so nobody
        // is skipped.
        if (id == self)
            continue;
        const StoatUser *u = users.find(id);
        names.append(u ? u->username() : QStringLiteral("有人"));
    }
    return names;
}

void ChatView::_refreshTyping()
{
    const QStringList names = typerNames();
    typing_->setNames(names);
    typing_->setVisible(!names.isEmpty());
}

void ChatView::_refreshComposer()
{
    input_->setHint(editTarget_ ? QStringLiteral("编辑消息")
                                : QStringLiteral("给 ") + channel_.name() + QStringLiteral(" 发消息"));
    input_->setCanSend(canSend(), disabledHint());
    // The composer opens again when the time-out ends, with no other change.
    timeoutTimer_->stop();
    if (const std::optional<QDateTime> end = _timeoutEnd()) {
        // Ninety seconds left gives 90000 ms. Three days are cut to 86400000 ms, after which this
        // method runs again and finds two days left. The lower bound of 1 covers an end reached
        // between the two readings of the clock.
        const qint64 ms = container_.clock().now().msecsTo(*end);
        // Long time-outs are looked at again daily (a system timer holds about 24 days).
        timeoutTimer_->start(std::chrono::milliseconds(std::clamp<qint64>(ms, 1, 24 * 3600 * 1000)));
    }
}

void ChatView::_refreshContext()
{
    // The light refresh: it copies the view's state into the list's context. The message content
    // context and the lookup functions are set in _refreshContentContext.
    ListContext &ctx = list_->context();
    ctx.unreadSince = unreadSince_;
    ctx.highlightedId = highlightedId_;
    ctx.revealedBlocked = revealedBlocked_;
    ctx.blockedUsers = container_.get(blockedUsersProvider).peek();
    ctx.selfId = _selfId();
    list_->contextChanged();
}

void ChatView::_refreshContentContext()
{
    if (!list_)
        return;
    MessageContentContext ctx;
    ctx.theme = &theme_;
    ctx.instance = container_.get(instanceConfigProvider).peek();
    ctx.selfId = _selfId().value_or(QString());
    auto *allUsers = &container_.get(allUsersProvider);
    // The lookups keep pointers to the cells and read them when called, so they give current names
    // without being rebuilt.
    ctx.userName = [allUsers](const QString &id) -> std::optional<QString> {
        if (const StoatUser *u = allUsers->peek().find(id))
            return u->username();
        return std::nullopt;
    };
    ctx.images = &container_.get(imageCacheProvider);
    ctx.embeds = &container_.get(embedProvider);
    ctx.voices = voices_;
    ListContext &lc = list_->context();
    auto *members = &container_.get(membersProvider);
    auto *servers = &container_.get(serversProvider);
    auto *config = &container_.get(instanceConfigProvider);
    // channel_ is read at call time as well, so after a switch the same function resolves names
    // and role colours in the new space.
    lc.people = [this, allUsers, members, servers](const StoatMessage &m, const StoatMessage *replyTo) {
        RowPeople p;
        const UserMap &users = allUsers->peek();
        const StoatUser *author = users.find(m.author());
        p.selfId = list_->context().selfId.value_or(QString());
        // Until an author's data has arrived, the row shows the raw id as its name, with no avatar
        // or role colour. A quoted reply falls back to the id in the same way.
        if (author) {
            p.authorKnown = true;
            p.authorUsername = author->username();
            p.avatarId = author->avatarId();
            p.name = memberDisplayName(members->peek(), users, channel_.server(), m.author());
            p.colour = memberRoleColor(servers->peek(), members->peek(), channel_.server(), m.author());
        } else {
            p.name = m.author();
        }
        if (replyTo) {
            const StoatUser *ra = users.find(replyTo->author());
            p.replyAuthor = ra ? ra->username() : replyTo->author();
            p.replyText = MessageRow::quoteText(replyTo, users);
        }
        return p;
    };
    lc.avatarUrl = [config](const std::optional<QString> &avatarId) {
        if (!avatarId || avatarId->isEmpty())
            return QString();
        return config->peek().fileUrl(QStringLiteral("avatars"), *avatarId);
    };
    list_->setContentContext(std::move(ctx));
}

bool ChatView::eventFilter(QObject *watched, QEvent *event)
{
    // Keeps the button 14 px from the right edge and 12 px from the bottom: on a 400 by 600 page
    // the 40 px button goes to 346, 548. The same sum gives the resting place in _showListArea, so
    // change both together.
    if (watched == listPage_ && event->type() == QEvent::Resize)
        jumpButton_->move(listPage_->width() - 14 - jumpButton_->width(),
                          listPage_->height() - 12 - jumpButton_->height());
    return QWidget::eventFilter(watched, event);
}

void ChatView::_showListArea()
{
    // The order is the priority: loading hides an error, and an error hides rows that came in
    // live. A live message after a failed first page is therefore kept in the model but shows only
    // after a retry.
    if (loading_)
        area_->setCurrentWidget(spinnerPage_);
    else if (loadError_) {
        stateLabel_->setText(*loadError_);
        area_->setCurrentWidget(errorPage_);
    } else if (model_->isEmpty())
        area_->setCurrentWidget(emptyPage_);
    else
        area_->setCurrentWidget(listPage_);
    const bool jump = !loading_ && !loadError_ && showJumpButton_ && !model_->isEmpty();
    // isHidden looks at the button's own flag, while isVisible would also be false when its page
    // is not shown. The rise therefore plays only when the button goes from hidden to shown, not
    // at each call.
    if (jump && jumpButton_->isHidden()) {
        const QPoint rest(listPage_->width() - 14 - jumpButton_->width(),
                          listPage_->height() - 12 - jumpButton_->height());
        jumpButton_->show();
        jumpButton_->raise();
        auto *rise = new QPropertyAnimation(jumpButton_, "pos", jumpButton_);
        rise->setDuration(180);
        rise->setEasingCurve(QEasingCurve::OutQuad);
        rise->setStartValue(rest + QPoint(0, 12));
        rise->setEndValue(rest);
        rise->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (!jump) {
        jumpButton_->hide();
    }
    // Sent at every call, even if the same page stays, so listeners must cope with repeats.
    emit stateChanged();
}

} // namespace zuno

#include "moc_chat_view.cpp"
