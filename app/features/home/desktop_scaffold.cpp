/*
 * Builds the desktop layout once and then drives it from refresh(), which reads the ready, server,
 * channel, selection and unread cells and sets the rail, second column, main area and member panel
 * to match. Handlers write a selection cell and rely on its watcher; where tab_ or showMembers_
 * changes, which no cell carries, they call refresh() themselves. Most panels are created on first
 * need and then kept. An application-wide event filter turns key presses into a search or a
 * channel step. Contacts and search run as coroutines that check the layout still exists after
 * they have waited.
 */
#include "features/home/desktop_scaffold.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/window_manager_plugin.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/font_warmup.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/chat/chat_page.h"
#include "features/desktop/desktop_channel_panel.h"
#include "features/desktop/desktop_lists.h"
#include "features/desktop/desktop_member_panel.h"
#include "features/desktop/desktop_rail.h"
#include "features/desktop/desktop_row_list.h"
#include "features/search/global_search_page.h"
#include "features/voice/voice_bar.h"
#include "features/voice/voice_page.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"
#include "state/voice_state.h"

#include <QApplication>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonValue>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zuno {

namespace {

#ifdef Q_OS_MACOS
// Control is the Control key on every platform, which Qt reports as Meta on macOS.
constexpr Qt::KeyboardModifier kControl = Qt::MetaModifier;
#else
constexpr Qt::KeyboardModifier kControl = Qt::ControlModifier;
#endif

// The search pill at the top of the second column.
class PanelSearchBox : public QWidget {
public:
    PanelSearchBox(Theme &theme, std::function<void()> onTap) : theme_(theme), onTap_(std::move(onTap))
    {
        setObjectName(QStringLiteral("panelSearchBox"));
        setFixedHeight(36);
        setCursor(Qt::PointingHandCursor);
        // Colours and font are read from the theme inside paintEvent(), so a theme change needs
        // only a repaint.
        theme_.bind(this, [this] { update(); });
    }
    bool hovered() const { return hovered_; }

protected:
    void enterEvent(QEnterEvent *) override
    {
        hovered_ = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        hovered_ = false;
        update();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The widget that took the press also gets the release, wherever the pointer is by then;
        // sliding off the box before letting go cancels the tap.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_) {
            // The callback may end in this box being destroyed, and onTap_ with it, so a copy on
            // the stack is what runs.
            const auto fn = onTap_;
            fn();
        }
    }
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &c = theme_.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(hovered_ ? c.surfaceContainerHigh : c.fieldFill);
        // Of the fixed height of 36 the insets leave 28, and a radius of half that, 14, makes both
        // ends full half circles.
        const QRectF pill = QRectF(rect()).adjusted(12, 4, -12, -4);
        p.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        const qreal glass = 15;
        const QRectF icon(pill.left() + 12, pill.center().y() - glass / 2, glass, glass);
        p.drawPixmap(icon, iconPixmap(Icon::Search, c.onSurfaceVariant, int(glass), devicePixelRatioF()),
                     QRectF());
        p.setPen(c.onSurfaceVariant);
        p.setFont(theme_.font(13));
        // The text starts 33 pixels into the pill: 12 of padding, 15 of icon and 6 of gap.
        p.drawText(pill.adjusted(12 + glass + 6, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("搜索"));
    }

private:
    Theme &theme_;
    std::function<void()> onTap_;
    bool hovered_ = false;
};

} // namespace

