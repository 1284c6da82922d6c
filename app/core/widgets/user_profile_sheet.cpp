/*
 * Shows one user's profile and lets the viewer copy the id, block, unblock or report. The
 * constructor builds a progress view and a content view once. After that, refresh() picks one and
 * fills it from the shared state, while restyle() applies the theme, and both end in paintState()
 * for what depends on the two together. Lookups and block requests run as detached coroutines that
 * may outlive the sheet, so after an await they go through guarded pointers instead of `this`. A
 * user without a record is requested by the loader, and the sheet changes over when a record turns
 * up in the state it watches.
 */
#include "core/widgets/user_profile_sheet.h"

#include "core/async/task_util.h"
#include "core/models/stoat_user.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/presence.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/icon_font.h"
#include "features/safety/report_sheet.h"
#include "state/auth_controller.h"
#include "state/friends_store.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace zuno {

ProfilePresence profilePresence(const StoatUser *user, const ColorScheme &scheme)
{
    // The dot's colour decides the label: no dot (offline, invisible, unknown) is "离线".
    if (!hasPresenceDot(user))
        return {QStringLiteral("离线"), scheme.outline};
    // Reading through `user` relies on the dot check above having turned a null user away.
    const std::optional<QString> &presence = user->presence();
    if (presence == QStringLiteral("Idle"))
        return {QStringLiteral("离开"), QColor::fromRgba(kPresenceIdle)};
    if (presence == QStringLiteral("Busy"))
        return {QStringLiteral("勿扰"), QColor::fromRgba(kPresenceBusy)};
    // Whatever else has a dot ends here, including a user whose presence is unset: an empty
    // optional equals neither text above.
    return {QStringLiteral("在线"), QColor::fromRgba(kPresenceOnline)};
}

// ---- fetching users nobody holds ----------------------------------------------------

UserProfileLoader::UserProfileLoader(ProviderContainer &container) : container_(container) {}

// Starts a request unless one for the same id is still running. Two sheets opened quickly for one
// user thus cost one request, while different users load side by side.
void UserProfileLoader::fetch(const QString &userId)
{
    if (running_.contains(userId))
        return;
    // Must come before the task starts: a QCoro task runs at once up to its first suspension, so
    // one that ends early would otherwise remove the id before it was added, and the user could
    // never be fetched again.
    running_.insert(userId);
    detach(_fetch(userId), QStringLiteral("[profile]"));
}

// Takes the id by value because the coroutine still needs it after the caller's string may be
// gone.
QCoro::Task<> UserProfileLoader::_fetch(QString userId)
{
    QPointer<UserProfileLoader> self(this);
    try {
        // The shared pointer keeps the client alive across the await, even if the provider
        // switches to another one meanwhile.
        std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
        if (client) {
            const StoatUser user = co_await client->fetchUser(userId);
            if (self) {
                Cell<UserMap> &cache = self->container_.get(userCacheProvider);
                // The map is read only now, after the await, so that users cached by others during
                // the request are kept.
                cache.set(cache.peek().inserted(user.id(), user));
            }
        }
    } catch (const std::exception &) {
        // The sheet keeps its progress indicator; nothing else to tell.
    }
    // Reached after success, after an error and without a client alike, so a later fetch() for
    // this user can try again.
    if (self)
        self->running_.remove(userId);
}

// ---- the sheet -------------------------------------------------------------------------

namespace {

// The filled circle beside the presence text. The sheet's header holds it as a plain QWidget, so
// paintState() casts it back; presenceDot_ must therefore stay a Dot.
class Dot : public QWidget {
public:
    explicit Dot(QWidget *parent) : QWidget(parent) { setFixedSize(8, 8); }
    void setColor(const QColor &c)
    {
        color_ = c;
        setProperty("color", c);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()));
    }

private:
    QColor color_;
};

QLabel *centredLabel(const QString &name, QWidget *parent)
{
    auto *l = plainLabel({}, parent);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

} // namespace

