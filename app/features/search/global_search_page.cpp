/*
 * Searches the messages of many channels at once and shows the hits as one list, newest first.
 * Typed text passes through the debounce and submitted text goes straight on; both reach
 * _search(), which fills a Run with the channels to ask and starts a few _worker() coroutines that
 * share it. The last worker to stop calls _finish(), which merges and sorts the hits, and _show()
 * picks the spinner, a text or the list from the page's state. generation_ retires old searches: a
 * Run counts while it has the current number and its query is still in the field. The result view
 * paints its rows itself and reports a click by index, which openResult() turns into a chat page.
 */
#include "features/search/global_search_page.h"

#include "core/api/http_error.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/models/ulid.h"
#include "core/platform/clock.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/navigator.h"
#include "core/widgets/search_debounce.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "features/chat/chat_page.h"
#include "features/chat/mention_text.h"
#include "features/search/search_state_pages.h"
#include "core/base/cell.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/unread_controller.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

// At most `lines` lines of `text` in `rect`, the last one cut with "…".
void drawElidedLines(QPainter &p, QString text, const QRect &rect, int lines)
{
    // A message of several short lines is painted as running text. One character replaces one, so
    // positions stay the same.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QFontMetrics fm(p.font());
    // The line positions found by this layout are used as indexes into text, so emojiLayoutText()
    // has to keep the length.
    QTextLayout layout(emojiLayoutText(text), p.font());
    layout.setFormats(emojiFormats(text));
    layout.beginLayout();
    int y = rect.top();
    for (int n = 0; n < lines; ++n) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(rect.width());
        const bool last = n == lines - 1;
        // The last line gets all the remaining text, so there is something to cut; earlier lines
        // take exactly what the layout placed in them.
        const QString shown = last ? elidedLastLine(text.mid(line.textStart()), p.font(), rect.width())
                                   : text.mid(line.textStart(), line.textLength());
        drawPlainText(p, QRect(rect.left(), y, rect.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += fm.height();
    }
    layout.endLayout();
}

} // namespace

// ---- the hit list ----------------------------------------------------------------------

GlobalSearchResultsView::GlobalSearchResultsView(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("globalSearchResults"));
    theme_.bind(this, [this] { update(); });
}

void GlobalSearchResultsView::setResults(QList<StoatMessage> results)
{
    results_ = std::move(results);
    // The view is as tall as all its rows together and the scroll area moves it; with no results
    // its height is 0.
    setFixedHeight(int(results_.size()) * kRowHeight);
    updateGeometry();
    update();
}

QSize GlobalSearchResultsView::sizeHint() const
{
    return {320, int(results_.size()) * kRowHeight};
}

QRect GlobalSearchResultsView::rowRect(int index) const
{
    // A null rectangle marks an index outside the list, which rowLayout() tests for.
    if (index < 0 || index >= results_.size())
        return {};
    return QRect(0, index * kRowHeight, width(), kRowHeight);
}

int GlobalSearchResultsView::rowAt(QPoint pos) const
{
    // Integer division rounds toward zero, so a point just above the view would otherwise count as
    // row 0.
    if (pos.y() < 0)
        return -1;
    const int i = pos.y() / kRowHeight;
    return i < results_.size() ? i : -1;
}

// Looks the names up on each call instead of storing them with the results, so a repaint after a
// provider change shows the new ones. An index outside the list gives empty texts.
GlobalSearchResultsView::RowText GlobalSearchResultsView::rowText(int index) const
{
    RowText t;
    if (index < 0 || index >= results_.size())
        return t;
    const StoatMessage &m = results_.at(index);
    const StoatChannel *ch = container_.get(channelsProvider).peek().find(m.channel());
    std::optional<QString> serverId;
    // A channel missing from the snapshot leaves space and channel empty, and the row then
    // reserves no room for them; author, date and body are still filled.
    if (ch) {
        serverId = ch->server();
        t.channel = ch->name();
        t.voiceChannel = ch->isVoice() || ch->channelType() == QStringLiteral("VoiceChannel");
        if (serverId)
            for (const StoatServer &s : container_.get(serversProvider).peek())
                if (s.id() == *serverId) {
                    t.space = s.name();
                    break;
                }
    }
    const UserMap &users = container_.get(allUsersProvider).peek();
    t.author = memberDisplayName(container_.get(membersProvider).peek(), users, serverId, m.author());
    // A ULID starts with its creation time in milliseconds, so the date needs no field of its own.
    // An id that cannot be read leaves the date empty.
    if (auto at = ulidToDate(m.id()))
        t.date = at->toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
    // The body is not left blank for a message without text: a placeholder tells whether it has
    // attachments.
    if (!m.content().isEmpty())
        t.body = mentionsAsNames(m.content(), users);
    else
        t.body = m.attachments().isEmpty() ? QStringLiteral("[消息]") : QStringLiteral("[附件]");
    return t;
}

