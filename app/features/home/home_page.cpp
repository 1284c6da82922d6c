#include "features/home/home_page.h"

#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "features/home/community_tab.h"
#include "features/home/desktop_scaffold.h"
#include "features/home/dm_tab.h"
#include "features/home/home_badges.h"
#include "features/home/home_font_warmup.h"
#include "features/home/profile_tab.h"
#include "features/home/text_tab_bar.h"
#include "features/search/global_search_page.h"
#include "features/voice/voice_bar.h"
#include "features/voice/voice_page.h"
#include "state/auth_controller.h"
#include "state/contacts_match.h"
#include "state/friends_store.h"
#include "state/pending_messages_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"
#include "state/unread_controller.h"

#include <QMouseEvent>
#include <QPointer>
#include <QResizeEvent>
#include <QShortcut>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace zuno {

namespace {

// The contacts question must be answered with a button: a tap beside the box
// does not close it.
class ContactsPromptDialog : public ConfirmDialog {
public:
    using ConfirmDialog::ConfirmDialog;

protected:
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

} // namespace

HomePage::HomePage(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("HomePage"));
    stack_ = new QStackedLayout(this);
    spinnerPage_ = new QWidget;
    spinnerPage_->setObjectName(QStringLiteral("homeWaiting"));
    auto *centre = new QVBoxLayout(spinnerPage_);
    spinner_ = new ProgressSpinner(32);
    centre->addWidget(spinner_, 0, Qt::AlignCenter);
    stack_->addWidget(spinnerPage_);

    // Ctrl+K opens the search over every conversation, once at a time.
    auto *searchKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_K), this);
    searchKey->setObjectName(QStringLiteral("globalSearchShortcut"));
    searchKey->setContext(Qt::WindowShortcut);
    connect(searchKey, &QShortcut::activated, this, [this] {
        auto *nav = Navigator::of(this);
        if (!nav || !nav->findChildren<GlobalSearchPage *>().isEmpty())
            return;
        // Not under a sheet, menu or dialog: the search would open behind it.
        if (OverlayHost *host = OverlayHost::of(this); host && host->coveredByModal(this))
            return;
        detach(nav->push(new GlobalSearchPage(container_)), QStringLiteral("[search]"));
    });

    subs_ += container.get(readyProvider).watchRaw([this] { rebuild(); });
    subs_ += container.get(unreadProvider).stateCell().watchRaw([this] { updateBadges(); });
    subs_ += container.get(serversProvider).watchRaw([this] { updateBadges(); });
    subs_ += container.get(friendsProvider).stateCell().watchRaw([this] { updateBadges(); });
    subs_ += container.get(channelsProvider).watchRaw([this] { updateDmChannels(); });
    rebuild();
}

bool HomePage::waiting() const
{
    return stack_->currentWidget() == spinnerPage_;
}

QWidget *HomePage::tabPage(int tab) const
{
    return pages_ && tab >= 0 && tab < pages_->count() ? pages_->widget(tab) : nullptr;
}

void HomePage::setTab(int tab)
{
    if (tab < 0 || tab > 3)
        return;
    tab_ = tab;
    if (pages_)
        pages_->setCurrentIndex(tab);
    if (tabBar_)
        tabBar_->setIndex(tab);
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    rebuild();
}

void HomePage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (firstFrameDone_)
        return;
    firstFrameDone_ = true;
    // After the first frame is painted, not inside the show.
    QTimer::singleShot(0, this, [this] { afterFirstFrame(); });
}

void HomePage::afterFirstFrame()
{
    detach(container_.get(pendingMessagesProvider).flush(), QStringLiteral("[send queue]"));
    detach(_maybeShowContactsPrompt(), QStringLiteral("[contacts prompt]"));
    // Usually while the spinner waits for the snapshot; else just after the
    // first frame. Either way the fonts are open before the tabs need them.
    warmHomeFonts(homeFonts(container_.get(themeProvider)));
}

void HomePage::rebuild()
{
    if (!container_.get(readyProvider).peek()) {
        stack_->setCurrentWidget(spinnerPage_);
        return;
    }
    const bool wide = width() >= kDesktopMinWidth;
    if (wide) {
        if (!desktop_) {
            // Each crossing starts the desktop afresh.
            desktop_ = new DesktopScaffold(container_);
            stack_->addWidget(desktop_);
        }
        stack_->setCurrentWidget(desktop_);
        return;
    }
    if (desktop_) {
        delete desktop_;
        desktop_ = nullptr;
    }
    if (!phone_)
        buildPhone();
    stack_->setCurrentWidget(phone_);
}

void HomePage::buildPhone()
{
    phone_ = new QWidget;
    phone_->setObjectName(QStringLiteral("phoneHome"));
    auto *col = new QVBoxLayout(phone_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    pages_ = new QStackedWidget;
    community_ = new CommunityTab(container_);
    friends_ = new DmTab(container_, DmTab::Mode::Friends);
    dms_ = new DmTab(container_, DmTab::Mode::Direct);
    profile_ = new ProfileTab(container_);
    pages_->addWidget(community_);
    pages_->addWidget(friends_);
    pages_->addWidget(dms_);
    pages_->addWidget(profile_);
    col->addWidget(pages_, 1);
    voiceBar_ = new VoiceBar(container_);
    connect(voiceBar_, &VoiceBar::openRequested, this, [this] { VoicePage::open(this, container_); });
    col->addWidget(voiceBar_);
    tabBar_ = new TextTabBar(container_.get(themeProvider), [this](int tab) { setTab(tab); });
    col->addWidget(tabBar_);
    stack_->addWidget(phone_);
    setTab(tab_);
    updateBadges();
    updateDmChannels();
    container_.clock().singleShot(kPrepareHiddenDelay, profile_, [this] {
        if (profile_ && tab_ != 3)
            profile_->prepare();
    });
}

void HomePage::updateBadges()
{
    if (!tabBar_)
        return;
    const HomeBadges b = homeBadges(container_.get(unreadProvider).stateCell().peek(),
                                    container_.get(serversProvider).get(),
                                    container_.get(friendsProvider).stateCell().peek());
    tabBar_->setBadges(b.tabs());
}

void HomePage::updateDmChannels()
{
    if (!friends_)
        return;
    QList<StoatChannel> dms;
    for (const auto &[id, channel] : container_.get(channelsProvider).get())
        if (channel.channelType() == QLatin1String("DirectMessage") || channel.channelType() == QLatin1String("Group"))
            dms << channel;
    friends_->setDmChannels(dms);
    dms_->setDmChannels(dms);
}

QCoro::Task<> HomePage::_maybeShowContactsPrompt()
{
    AuthController &auth = container_.get(authProvider);
    if (!auth.stateCell().peek().justLoggedInByPhone)
        co_return;
    // Cleared before anything shows: the question comes once per SMS sign-in,
    // whatever the answer.
    auth.clearJustLoggedInByPhone();
    QPointer<HomePage> self(this);
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    ConfirmDialogOptions options;
    options.title = kContactsTitle;
    options.message = kContactsText;
    options.confirmLabel = QStringLiteral("允许");
    options.cancelLabel = QStringLiteral("暂不");
    options.destructive = false;
    auto *dialog = new ContactsPromptDialog(*host, options);
    dialog->setObjectName(QStringLiteral("contactsPrompt"));
    dialog->open();
    const bool allow = co_await dialog->result();
    if (!self || !allow)
        co_return;
    detach(container_.get(contactsFriendsProvider).load(), QStringLiteral("[contacts match]"));
}

} // namespace zuno

#include "moc_home_page.cpp"