// Creates every child widget first and only then subscribes, binds the theme and fills in data,
// because refresh() and restyle() use the child pointers without checking them.
UserProfileSheet::UserProfileSheet(ProviderContainer &container, QString userId, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), userId_(std::move(userId))
{
    setObjectName(QStringLiteral("userProfileSheet"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 12, 24, 24);
    outer->setSpacing(0);

    loading_ = new QWidget(this);
    loading_->setObjectName(QStringLiteral("profileLoading"));
    auto *loadingLayout = new QVBoxLayout(loading_);
    spinner_ = new ProgressSpinner(28, loading_);
    loadingLayout->addWidget(spinner_, 0, Qt::AlignCenter);
    outer->addWidget(loading_, 1);

    content_ = new QWidget(this);
    content_->setObjectName(QStringLiteral("profileContent"));
    auto *col = new QVBoxLayout(content_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->setAlignment(Qt::AlignTop);

    // Name and picture are still unknown here; refresh() supplies them through setUser() once
    // there is a record.
    avatar_ = new UserAvatar(container_, userId_, QString(), std::nullopt, 36, content_);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    col->addWidget(avatar_, 0, Qt::AlignHCenter);
    col->addSpacing(12);

    name_ = centredLabel(QStringLiteral("profileName"), content_);
    name_->setWordWrap(true);
    col->addWidget(name_);

    discriminator_ = centredLabel(QStringLiteral("profileDiscriminator"), content_);
    col->addSpacing(2);
    col->addWidget(discriminator_);
    col->addSpacing(8);

    auto *presenceRow = new QHBoxLayout;
    presenceRow->setSpacing(6);
    presenceRow->addStretch(1);
    presenceDot_ = new Dot(content_);
    presenceDot_->setObjectName(QStringLiteral("profilePresenceDot"));
    presence_ = centredLabel(QStringLiteral("profilePresence"), content_);
    presenceRow->addWidget(presenceDot_, 0, Qt::AlignVCenter);
    presenceRow->addWidget(presence_, 0, Qt::AlignVCenter);
    presenceRow->addStretch(1);
    col->addLayout(presenceRow);

    status_ = centredLabel(QStringLiteral("profileStatus"), content_);
    status_->setWordWrap(true);
    col->addSpacing(8);
    col->addWidget(status_);
    col->addSpacing(16);

    // The rounded box around the id; the whole box takes the tap.
    auto *box = new RoundedBox(theme_, 10, &ColorScheme::surfaceContainerHigh);
    // Mouse events pass through the box and its labels to the pressable around it; otherwise the
    // children could take the tap.
    box->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 10, 12, 10);
    boxRow->setSpacing(8);
    linkIcon_ = new QLabel(box);
    linkIcon_->setObjectName(QStringLiteral("profileLinkIcon"));
    idText_ = new ElidedText(1, box);
    idText_->setObjectName(QStringLiteral("profileIdText"));
    idText_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    copyIcon_ = new QLabel(box);
    boxRow->addWidget(linkIcon_);
    boxRow->addWidget(idText_, 1);
    boxRow->addWidget(copyIcon_);
    idBox_ = new IosPressable(box, [this] { copyId(); }, 10, content_);
    idBox_->setObjectName(QStringLiteral("profileIdBox"));
    idBox_->setCursor(Qt::PointingHandCursor);
    col->addWidget(idBox_);
    col->addSpacing(20);

    block_ = new QPushButton(content_);
    block_->setObjectName(QStringLiteral("profileBlock"));
    // Inside a QDialog a push button is otherwise auto-default and could be triggered by Enter,
    // which would start a block by accident.
    block_->setAutoDefault(false);
    block_->setCursor(Qt::PointingHandCursor);
    block_->setMinimumHeight(44);
    connect(block_, &QPushButton::clicked, this, &UserProfileSheet::toggleBlock);
    col->addWidget(block_);
    col->addSpacing(6);

    report_ = new QPushButton(QStringLiteral("举报该用户"), content_);
    report_->setObjectName(QStringLiteral("profileReport"));
    report_->setAutoDefault(false);
    report_->setFlat(true);
    report_->setCursor(Qt::PointingHandCursor);
    connect(report_, &QPushButton::clicked, this, &UserProfileSheet::report);
    col->addWidget(report_, 0, Qt::AlignHCenter);
    col->addStretch(1);
    outer->addWidget(content_, 1);

    // Rebuilt whenever the user, the relationship or the session changes.
    subs_ += container_.get(allUsersProvider).watch([this](const UserMap &) { refresh(); });
    subs_ += container_.get(friendsProvider).stateCell().watch([this](const FriendsMap &) { refresh(); });
    // The session decides isSelf(), and with it whether the block and report buttons show.
    subs_ += container_.get(authProvider).stateCell().watch([this](const AuthState &) { refresh(); });

    theme_.bind(this, [this] { restyle(); });
    refresh();
    // Comes last since the task starts running at once and may call refresh(), which needs the
    // finished widgets.
    detach(_fetchWallet(userId_), QStringLiteral("[profile]"));
}

// The subscriptions are members, so they go before QWidget's destructor deletes the children; no
// watcher can then reach a deleted label.
UserProfileSheet::~UserProfileSheet() = default;

QString UserProfileSheet::shownIdText() const
{
    if (wallet_)
        return *wallet_;
    const StoatUser *user = container_.get(allUsersProvider).peek().find(userId_);
    return user ? user->id() : userId_;
}

// Asks the live map instead of keeping a flag, so the answer turns true again if the record
// disappears, in step with what refresh() shows.
bool UserProfileSheet::isLoading() const
{
    return !container_.get(allUsersProvider).peek().contains(userId_);
}

bool UserProfileSheet::isSelf() const
{
    return selfIdOf(container_.get(authProvider).state()) == userId_;
}

// Either of the two texts counts as blocked and makes the button offer unblocking; any other
// value, or an empty one, means not blocked.
bool UserProfileSheet::isBlocked() const
{
    const QString rel = container_.get(friendsProvider).state().value(userId_);
    return rel == QLatin1String("Blocked") || rel == QLatin1String("BlockedOther");
}

void UserProfileSheet::refresh()
{
    const StoatUser *user = container_.get(allUsersProvider).peek().find(userId_);
    loading_->setVisible(!user);
    content_->setVisible(user != nullptr);
    // The labels keep their old texts, which nobody sees while the content is hidden.
    if (!user)
        return;
    avatar_->setUser(user->id(), user->username(), user->avatarId());
    name_->setText(user->username());
    const std::optional<QString> &disc = user->discriminator();
    discriminator_->setVisible(disc && !disc->isEmpty());
    // A discriminator "0042" reads "#0042". An empty one would leave a bare "#", which the line
    // above keeps hidden.
    discriminator_->setText(disc ? QStringLiteral("#") + *disc : QString());
    const std::optional<QString> &statusText = user->statusText();
    status_->setVisible(statusText && !statusText->isEmpty());
    status_->setText(statusText.value_or(QString()));
    idText_->setText(shownIdText());
    linkIcon_->setVisible(wallet_.has_value());

    const bool self = isSelf();
    block_->setVisible(!self);
    report_->setVisible(!self);
    const bool blocked = isBlocked();
    block_->setText(blocked ? QStringLiteral("解除屏蔽") : QStringLiteral("屏蔽该用户"));
    // Kept on the button so that paintState() can choose the icon again on a theme change. It has
    // to be set before the call below, or the icon would lag one change behind.
    block_->setProperty("blocked", blocked);
    paintState();
}

void UserProfileSheet::paintState()
{
    // The parts whose look follows the user and the relationship, not only the theme.
    const ColorScheme &c = theme_.colors();
    // Null while the record is missing, since restyle() also comes here during loading; only
    // profilePresence() receives it.
    const StoatUser *user = container_.get(allUsersProvider).peek().find(userId_);
    const ProfilePresence presence = profilePresence(user, c);
    static_cast<Dot *>(presenceDot_)->setColor(presence.color);
    presence_->setText(presence.label);
    const bool blocked = block_->property("blocked").toBool();
    block_->setIcon(makeIcon(blocked ? Icon::OpenLock : Icon::Block, c.error, 18));
}

void UserProfileSheet::restyle()
{
    const ColorScheme &c = theme_.colors();
    spinner_->setColor(c.primary);
    name_->setFont(theme_.font(20, QFont::Bold));
    setTextColor(name_, c.onSurface);
    discriminator_->setFont(theme_.font(14));
    setTextColor(discriminator_, c.onSurfaceVariant);

    presence_->setFont(theme_.font(13));
    setTextColor(presence_, c.onSurfaceVariant);

    status_->setFont(theme_.font(14));
    setTextColor(status_, c.onSurface);

    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // This font does not come from theme_.font(), so the text scale is applied by hand: at 1.5, 13
    // becomes 19.5 and rounds to 20 pixels.
    mono.setPixelSize(int(std::lround(13 * theme_.effectiveTextScale())));
    idText_->setFont(mono);
    idText_->setColor(c.onSurface);
    linkIcon_->setPixmap(iconPixmap(Icon::Link, c.primary, 16));
    copyIcon_->setPixmap(iconPixmap(Icon::Copy, c.onSurfaceVariant, 16));

    block_->setIconSize(QSize(18, 18));
    block_->setFont(theme_.font(15, QFont::DemiBold));
    // The colours are baked into the style text, so it has to be built anew for each theme; %1
    // fills both the text and the border.
    block_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %1;"
                                         " border-radius: 12px; padding: 8px 16px; }"
                                         "QPushButton:hover { background: %2; }")
                              .arg(cssColor(c.error), cssColor(withAlpha(c.error, 0.08))));
    report_->setIcon(makeIcon(Icon::Flag, c.onSurfaceVariant, 16));
    report_->setIconSize(QSize(16, 16));
    report_->setFont(theme_.font(14));
    report_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none;"
                                          " padding: 6px 12px; }"
                                          "QPushButton:hover { background: %2; border-radius: 8px; }")
                               .arg(cssColor(c.onSurfaceVariant), cssColor(withAlpha(c.onSurface, 0.06))));
    // The dot and the block icon use scheme colours too, so a theme change must redraw them.
    paintState();
}