GlobalSearchResultsView::RowLayout GlobalSearchResultsView::rowLayout(int index) const
{
    RowLayout l;
    const QRect r = rowRect(index);
    if (r.isNull())
        return l;
    const RowText t = rowText(index);
    const QFontMetricsF name(theme_.font(13, 600));
    const QFontMetricsF small(theme_.font(11));
    // Whole pixels, with a pixel of slack: a text given exactly its rounded
    // advance may still be cut.
    const auto widthOf = [](const QFontMetricsF &fm, const QString &text) {
        return text.isEmpty() ? 0 : int(std::ceil(fm.horizontalAdvance(text))) + 1;
    };
    // The avatar takes 16 to 48 px, followed by a gap of 16.
    const int left = 64;
    const int end = r.left() + r.width() - 16;
    const int top = r.top() + 8;
    const int h = int(std::ceil(name.height()));
    l.avatar = QRect(16, r.top() + 10, 32, 32);
    // Two text lines high, matching the two lines paintEvent() asks drawElidedLines() for.
    l.body = QRect(left, top + h + 4, end - left, 2 * QFontMetrics(theme_.font(13)).height());

    // One line, left to right: the author, the space, the channel (after its
    // icon) and the date 8 px after them. When the line is too long the
    // channel's name gives way first, then the space's, then the author's; the
    // date stays whole.
    const int dateW = widthOf(small, t.date);
    const int spaceW = widthOf(small, t.space);
    const int channelW = widthOf(small, t.channel);
    // What cannot shrink: gaps, icon and date. An empty part brings no gap, and the three names
    // share what is left.
    const int fixed = (t.space.isEmpty() ? 0 : kGap) + (t.channel.isEmpty() ? 0 : kGap + kIconPx + kIconGap) +
                      (t.date.isEmpty() ? 0 : kDateGap + dateW);
    // When the fixed parts alone fill the line, this is 0 and all three names get no width; the
    // painting skips such boxes.
    const int room = std::max(0, end - left - fixed);
    const int authorW = std::min(widthOf(name, t.author), room);
    // With a room of 200 and widths of 80, 70 and 90 for author, space and channel, rest is 120:
    // the channel is cut to 120 - 70 = 50 and the space keeps its 70. If the space were 150 wide,
    // the channel would get 0 and the space 120.
    const int rest = room - authorW;
    const int channelShown = std::min(channelW, std::max(0, rest - spaceW));
    const int spaceShown = std::min(spaceW, std::max(0, rest - channelShown));
    int x = left;
    // The steps of x from here on must match the sum in fixed, or the date would run past the
    // right edge.
    l.author = QRect(x, top, authorW, h);
    x += authorW;
    if (!t.space.isEmpty()) {
        x += kGap;
        l.space = QRect(x, top, spaceShown, h);
        x += spaceShown;
    }
    if (!t.channel.isEmpty()) {
        x += kGap;
        l.channelIcon = QRect(x, top + (h - kIconPx) / 2, kIconPx, kIconPx);
        x += kIconPx + kIconGap;
        l.channel = QRect(x, top, channelShown, h);
        x += channelShown;
    }
    if (!t.date.isEmpty()) {
        x += kDateGap;
        l.date = QRect(x, top, dateW, h);
    }
    return l;
}