DesktopScaffold::DesktopScaffold(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("DesktopScaffold"));
    // The focus area: the shortcuts work without a click first.
    setFocusPolicy(Qt::StrongFocus);
    Theme &theme = container.get(themeProvider);
    // The default joiner, which setVoiceJoiner() can replace. Its coroutine is detached because
    // onOpenChannel() is a plain function and cannot wait for it.
    joinVoice_ = [this](const StoatChannel &channel) {
        detach(joinVoiceWithRationale(this, container_, channel), QStringLiteral("[voice join]"));
    };

    outer_ = new QStackedLayout(this);
    spinnerPage_ = new QWidget;
    spinnerPage_->setObjectName(QStringLiteral("desktopWaiting"));
    auto *centre = new QVBoxLayout(spinnerPage_);
    centre->addWidget(new ProgressSpinner(32), 0, Qt::AlignCenter);
    outer_->addWidget(spinnerPage_);

    content_ = new QWidget;
    auto *col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *row = row_ = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new DesktopRail(
        container, [this](int tab) { onTab(tab); }, [this](const QString &id) { onSelectServer(id); });
    row->addWidget(rail_);

    second_ = new QWidget;
    second_->setObjectName(QStringLiteral("secondPanel"));
    second_->setFixedWidth(kSecondPanelWidth);
    auto *secondCol = new QVBoxLayout(second_);
    secondCol->setContentsMargins(0, 8, 0, 0);
    secondCol->setSpacing(4);
    // The navigator is looked up at each tap rather than stored during construction; where there
    // is none, the tap does nothing.
    secondCol->addWidget(new PanelSearchBox(theme, [this] {
        if (auto *nav = Navigator::of(this))
            detach(nav->push(new GlobalSearchPage(container_)), QStringLiteral("[search]"));
    }));
    secondStack_ = new QStackedWidget;
    noSpaces_ = plainLabel(kNoSpaces);
    noSpaces_->setObjectName(QStringLiteral("noSpacesText"));
    noSpaces_->setAlignment(Qt::AlignCenter);
    secondStack_->addWidget(noSpaces_);
    dmList_ = new DesktopDmList(container, [this](const StoatChannel &ch) { onOpenChannel(ch); });
    secondStack_->addWidget(dmList_);
    secondCol->addWidget(secondStack_, 1);
    row->addWidget(second_);

    main_ = new QStackedWidget;
    main_->setObjectName(QStringLiteral("mainArea"));
    placeholder_ = new QWidget;
    placeholder_->setObjectName(QStringLiteral("chatPlaceholder"));
    auto *ph = new QVBoxLayout(placeholder_);
    ph->addStretch(1);
    auto *bubbles = new QLabel;
    bubbles->setObjectName(QStringLiteral("placeholderIcon"));
    bubbles->setAlignment(Qt::AlignCenter);
    auto *phText = plainLabel(kPlaceholder);
    phText->setObjectName(QStringLiteral("placeholderText"));
    phText->setFont(theme.font(16, QFont::DemiBold));
    phText->setAlignment(Qt::AlignCenter);
    auto *phHint = plainLabel(kPlaceholderHint);
    phHint->setObjectName(QStringLiteral("placeholderHint"));
    phHint->setFont(theme.font(13));
    phHint->setAlignment(Qt::AlignCenter);
    ph->addWidget(bubbles);
    ph->addWidget(phText);
    ph->addWidget(phHint);
    // One part of the spare height goes above the group and two below, so it sits higher than the
    // middle: 300 spare pixels split into 100 and 200.
    ph->addStretch(2);
    main_->addWidget(placeholder_);
    row->addWidget(main_, 1);
    col->addLayout(row, 1);
    // The icon is a finished pixmap and the labels hold a set colour, so unlike the search pill
    // they must be given new ones when the theme changes.
    theme.bind(this, [&theme, bubbles, phText, phHint, this] {
        const ColorScheme &c = theme.colors();
        bubbles->setPixmap(iconPixmap(Icon::Forum, withAlpha(c.onSurfaceVariant, 0.7), 56));
        setTextColor(phText, c.onSurface);
        setTextColor(phHint, withAlpha(c.onSurfaceVariant, 0.7));
        setTextColor(noSpaces_, c.onSurfaceVariant);
    });

    voiceBar_ = new VoiceBar(container);
    connect(voiceBar_, &VoiceBar::openRequested, this, [this] { VoicePage::open(this, container_); });
    // The bar sits below the whole row, outside both stacks, so changing the tab or the channel
    // leaves it in place.
    col->addWidget(voiceBar_);
    outer_->addWidget(content_);

    // The window manager tells of maximize and unmaximize; no title bar of our own is drawn.
    if (auto wm = container.plugins().find<WindowManagerPlugin>()) {
        connect(wm.get(), &WindowManagerPlugin::maximized, this, [this] { maximized_ = true; });
        connect(wm.get(), &WindowManagerPlugin::unmaximized, this, [this] { maximized_ = false; });
    }

    // refresh() starts and stops this timer without a null check, so it has to exist before the
    // first refresh().
    prepareMembersTimer_ = container.clock().createTimer();
    prepareMembersTimer_->setSingleShot(true);
    connect(prepareMembersTimer_.get(), &ClockTimer::timeout, this, [this] { prepareMembers(); });

    // The subscriptions come after all the widgets are built, since refresh() uses the rail, both
    // stacks and the conversation list without testing them.
    auto now = [this] { refresh(); };
    subs_ += container.get(readyProvider).watchRaw(now);
    subs_ += container.get(serversProvider).watchRaw(now);
    subs_ += container.get(channelsProvider).watchRaw(now);
    subs_ += container.get(selectedChannelIdProvider).watchRaw(now);
    subs_ += container.get(selectedServerIdProvider).watchRaw(now);
    // Unread counts come in bursts: their badge follows once per burst.
    subs_ += container.get(unreadProvider).stateCell().watchRaw([this] { queueRefresh(); });

    // Shortcuts are taken before the focused widget sees them: under X11 a line
    // edit claims Ctrl+K for itself (delete to end of line).
    qApp->installEventFilter(this);
    refresh();
}