void UserProfileSheet::copyId()
{
    if (isLoading())
        return;
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(shownIdText());
    // Tests the same wallet_ that shownIdText() just used, with no suspension between, so the
    // message names what was copied.
    showSnackBar(this, wallet_ ? QStringLiteral("已复制链上钱包地址") : QStringLiteral("已复制用户 ID"));
}

void UserProfileSheet::toggleBlock()
{
    // A second click while the first one is still being answered does nothing.
    if (busy_ || isLoading() || isSelf())
        return;
    // Set before the task starts, because a task that finishes at once clears it again; the other
    // order would leave the button dead.
    busy_ = true;
    if (isBlocked())
        detach(_unblock(userId_), QStringLiteral("[profile]"));
    else
        detach(_block(userId_), QStringLiteral("[profile]"));
}

// Asks for confirmation, sends the block, then reports the outcome and closes the sheet on
// success. Cancelling or failing leaves the sheet open with busy_ cleared, so the button works
// again.
QCoro::Task<> UserProfileSheet::_block(QString userId)
{
    // Taken before anything is awaited: the outcome is told, and the sheet
    // closed, even when the sheet's content is gone by then.
    QPointer<UserProfileSheet> self(this);
    QPointer<OverlayHost> host = OverlayHost::of(this);
    QPointer<IosSheet> sheet = IosSheet::of(this);
    QPointer<FriendsController> friends = &container_.get(friendsProvider);

    ConfirmDialogOptions options;
    options.title = QStringLiteral("屏蔽该用户？");
    options.message = QStringLiteral("屏蔽后对方的消息将被折叠，且双方无法发送好友请求。");
    options.confirmLabel = QStringLiteral("屏蔽");
    options.cancelLabel = QStringLiteral("取消");
    options.destructive = true;
    const bool confirmed = co_await showConfirmDialog(this, std::move(options));
    // The controller may have gone while the dialog was open, so it is checked again before use.
    if (!confirmed || !friends) {
        if (self)
            self->busy_ = false;
        co_return;
    }
    const std::optional<QString> failure = co_await friends->block(userId);
    if (self)
        self->busy_ = false;
    // An empty optional means success; otherwise it holds the text to show.
    if (failure) {
        if (host)
            showSnackBar(host, *failure);
        co_return;
    }
    // kBlocked is static, so it can be read even when the sheet object no longer exists.
    if (host)
        showSnackBar(host, kBlocked);
    // The viewer may have closed the sheet during the request; it must not be closed a second
    // time.
    if (sheet && !sheet->isClosed())
        sheet->closeWith({});
}