void GlobalSearchResultsView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    const UserMap &users = container_.get(allUsersProvider).peek();
    const QRect clip = event->rect();
    // Just the rows touched by the exposed area are painted, which keeps long lists cheap to
    // scroll. QRect::bottom() is the last pixel inside, so an area that ends on a row's edge does
    // not pull in the next row. With no results last is -1 and the loop does not run.
    const int first = std::max(0, clip.top() / kRowHeight);
    const int last = std::min(int(results_.size()) - 1, clip.bottom() / kRowHeight);
    const QFont nameFont = theme_.font(13, 600);
    const QFont smallFont = theme_.font(11);
    const QFont bodyFont = theme_.font(13);
    // Elided into its box; nothing when the box has no room.
    const auto draw = [&p](const QRect &box, const QString &text) {
        if (box.width() > 0)
            drawPlainText(p, box, Qt::AlignLeft | Qt::AlignVCenter,
                          elidedPlainText(text, p.font(), box.width()));
    };
    for (int i = first; i <= last; ++i) {
        const StoatMessage &m = results_.at(i);
        const RowText t = rowText(i);
        const RowLayout l = rowLayout(i);
        const StoatUser *u = users.find(m.author());
        QPainterPath circle;
        circle.addEllipse(QRectF(l.avatar));
        p.fillPath(circle, avatarColor(m.author()));
        p.setPen(Qt::white);
        p.setFont(theme_.font(13));
        // For an author missing from the user map, the initial is taken from the id.
        drawPlainText(p, l.avatar, Qt::AlignCenter, avatarInitial(u ? u->username() : m.author()));

        // draw() measures with the painter's current font, so the font has to be set before the
        // boxes that use it.
        p.setFont(nameFont);
        p.setPen(c.onSurface);
        draw(l.author, t.author);
        p.setFont(smallFont);
        p.setPen(c.onSurfaceVariant);
        draw(l.space, t.space);
        if (!l.channelIcon.isNull())
            paintIcon(p, t.voiceChannel ? Icon::Speaker : Icon::Hash, l.channelIcon, c.onSurfaceVariant);
        draw(l.channel, t.channel);
        draw(l.date, t.date);
        p.setFont(bodyFont);
        p.setPen(c.onSurface);
        drawElidedLines(p, t.body, l.body, 2);
    }
}

void GlobalSearchResultsView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The row under the pointer at release counts; outside the rows the index is -1 and no signal
    // goes out.
    const int i = rowAt(event->position().toPoint());
    if (i >= 0)
        emit tapped(i);
}

// ---- the page -----------------------------------------------------------------------

// One search: its channels, the next one to start, the lists gathered so far.
struct GlobalSearchPage::Run {
    // The value of generation_ when the search began; _current() compares the two.
    quint64 generation = 0;
    QString query;
    QStringList channels;
    // Index of the first channel that no worker has taken yet.
    int next = 0;
    // Workers that have not stopped; the one that brings this to zero finishes the search.
    int running = 0;
    // Set by one worker, it keeps the others from starting further requests.
    bool failed = false;
    QList<QList<StoatMessage>> found; // per channel, in channel order
};

GlobalSearchPage::GlobalSearchPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      subs_(std::make_unique<SubscriptionBag>())
{
    setObjectName(QStringLiteral("GlobalSearchPage"));
    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    list_ = new GlobalSearchResultsView(container);
    scroll_->setWidget(list_);
    connect(list_, &GlobalSearchResultsView::tapped, this, &GlobalSearchPage::openResult);
    SearchPageOptions opts;
    opts.hint = QStringLiteral("搜索所有频道的消息");
    opts.barName = QStringLiteral("globalSearchBar");
    opts.onChanged = [this](const QString &text) { _onChanged(text); };
    opts.onSubmitted = [this](const QString &text) { submit(text); };
    const SearchPageFrame frame = makeSearchPageFrame(this, container, theme_, std::move(opts), scroll_);
    controller_ = frame.controller;
    bar_ = frame.bar;
    body_ = frame.body;
    spinnerPage_ = frame.pages.spinnerPage;
    textLabel_ = frame.pages.textLabel;
    textLabel_->setWordWrap(true);

    // Typed text reaches _search() through this callback after the delay; submit() calls it
    // directly.
    debounce_ = std::make_unique<SearchDebounce>(container.clock(), this, std::chrono::milliseconds(kDebounceMs),
                                                 [this](const QString &query) { _search(query); });
    // Names, spaces and channels of the rows follow the snapshot.
    const auto repaint = [this] { list_->update(); };
    *subs_ += container.get(channelsProvider).watch([repaint](const ChannelMap &) { repaint(); });
    *subs_ += container.get(allUsersProvider).watch([repaint](const UserMap &) { repaint(); });
    *subs_ += container.get(membersProvider).watch([repaint](const MemberMap &) { repaint(); });
    *subs_ += container.get(serversProvider).watch([repaint](const QList<StoatServer> &) { repaint(); });
    // _show() runs again here because the colour of the text line is set there and depends on the
    // theme.
    theme_.bind(this, [this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme_.colors().background);
        setPalette(pal);
        _show();
    });
    _show();
}