DesktopScaffold::~DesktopScaffold()
{
    // Ends the filtering while the object is still whole, before its members and child widgets are
    // torn down.
    qApp->removeEventFilter(this);
}

bool DesktopScaffold::waiting() const
{
    return outer_->currentWidget() == spinnerPage_;
}

ChatPage *DesktopScaffold::chatPage() const
{
    // A chat page is kept behind the placeholder or the profile, so its existence alone is not
    // enough; it must also be the current page.
    return chat_ && main_->currentWidget() == chat_ ? chat_.data() : nullptr;
}

DesktopMemberPanel *DesktopScaffold::memberPanel() const
{
    // isHidden() looks at the panel's own flag only. The answer therefore stays the same while the
    // window is not shown or the spinner page covers the content.
    return members_ && !members_->isHidden() ? members_ : nullptr;
}

QWidget *DesktopScaffold::secondPanelPage() const
{
    return second_->isHidden() ? nullptr : secondStack_->currentWidget();
}

void DesktopScaffold::queueRefresh()
{
    // Ten unread changes before control returns to the event loop set the flag once and cost one
    // refresh().
    if (refreshQueued_)
        return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that an unread change arriving during it queues another
        // pass and is not lost.
        refreshQueued_ = false;
        refresh();
    });
}

void DesktopScaffold::refresh()
{
    // Without a snapshot nothing below is touched: the panels keep their last contents behind the
    // spinner, and a running member timer keeps running, which is why prepareMembers() tests for
    // the snapshot again.
    if (!container_.get(readyProvider).peek()) {
        outer_->setCurrentWidget(spinnerPage_);
        return;
    }
    outer_->setCurrentWidget(content_);

    // Copies (implicitly shared): placing a page may replace what the cells hold.
    const QList<StoatServer> servers = container_.get(serversProvider).get();
    const ChannelMap channels = container_.get(channelsProvider).get();
    const auto unread = container_.get(unreadProvider).stateCell().peek();
    const auto selectedServerId = container_.get(selectedServerIdProvider).peek();
    const auto selectedChannelId = container_.get(selectedChannelIdProvider).peek();

    // Points into the local copy of the list, so it stays valid for this whole call even if a cell
    // is replaced meanwhile. The choice follows the selected id, then the first space, then none.
    const StoatServer *space = nullptr;
    if (selectedServerId)
        for (const StoatServer &s : servers)
            if (s.id() == *selectedServerId) {
                space = &s;
                break;
            }
    if (!space && !servers.isEmpty())
        space = &servers.first();
    const StoatChannel *channel = selectedChannelId ? channels.find(*selectedChannelId) : nullptr;

    if (servers != spaceIdsFrom_) {
        spaceChannelIds_.clear();
        for (const StoatServer &s : servers)
            for (const QString &id : s.channels())
                spaceChannelIds_.insert(id);
    }
    // Kept even when equal: the cell may hand over an equal list of its own,
    // and comparing the same list again is a pointer test, not a walk.
    spaceIdsFrom_ = servers;
    // Whatever belongs to no space counts as a conversation. With unread counts of 2 for a space's
    // channel and 3 for a direct one, dmUnread becomes 3.
    int dmUnread = 0;
    for (auto it = unread.cbegin(); it != unread.cend(); ++it)
        if (!spaceChannelIds_.contains(it.key()))
            dmUnread += it.value();

    rail_->setInput({servers, space ? std::optional<QString>(space->id()) : std::nullopt, tab_, dmUnread});

    // The profile has no list to go with it, so the main area gets the second column's width on
    // that tab.
    second_->setVisible(tab_ != Me);
    if (tab_ == Spaces) {
        if (space) {
            // The panel needs a space to be constructed, so it cannot be made with the rest of the
            // layout and waits for the first one.
            if (!channelPanel_) {
                channelPanel_ = new DesktopChannelPanel(container_, *space,
                                                        [this](const StoatChannel &ch) { onOpenChannel(ch); });
                secondStack_->addWidget(channelPanel_);
            } else {
                channelPanel_->setServer(*space);
            }
            secondStack_->setCurrentWidget(channelPanel_);
        } else {
            secondStack_->setCurrentWidget(noSpaces_);
        }
    } else if (tab_ == Direct) {
        QList<StoatChannel> dms;
        for (const auto &[id, ch] : channels)
            if (ch.channelType() == QLatin1String("DirectMessage") || ch.channelType() == QLatin1String("Group"))
                dms << ch;
        dmList_->setChannels(dms);
        secondStack_->setCurrentWidget(dmList_);
    } else if (tab_ == Friends) {
        if (!contacts_) {
            contacts_ = new DesktopContactsList(container_, [this](const QString &id) {
                detach(_openContact(id), QStringLiteral("[open contact]"));
            });
            secondStack_->addWidget(contacts_);
        }
        secondStack_->setCurrentWidget(contacts_);
    }

    // Apart from the profile, the main area follows the selected channel and not the tab. An open
    // chat stays while the second column moves between spaces, conversations and friends, and
    // comes back after the profile is left.
    if (tab_ == Me) {
        if (!profile_) {
            profile_ = new DesktopProfilePanel(container_);
            main_->addWidget(profile_);
        }
        main_->setCurrentWidget(profile_);
    } else if (channel) {
        // refresh() also runs for every burst of unread counts, so an existing page is handed the
        // channel only when it differs from the one it holds.
        if (!chat_) {
            chat_ = new ChatPage(container_, *channel, true, [this] {
                showMembers_ = !showMembers_;
                refresh();
            });
            // members_ is read when the signal arrives, not captured now, because the member panel
            // may be created long after the chat page.
            connect(chat_, &ChatPage::headerHeightChanged, this, [this](int height) {
                if (members_)
                    members_->setHeaderHeight(height);
            });
            main_->addWidget(chat_);
        } else if (chat_->channel() != *channel) {
            // Another channel, or the open one renamed or described anew.
            chat_->setChannel(*channel);
        }
        main_->setCurrentWidget(chat_);
    } else {
        main_->setCurrentWidget(placeholder_);
    }

    // When this holds, the tab is Spaces and a channel is selected, so the branch above has just
    // made sure of chat_; the header height below is read without a null check on that ground.
    // showMembers_ itself survives a change of tab, and the panel returns with the next channel
    // that has a server.
    const bool membersWanted = tab_ == Spaces && showMembers_ && channel && channel->server();
    if (membersWanted) {
        if (!members_) {
            members_ = new DesktopMemberPanel(container_, channel->server());
            row_->addWidget(members_);
        } else {
            members_->setServerId(channel->server());
        }
        // Both stand on the row's top: the panel's divider continues the chat header's line.
        members_->setHeaderHeight(chat_->headerHeight());
        // The panel may have been hidden explicitly, by the other branch or by prepareMembers(),
        // and would stay so without this call.
        members_->show();
    } else {
        if (members_)
            members_->hide();
        // Opening the panel later builds no row in that frame: the rows are
        // built once the layout has rested on a space's channel.
        if (tab_ == Spaces && channel && channel->server())
            prepareMembersTimer_->start(kPrepareMembersDelay);
        else
            prepareMembersTimer_->stop();
    }
}