QCoro::Task<> UserProfileSheet::_unblock(QString userId)
{
    QPointer<UserProfileSheet> self(this);
    QPointer<OverlayHost> host = OverlayHost::of(this);
    QPointer<IosSheet> sheet = IosSheet::of(this);
    // A plain reference is enough here: unlike in _block(), nothing is awaited before the
    // controller is called, and it is not used afterwards.
    FriendsController &friends = container_.get(friendsProvider);
    const bool done = co_await friends.unblock(userId);
    if (self)
        self->busy_ = false;
    if (host)
        showSnackBar(host, done ? kUnblocked : kUnblockFailed);
    if (done && sheet && !sheet->isClosed())
        sheet->closeWith({});
}

void UserProfileSheet::report()
{
    // The report needs the user's name, so nothing opens without a record.
    const StoatUser *user = container_.get(allUsersProvider).peek().find(userId_);
    if (!user || isSelf())
        return;
    // Over this sheet, which stays open underneath.
    detach(showReportSheet(this, user->username(), userId_, QStringLiteral("user")), QStringLiteral("[profile]"));
}

QCoro::Task<> UserProfileSheet::_fetchWallet(QString userId)
{
    QPointer<UserProfileSheet> self(this);
    std::optional<QString> address;
    try {
        std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
        if (!client)
            co_return;
        address = co_await client->fetchWalletAddress(userId);
    } catch (const std::exception &) {
        co_return; // the user id stays
    }
    // A blank address such as "  " counts as none, so it can't replace the user id on screen.
    if (!self || !address || address->trimmed().isEmpty())
        co_return;
    // A closed sheet's content can still exist, so `self` alone does not prove it is open. Content
    // that sits in no sheet passes and is updated.
    if (IosSheet *sheet = IosSheet::of(self); sheet && sheet->isClosed())
        co_return;
    // Stored before refresh(), which reads it for the id text and the link icon.
    self->wallet_ = address;
    self->refresh();
}

QCoro::Task<> showUserProfileSheet(QWidget *context, ProviderContainer &container, QString userId)
{
    if (!OverlayHost::of(context)) {
        qWarning() << "[profile] no window to show the sheet in";
        co_return;
    }
    // Not awaited: the sheet opens at once and shows its progress view until the record is there.
    if (!container.get(allUsersProvider).peek().contains(userId))
        container.get(userProfileLoaderProvider).fetch(userId);
    // The sheet keeps a reference to the container, which must therefore outlive it.
    auto *sheet = new UserProfileSheet(container, userId);
    co_await showIosSheet<QVariant>(context, sheet);
}

} // namespace zuno