GlobalSearchPage::~GlobalSearchPage()
{
    // The debounce callback captures this, so it must not fire into a page being destroyed.
    // Raising the generation retires a running search, and workers that resume later find their
    // page pointer null.
    debounce_->stop();
    ++generation_;
}

void GlobalSearchPage::_onChanged(const QString &text)
{
    // A non-empty query shows the spinner at once, before the delay has passed and any request has
    // started.
    if (!debounce_->changed(text).isEmpty()) {
        loading_ = true;
    } else {
        // With nothing to search for, the page returns to its hint. The new number keeps a search
        // still running from putting its hits back.
        ++generation_;
        results_.clear();
        searched_ = false;
        loading_ = false;
        error_.reset();
    }
    _show();
}

void GlobalSearchPage::submit(const QString &text)
{
    // A blank query changes nothing on the page.
    const QString query = debounce_->submitted(text);
    if (query.isEmpty())
        return;
    loading_ = true;
    _show();
    _search(query);
}

bool GlobalSearchPage::_current(const Run &run) const
{
    // Both tests are needed. A keystroke changes the text before the debounce starts a search with
    // a new number, so a run for "cat" is outdated as soon as the field reads "cats"; a repeated
    // search for the same text is told apart by the number.
    return run.generation == generation_ && controller_->text().trimmed() == run.query;
}

void GlobalSearchPage::_search(QString query)
{
    auto run = std::make_shared<Run>();
    // From this point an earlier run is no longer current: its workers stop after their present
    // request and its hits are dropped.
    run->generation = ++generation_;
    run->query = query;
    for (const auto &[id, ch] : container_.get(channelsProvider).get()) {
        if (ch.channelType() == QStringLiteral("VoiceChannel") || ch.isVoice())
            continue;
        // A space channel closed to the user would fail the whole search.
        if (ch.server()) {
            const ChannelPermissionSet perms = container_.get(channelPermissionsProvider)(id).get();
            // Only known permissions leave a channel out. One with unknown permissions is asked,
            // and if the service refuses with 403, the worker goes on without it.
            if (perms.known() && (!perms.canViewChannel() || !perms.allows(Permission::ReadMessageHistory)))
                continue;
        }
        run->channels << id;
    }
    // One slot per channel, made before the workers start, so the merged order does not depend on
    // which answer arrives first.
    run->found.resize(run->channels.size());
    // Without channels no worker would run to call _finish(), and the spinner would stay.
    if (run->channels.isEmpty()) {
        _finish(run);
        return;
    }
    const int workers = std::min<int>(kParallel, int(run->channels.size()));
    // Set to the full number before the first worker starts. A coroutine runs at once up to its
    // first suspension, and one that ended there would otherwise bring the count to zero while
    // others had yet to begin.
    run->running = workers;
    for (int i = 0; i < workers; ++i)
        detach(_worker(run), QStringLiteral("[global search]"));
}