void DesktopScaffold::prepareMembers()
{
    // The timer can outlive the state that started it. Opening the panel does not stop it, and
    // neither does losing the snapshot, so each condition is tested again here.
    if (tab_ != Spaces || showMembers_ || !container_.get(readyProvider).peek())
        return;
    const auto &selected = container_.get(selectedChannelIdProvider).peek();
    const StoatChannel *channel = selected ? container_.get(channelsProvider).get().find(*selected) : nullptr;
    const std::optional<QString> space = channel ? channel->server() : std::nullopt;
    if (!space)
        return;
    if (!members_) {
        members_ = new DesktopMemberPanel(container_, space);
        // Hidden before the layout takes it, which would show it otherwise.
        members_->hide();
        row_->addWidget(members_);
    } else {
        members_->setServerId(space);
    }
    // Nothing in this path has created the chat page, unlike in refresh(), hence the test.
    if (chat_)
        members_->setHeaderHeight(chat_->headerHeight());
    // The hidden panel takes no part in the layout and has no useful height of its own. main_
    // fills the same row, so its height tells how much the panel will have to cover.
    members_->prepare(main_->height());
}

void DesktopScaffold::onTab(int tab)
{
    // Accepts 0 to 3, the range of Tab, whose last value is Friends; -1 or 4 leaves everything as
    // it is.
    if (tab < Spaces || tab > Friends)
        return;
    tab_ = tab;
    refresh();
}

