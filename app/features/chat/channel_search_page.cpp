/*
 * Runs the search page over three bodies: a spinner, a centred text and the result list. Typed
 * text passes through `_onChanged` and the debounce, a submitted query through `submit`, and both
 * end in `_search`, which awaits the client. `loading_`, `searched_` and `results_` are the shared
 * state: each path sets them first and then calls `_show`, which picks the body from them alone. A
 * tapped tile hands its message id to the navigator together with the page.
 */
#include "features/chat/channel_search_page.h"

#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/navigator.h"
#include "core/widgets/search_debounce.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/chat/message_tile.h"
#include "features/search/search_state_pages.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace zuno {

ChannelSearchPage::ChannelSearchPage(ProviderContainer &container, StoatChannel channel, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), channel_(std::move(channel))
{
    setObjectName(QStringLiteral("ChannelSearchPage"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    listPage_ = new QWidget;
    listColumn_ = new QVBoxLayout(listPage_);
    listColumn_->setContentsMargins(0, 4, 0, 4);
    listColumn_->setSpacing(0);
    listColumn_->addStretch(1);
    scroll->setWidget(listPage_);
    SearchPageOptions opts;
    opts.hint = QStringLiteral("搜索 #") + channel_.name() + QStringLiteral(" 的消息");
    opts.barName = QStringLiteral("channelSearchBar");
    opts.onChanged = [this](const QString &text) { _onChanged(text); };
    opts.onSubmitted = [this](const QString &text) { submit(text); };
    const SearchPageFrame frame = makeSearchPageFrame(this, container, theme_, std::move(opts), scroll);
    controller_ = frame.controller;
    bar_ = frame.bar;
    body_ = frame.body;
    spinnerPage_ = frame.pages.spinnerPage;
    textLabel_ = frame.pages.textLabel;
    setTextColor(textLabel_, theme_.colors().onSurfaceVariant);

    // The debounce calls back with the query once typing pauses. `_search` is a coroutine that
    // nothing here awaits, so `detach` runs it and labels it.
    debounce_ = std::make_unique<SearchDebounce>(container.clock(), this, std::chrono::milliseconds(kDebounceMs),
                                                 [this](const QString &query) {
                                                     detach(_search(query), QStringLiteral("[channel search]"));
                                                 });
    theme_.bind(this, [this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme_.colors().background);
        setPalette(pal);
    });
    // Both flags are still false here, so the page opens on the hint text.
    _show();
}

ChannelSearchPage::~ChannelSearchPage()
{
    // The debounce's callback holds a plain `this`, so it is stopped before the page's members go.
    debounce_->stop();
}

void ChannelSearchPage::_onChanged(const QString &text)
{
    // A non-empty query means a search is now due, so the spinner shows during the wait and not
    // only during the request. An empty one drops the old results and goes back to the hint.
    if (!debounce_->changed(text).isEmpty()) {
        loading_ = true;
    } else {
        results_.clear();
        searched_ = false;
        loading_ = false;
    }
    _show();
}

void ChannelSearchPage::submit(const QString &text)
{
    // An empty query leaves the page as it is.
    const QString query = debounce_->submitted(text);
    if (query.isEmpty())
        return;
    loading_ = true;
    _show();
    detach(_search(query), QStringLiteral("[channel search]"));
}

QCoro::Task<> ChannelSearchPage::_search(QString query)
{
    // The page can be popped while the request runs, so `self` is tested after the await and
    // before a member is touched.
    QPointer<ChannelSearchPage> self(this);
    auto client = container_.get(stoatClientProvider).peek();
    QList<StoatMessage> found;
    try {
        found = co_await client->searchMessages(channel_.id(), query);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        qDebug().noquote() << "[channel search] failed:" << e.what();
        // Like an answer, a failure counts only for the text still in the field.
        if (controller_->text().trimmed() != query)
            co_return;
        loading_ = false;
        searched_ = true;
        _show();
        co_return;
    }
    // With "ab" on its way and "abc" now in the field, the answer for "ab" is dropped and
    // `loading_` stays true for the later search. The field is trimmed first, so "ab " still
    // accepts the answer for "ab".
    if (!self || controller_->text().trimmed() != query)
        co_return;
    results_ = found;
    loading_ = false;
    searched_ = true;
    _show();
}

QString ChannelSearchPage::shownText() const
{
    if (loading_)
        return {};
    if (searched_)
        return results_.isEmpty() ? kNothingFound : QString();
    return kHintText;
}

// `findChildren` builds a new list, which lets `_show` delete tiles while looping over it. Tiles
// of an earlier search stay in the page until the next list is built.
QList<MessageTile *> ChannelSearchPage::tiles() const
{
    return listPage_->findChildren<MessageTile *>();
}

void ChannelSearchPage::_show()
{
    // `shownText` is empty both while loading and when there are results, so loading has to be
    // settled first.
    if (loading_) {
        body_->setCurrentWidget(spinnerPage_);
        return;
    }
    const QString text = shownText();
    if (!text.isEmpty()) {
        textLabel_->setText(text);
        body_->setCurrentIndex(1);
        return;
    }
    // The result list, in the server's order.
    for (MessageTile *t : tiles())
        delete t;
    const MemberMap &members = container_.get(membersProvider).peek();
    const UserMap &users = container_.get(allUsersProvider).peek();
    int at = 0;
    for (const StoatMessage &m : results_) {
        const QString name = memberDisplayName(members, users, channel_.server(), m.author());
        QString date;
        if (auto t = m.sentAt())
            date = t->toString(QStringLiteral("yyyy-MM-dd"));
        auto *tile = new MessageTile(container_, m, name, date);
        connect(tile, &MessageTile::tapped, this, [this](const QString &id) {
            if (auto *nav = Navigator::of(this))
                nav->popPage(this, id);
        });
        // Tiles go in from index 0, before the constructor's stretch: three tiles take 0 to 2 and
        // push the stretch to 3, which keeps them at the top.
        listColumn_->insertWidget(at++, tile);
    }
    body_->setCurrentIndex(2);
}

} // namespace zuno

#include "moc_channel_search_page.cpp"