QCoro::Task<> GlobalSearchPage::_worker(std::shared_ptr<Run> run)
{
    // Guards the loop condition and the end of the coroutine, since the page can be destroyed
    // during a request; the shared run stays valid without it.
    QPointer<GlobalSearchPage> self(this);
    auto client = container_.get(stoatClientProvider).peek();
    // Each worker takes the next channel until none is left; a superseded query
    // or a closed page starts no more.
    while (self && !run->failed && run->next < run->channels.size() && _current(*run)) {
        // Taken and advanced with no suspension in between, so two workers do not get the same
        // channel.
        const int index = run->next++;
        try {
            // kLimit applies to each channel, so the merged list can be longer.
            run->found[index] = co_await client->searchMessages(run->channels.at(index), run->query, kLimit);
        } catch (const HttpError &e) {
            qDebug().noquote() << "[global search] channel failed:" << e.what();
            // For 403 and 404 the slot of this channel stays empty and the search continues. Any
            // other status fails the whole run, and _finish() shows the failure text instead of
            // part of the hits.
            if (e.status() != 403 && e.status() != 404)
                run->failed = true;
        } catch (const std::exception &e) {
            qDebug().noquote() << "[global search] channel failed:" << e.what();
            run->failed = true;
        }
    }
    // The count goes down even when the page is gone, and a worker that is not the last stops
    // here, so _finish() is not called twice for a run.
    if (--run->running > 0 || !self)
        co_return;
    _finish(run);
}

void GlobalSearchPage::_finish(const std::shared_ptr<Run> &run)
{
    // A failure, like results, counts only for the query still in the field.
    if (!_current(*run))
        return;
    if (run->failed) {
        loading_ = false;
        searched_ = true;
        error_ = kFailed;
        // Hits of an earlier query go too, so openResult() has no old row to open.
        results_.clear();
        _show();
        return;
    }
    QList<StoatMessage> all;
    for (const auto &list : std::as_const(run->found))
        all += list;
    // An id without a readable time counts as 1970 and sorts to the end.
    const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    // Each id is decoded once here, and the sort then compares plain numbers.
    QList<std::pair<qint64, StoatMessage>> keyed;
    keyed.reserve(all.size());
    for (const StoatMessage &m : std::as_const(all))
        keyed.append({ulidToDate(m.id()).value_or(epoch).toMSecsSinceEpoch(), m});
    // Stable, so hits of the same millisecond keep their channel order. Times 5, 9, 5 become 9, 5,
    // 5 with the first 5 still ahead of the second.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    results_.clear();
    results_.reserve(keyed.size());
    for (auto &k : keyed)
        results_ << std::move(k.second);
    loading_ = false;
    searched_ = true;
    error_.reset();
    _show();
}

QString GlobalSearchPage::shownText() const
{
    // An empty result means that the spinner or the list is on view. The order of the tests is the
    // priority: loading hides an old error, and an error outranks the text for no hits.
    if (loading_)
        return {};
    if (error_)
        return *error_;
    if (searched_)
        return results_.isEmpty() ? kNothingFound : QString();
    return kHint;
}

void GlobalSearchPage::_show()
{
    if (loading_) {
        body_->setCurrentWidget(spinnerPage_);
        return;
    }
    const QString text = shownText();
    if (!text.isEmpty()) {
        textLabel_->setText(text);
        setTextColor(textLabel_, error_ ? theme_.colors().error : theme_.colors().onSurfaceVariant);
        // Page 1 of the stack has to be the one that holds textLabel_.
        body_->setCurrentIndex(1);
        return;
    }
    // The view gets the hits when it is about to be shown, so a tapped row index matches results_.
    list_->setResults(results_);
    body_->setCurrentWidget(scroll_);
}

void GlobalSearchPage::openResult(int index)
{
    if (index < 0 || index >= results_.size())
        return;
    const StoatChannel *ch = container_.get(channelsProvider).get().find(results_.at(index).channel());
    // The channel may have left the snapshot since the search; the tap then does nothing.
    if (!ch)
        return;
    // ch points into the channel map. The copy stays valid whatever the calls below set off, and
    // the chat page is built from it.
    const StoatChannel channel = *ch;
    container_.get(selectedChannelIdProvider).set(channel.id());
    container_.get(unreadProvider).markRead(channel.id());
    // Without a navigator no page opens, but the channel is already selected and marked read.
    if (auto *nav = Navigator::of(this))
        detach(nav->push(new ChatPage(container_, channel)), QStringLiteral("[global search] chat"));
}

} // namespace zuno

#include "moc_global_search_page.cpp"