void DesktopScaffold::onSelectServer(const QString &serverId)
{
    container_.get(selectedServerIdProvider).set(serverId);
    // Choosing the current space again closes the open chat too.
    container_.get(selectedChannelIdProvider).set(std::nullopt);
    // On the Spaces tab the watchers of the two cells bring the refresh. From another tab they ran
    // while tab_ still had its old value, so a further pass is needed after the switch.
    if (tab_ != Spaces) {
        tab_ = Spaces;
        refresh();
    }
}

void DesktopScaffold::onOpenChannel(const StoatChannel &channel)
{
    // A voice channel is never made the selected channel here, so the open chat stays where it is
    // while a call is joined or its page opened.
    if (channel.isVoice()) {
        const VoiceState &voice = container_.get(voiceProvider).state();
        // A matching channel id is not enough to open the call page: without a room or an Agora
        // connection the tap goes on to the joiner.
        const bool connected = voice.room || voice.agoraConnected;
        if (voice.channelId && *voice.channelId == channel.id() && connected) {
            VoicePage::open(this, container_);
            return;
        }
        if (joinVoice_) {
            // Called through a copy, so that the joiner stays alive even if it is replaced or this
            // layout is destroyed during the call.
            const auto join = joinVoice_;
            join(channel);
        }
        return;
    }
    container_.get(selectedChannelIdProvider).set(channel.id());
    container_.get(unreadProvider).markRead(channel.id());
}

QCoro::Task<> DesktopScaffold::_openContact(QString userId)
{
    // Lets the code after the wait find out whether the layout is gone. userId is taken by value
    // for a similar reason: the coroutine keeps its own copy while the caller's string may vanish.
    QPointer<DesktopScaffold> self(this);
    ProviderContainer &c = container_;
    StoatChannel channel;
    try {
        auto client = c.get(stoatClientProvider).get();
        if (!client)
            co_return;
        channel = co_await client->openDm(userId);
    } catch (const std::exception &e) {
        // A failed request is only logged; tab, selection and snapshot remain as they were.
        qDebug() << "[open contact]" << e.what();
        co_return;
    }
    if (!self)
        co_return;
    auto &readyCell = c.get(readyProvider);
    if (const auto &ready = readyCell.peek()) {
        // A conversation opened just now may be absent from the snapshot. It is then appended in
        // the snapshot's own JSON form; an id already present is left alone, so no duplicate
        // arises.
        const bool known = std::any_of(ready->channels.cbegin(), ready->channels.cend(), [&](const QJsonObject &o) {
            return o.value(QStringLiteral("_id")).toString() == channel.id();
        });
        if (!known) {
            QJsonObject raw{{QStringLiteral("_id"), channel.id()},
                            {QStringLiteral("name"), channel.name()},
                            {QStringLiteral("server"),
                             channel.server() ? QJsonValue(*channel.server()) : QJsonValue(QJsonValue::Null)},
                            {QStringLiteral("channel_type"), channel.channelType()}};
            if (channel.description())
                raw.insert(QStringLiteral("description"), *channel.description());
            // ready refers to the value inside the cell, so the change is made on a copy that then
            // replaces it as a whole.
            ReadyData next = *ready;
            next.channels.append(raw);
            // Watchers of the snapshot may destroy this layout, so self is tested again before any
            // member is touched.
            readyCell.set(std::move(next));
            if (!self)
                co_return;
        }
    }
    // Set before the selection, so that a refresh brought on by the cell already shows the
    // conversations.
    tab_ = Direct;
    c.get(selectedChannelIdProvider).set(channel.id());
    // Goes through c and not container_, since the selection's watchers may have destroyed this
    // layout by now.
    c.get(unreadProvider).markRead(channel.id());
    // Needed when the conversation was already selected: the tab may have changed even though the
    // selected id did not.
    if (self)
        refresh();
}

void DesktopScaffold::_cycleChannel(int direction)
{
    // The step moves through the list of channels the second column shows, which exists on this
    // tab only.
    if (tab_ != Spaces)
        return;
    const QList<StoatServer> &servers = container_.get(serversProvider).get();
    if (servers.isEmpty())
        return;
    const auto &selectedServerId = container_.get(selectedServerIdProvider).peek();
    // Falls back to the first space exactly as refresh() does, so the keys act on the space that
    // is on screen.
    const StoatServer *space = &servers.first();
    if (selectedServerId)
        for (const StoatServer &s : servers)
            if (s.id() == *selectedServerId) {
                space = &s;
                break;
            }
    QStringList text;
    // Voice channels are left out, so stepping past one never joins a call.
    for (const StoatChannel &ch : container_.get(serverChannelsProvider)(space->id()).get())
        if (!ch.isVoice())
            text << ch.id();
    if (text.isEmpty())
        return;
    const auto &selected = container_.get(selectedChannelIdProvider).peek();
    qsizetype at = selected ? text.indexOf(*selected) : -1;
    // With nothing selected, or a channel that is not in this list, the start is chosen so that
    // down lands on the first entry (-1 + 1 = 0) and up on the last (0 - 1, wrapped).
    if (at < 0)
        at = direction > 0 ? -1 : 0;
    const qsizetype n = text.size();
    // In C++ the remainder keeps the sign, so n is added and the remainder taken again. With three
    // channels, up from 0 gives -1, then 2; down from 2 gives 3, then 0. A single channel leads
    // back to itself.
    const QString next = text.at(((at + direction) % n + n) % n);
    container_.get(selectedChannelIdProvider).set(next);
    container_.get(unreadProvider).markRead(next);
}

void DesktopScaffold::openSearchFromKeyboard()
{
    // Key repeat or a second press while the page is open would otherwise stack another search
    // page.
    if (searchOpen_)
        return;
    searchOpen_ = true;
    detach(runSearch(), QStringLiteral("[search]"));
}

QCoro::Task<> DesktopScaffold::runSearch()
{
    QPointer<DesktopScaffold> self(this);
    Navigator *nav = Navigator::of(this);
    if (!nav) {
        // Without this the flag would stay set and the shortcut would be dead for as long as the
        // layout lives.
        searchOpen_ = false;
        co_return;
    }
    // The wait lasts as long as the pushed page, so the flag covers the page's whole life. The
    // layout may be destroyed in that time, hence the test after it.
    co_await nav->push(new GlobalSearchPage(container_));
    if (self)
        searchOpen_ = false;
}

void DesktopScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show takes the focus. Coming back from a hidden or minimized state must not
    // pull it away from, say, a message being typed.
    if (focusTaken_)
        return;
    focusTaken_ = true;
    setFocus(Qt::OtherFocusReason);
    // Opening a panel's fonts costs milliseconds each; done while the first
    // frame waits for the snapshot, a click later does not pay for it.
    warmFontsWhenIdle(this, [this] { return panelFonts(container_.get(themeProvider)); });
}

QList<QFont> DesktopScaffold::panelFonts(const Theme &theme)
{
    QList<QFont> fonts{QApplication::font()};
    // Pairs of pixel size and weight. A pair the panels use but this list lacks still works; it is
    // merely opened at its first painting.
    const std::pair<double, int> sizes[] = {
        {10, QFont::Bold},    {10, QFont::DemiBold}, {11, QFont::Normal}, {11, QFont::DemiBold},
        {12, QFont::Normal},  {12, QFont::Medium},   {12, QFont::DemiBold}, {13, QFont::Normal},
        {13, QFont::Medium},  {13, QFont::DemiBold}, {14, QFont::Normal}, {14, QFont::Medium},
        {14, QFont::DemiBold}, {14, QFont::Bold},    {15, QFont::Normal}, {16, QFont::DemiBold},
        {16, QFont::Bold},    {18, QFont::DemiBold}};
    for (const auto &[px, weight] : sizes)
        fonts << theme.font(px, weight);
    // The rows' initials on their avatars (32, 36 and 44 pixels).
    for (int px : {13, 15, 18}) {
        QFont initial = QApplication::font();
        initial.setPixelSize(px);
        initial.setBold(true);
        fonts << initial;
    }
    return fonts;
}

bool DesktopScaffold::takesShortcuts() const
{
    if (!isVisible())
        return false;
    // Nothing may be pushed over the layout, nor a sheet, menu or dialog be open
    // over it; where the focus is in the window does not matter.
    if (Navigator *nav = Navigator::of(this)) {
        // The layout is free when the top page is the layout itself or a widget that contains it;
        // any other top page covers it.
        QWidget *top = nav->top();
        if (top && top != this && !top->isAncestorOf(this))
            return false;
    }
    const OverlayHost *host = OverlayHost::of(this);
    return !host || !host->coveredByModal(this);
}

bool DesktopScaffold::eventFilter(QObject *watched, QEvent *event)
{
    // The filter sees every event of the application, so the cheap tests come first. Qt hands a
    // key press to the native window object before the widget, and that one is dropped here
    // because it is not a widget.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    // Arrow keys carry the keypad flag on macOS, which would defeat the exact comparisons below.
    // Those are exact on purpose of matching: Ctrl+Shift+K is not Ctrl+K.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    enum class Action { None, Search, Previous, Next } action = Action::None;
    if (key->key() == Qt::Key_K && mods == kControl)
        action = Action::Search;
    else if (key->key() == Qt::Key_Up && mods == (kControl | Qt::AltModifier))
        action = Action::Previous;
    else if (key->key() == Qt::Key_Down && mods == (kControl | Qt::AltModifier))
        action = Action::Next;
    // Once per key press, where the keyboard delivers it: the focused widget,
    // or the window itself when nothing has the focus.
    auto *target = static_cast<QWidget *>(watched);
    QWidget *focus = QApplication::focusWidget();
    // A press that a widget ignores is passed on to its parents, and the filter meets it again at
    // each of them; only the first stop matches the focus widget. Presses in other windows of the
    // application are left alone.
    if (action == Action::None || target->window() != window() || target != (focus ? focus : window()) ||
        !takesShortcuts())
        return false;
    // From here on the press is used up, even if the channel step finds nothing to do, as on the
    // Direct tab.
    key->accept();
    if (action == Action::Search)
        openSearchFromKeyboard();
    else
        _cycleChannel(action == Action::Next ? 1 : -1);
    return true;
}

} // namespace zuno

#include "moc_desktop_scaffold.cpp"
