/*
 * Builds the settings tab from the current account, config, notification, theme and font scale
 * state, in two scrolling columns. Changes in the watched cells go through queueRebuild(), which
 * folds a burst of them into one rebuild(); the theme binding calls rebuild() directly. While the
 * tab is hidden, rebuild() just marks it stale, and showEvent() or prepare() later runs build(),
 * which drops the old cards and groups and makes new ones. The wallet card stands outside the
 * layouts that are cleared, so it survives. Taps start coroutines that may outlast the tab, so
 * they hold a QPointer to it and test that again after waiting.
 */
#include "features/home/profile_tab.h"

#include "config/instance_config.h"
#include "core/async/task_util.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/elided_text.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "features/auth/realname_page.h"
#include "features/home/cached_label.h"
#include "features/home/choice_sheet.h"
#include "features/home/edit_profile_sheet.h"
#include "features/home/settings_dialog.h"
#include "features/wallet/wallet_entry_card.h"
#include "state/auth_controller.h"
#include "state/font_scale_controller.h"
#include "config/instance_config_provider.h"
#include "state/notification_settings.h"
#include "core/base/provider_container.h"
#include "state/theme_mode_controller.h"

#include <QClipboard>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace zuno {

namespace {

// One row of the presence table. The value is what a user's presence is compared with and what
// setPresence() is given; the label and description are for display. The colour is 0xAARRGGBB,
// which is why readers convert it with QColor::fromRgba().
struct PresenceInfo {
    const char *value;
    QString label;
    QRgb color;
    QString description;
};

// The order matters twice: the first entry is the fallback of presenceInfo(), and the position of
// an entry is the index that _showPresenceSheet() gets back for the chosen row.
const QList<PresenceInfo> &presences()
{
    // Built at the first call and kept until the program ends, so references to its entries stay
    // valid.
    static const QList<PresenceInfo> list = {
        {"Online", QStringLiteral("在线"), 0xFF3BA55D, QStringLiteral("所有人可见你在线")},
        {"Idle", QStringLiteral("离开"), 0xFFFAA81A, QStringLiteral("头像显示离开状态")},
        {"Busy", QStringLiteral("勿扰"), 0xFFED4245, QStringLiteral("头像显示勿扰状态")},
        {"Invisible", QStringLiteral("隐身"), 0xFF747F8D, QStringLiteral("对他人显示为离线")},
    };
    return list;
}

// Looks for an exact, case-sensitive match. No presence, or one not in the table, gives the first
// entry: both nullopt and "idle" come out as Online, while "Idle" finds its own row.
const PresenceInfo &presenceInfo(const std::optional<QString> &presence)
{
    for (const PresenceInfo &p : presences())
        if (presence && *presence == QLatin1String(p.value))
            return p;
    return presences().first();
}

// A card whose whole area is one tap target.
class TapCard : public RoundedBox {
public:
    TapCard(Theme &theme, std::function<void()> onTap) : RoundedBox(theme, 14, &ColorScheme::surfaceContainer), onTap_(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // The position is relative to the card even when the pointer has left it, so pressing,
        // dragging off and letting go cancels the tap. An empty callback is tested for because
        // calling one would throw.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    std::function<void()> onTap_;
};

// One line of plain text, cut with an ellipsis to the width it gets.
class ElidedLabel : public QWidget {
public:
    explicit ElidedLabel(QString text) : text_(std::move(text))
    {
        // The ignored horizontal policy lets the layout give any width whatever the hint says, so
        // a long name is cut instead of widening the card.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QString text() const { return text_; }
    QSize sizeHint() const override { return {plainTextAdvance(text_, font()), fontMetrics().height()}; }
    // One pixel of width is enough for the layout; the height still has to fit a full line.
    QSize minimumSizeHint() const override { return {1, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // The text is cut while painting, from the current width and font, so a resize or a new
        // font leaves no cached text to refresh.
        drawPlainText(p, rect(), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedPlainText(text_, font(), width()));
    }

private:
    QString text_;
};

// The user card: the avatar, its three lines beside it and "修改 ›" at the
// right. In a column too narrow for the lines beside the avatar, the lines go
// under the row of the avatar and "修改 ›".
class UserCard : public TapCard {
public:
    UserCard(Theme &theme, std::function<void()> onTap, QWidget *avatar, QWidget *name, QWidget *status,
             QWidget *id, QWidget *edit)
        : TapCard(theme, std::move(onTap)), theme_(theme), avatar_(avatar), name_(name), status_(status), id_(id),
          edit_(edit)
    {
        // The card becomes the owner of the five parts before they enter a layout, so they live on
        // when arrange() deletes one grid and makes the next.
        for (QWidget *w : {avatar_, name_, status_, id_, edit_})
            w->setParent(this);
        // The first call gets past the early return because there is no layout yet, although
        // narrow_ is already false.
        arrange(false);
    }

    // As narrow as the row of the avatar and "修改 ›".
    QSize minimumSizeHint() const override
    {
        // The width comes from the narrow arrangement even while the wide one is in place;
        // otherwise the card could not shrink far enough to switch. With an avatar 56 wide it is
        // 28 + 56 + 12 = 96 plus the width of the edit part.
        return {2 * kMargin + avatar_->width() + kSpacing + edit_->sizeHint().width(), QWidget::minimumSizeHint().height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        TapCard::resizeEvent(event);
        // The lines beside the avatar want about eight characters of the name's size.
        const int lines =
            widthBesideScrollBar(this) - 2 * kMargin - avatar_->width() - edit_->sizeHint().width() - 2 * kSpacing;
        // With 300 available, an avatar of 56 and an edit part of 50, the lines get 300 - 28 - 56
        // - 50 - 24 = 142. That stays wide at text scale 1, where the limit is 120, and turns
        // narrow at 1.25, where it is 150.
        arrange(lines < int(std::lround(120 * theme_.effectiveTextScale())));
    }

private:
    static constexpr int kMargin = 14;
    static constexpr int kSpacing = 12;

    // Puts the parts into a new grid when the arrangement changes. Each resize calls this, so an
    // unchanged arrangement returns at once and keeps its grid.
    void arrange(bool narrow)
    {
        if (layout() && narrow == narrow_)
            return;
        narrow_ = narrow;
        // A widget takes a new layout only once the old one is gone. Deleting a layout leaves its
        // widgets alone, and they are placed again below.
        delete layout();
        auto *grid = new QGridLayout(this);
        // The card may be narrower than this arrangement: it then takes the other.
        grid->setSizeConstraint(QLayout::SetNoConstraint);
        grid->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
        grid->setHorizontalSpacing(kSpacing);
        grid->setVerticalSpacing(3);
        // The middle column takes the spare width. In the narrow arrangement it is empty in the
        // first row and so pushes the edit part to the right edge.
        grid->setColumnStretch(1, 1);
        if (!narrow) {
            // The avatar and the edit part span the three rows of text, so neither of them sets
            // the height of a single line.
            grid->addWidget(avatar_, 0, 0, 3, 1, Qt::AlignVCenter);
            grid->addWidget(name_, 0, 1);
            grid->addWidget(status_, 1, 1);
            grid->addWidget(id_, 2, 1);
            grid->addWidget(edit_, 0, 2, 3, 1);
        } else {
            grid->addWidget(avatar_, 0, 0);
            grid->addWidget(edit_, 0, 2);
            // Row 1 holds no widget; it keeps a gap between the avatar's row and the lines, which
            // start at row 2.
            grid->setRowMinimumHeight(1, 4);
            grid->addWidget(name_, 2, 0, 1, 3);
            grid->addWidget(status_, 3, 0, 1, 3);
            grid->addWidget(id_, 4, 0, 1, 3);
        }
    }

    Theme &theme_;
    QWidget *avatar_, *name_, *status_, *id_, *edit_;
    bool narrow_ = false;
};

// Empties a layout that build() is about to refill. Spacers go too, so build() adds its closing
// stretch anew each time. Widgets inside a nested layout would not be reached, so add widgets
// directly to the layouts cleared here.
void clearLayout(QVBoxLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Deletion waits for the event loop, since a rebuild may come from a handler of one of
            // these very widgets. Hiding takes effect at once, so old and new are not seen
            // together, and lets tile() and userCard() tell them apart.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the item over to the caller, so it is freed here; this does not delete
        // the widget it held.
        delete item;
    }
}

QScrollArea *scrollColumn(QWidget *content, Theme &theme)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport. With the horizontal bar off, anything wider
    // would be out of reach, so the cards and tiles inside have to wrap or elide.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

} // namespace

QString selfPresenceLabel(const std::optional<QString> &presence)
{
    return presenceInfo(presence).label;
}

QColor selfPresenceColor(const std::optional<QString> &presence)
{
    return QColor::fromRgba(presenceInfo(presence).color);
}

// ---- the shared pieces ------------------------------------------------------------------

SettingsTile::SettingsTile(Theme &theme, Icon icon, const QString &title, std::optional<QString> value,
                           std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), title_(title), value_(std::move(value)), onTap_(std::move(onTap))
{
    setObjectName(QStringLiteral("settingsTile"));
    setProperty("title", title_);
    const ColorScheme &c = theme.colors();
    // Without a callback the tile is a plain row of information: no hand cursor here, no chevron
    // below, and a click does nothing.
    if (onTap_)
        setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(12);
    // The icon grows with the text size, and so does its column.
    const int iconSize = int(std::lround(20 * theme.effectiveTextScale()));
    auto *iconLabel = new QLabel;
    iconLabel->setObjectName(QStringLiteral("tileIcon"));
    iconLabel->setPixmap(iconPixmap(icon, c.onSurfaceVariant, iconSize));
    // Two pixels wider than the icon: at a text scale of 1.5 the icon is 30 and its column 32.
    iconLabel->setFixedWidth(iconSize + 2);
    iconLabel->setAlignment(Qt::AlignCenter);
    row->addWidget(iconLabel);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *titleLabel = cachedLabel(title_);
    titleLabel->setObjectName(QStringLiteral("tileTitle"));
    // A narrow column wraps the texts rather than cutting them.
    titleLabel->setWordWrap(true);
    titleLabel->setFont(theme.font(15));
    setTextColor(titleLabel, c.onSurface);
    texts->addWidget(titleLabel);
    // Nullopt leaves the second line out altogether, while an empty string would still add its
    // label.
    if (value_) {
        // A value may be one long word (an address, a host): it breaks anywhere.
        auto *valueLabel = new ElidedText(3);
        valueLabel->setText(*value_);
        valueLabel->setObjectName(QStringLiteral("tileValue"));
        valueLabel->setFont(theme.font(12));
        valueLabel->setColor(c.onSurfaceVariant);
        texts->addWidget(valueLabel);
    }
    row->addLayout(texts, 1);
    if (onTap_) {
        auto *chevron = new QLabel;
        chevron->setObjectName(QStringLiteral("tileChevron"));
        chevron->setPixmap(iconPixmap(Icon::ChevronRight, c.onSurfaceVariant, 20));
        row->addWidget(chevron);
    }
}

void SettingsTile::mouseReleaseEvent(QMouseEvent *event)
{
    // Same rule as in TapCard: the left button has to be let go inside the tile, so dragging off
    // it cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
        onTap_();
}

SettingsGroup::SettingsGroup(Theme &theme, const QString &title, const QList<QWidget *> &children, QWidget *parent)
    : QWidget(parent), title_(title)
{
    setObjectName(QStringLiteral("settingsGroup"));
    setProperty("title", title_);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    auto *titleLabel = cachedLabel(title_);
    titleLabel->setObjectName(QStringLiteral("groupTitle"));
    titleLabel->setFont(theme.font(12, QFont::DemiBold));
    setTextColor(titleLabel, theme.colors().onSurfaceVariant);
    titleLabel->setContentsMargins(6, 0, 0, 0);
    col->addWidget(titleLabel);
    auto *card = new RoundedBox(theme, 14, &ColorScheme::surfaceContainer);
    auto *cardCol = new QVBoxLayout(card);
    cardCol->setContentsMargins(0, 4, 0, 4);
    cardCol->setSpacing(0);
    // Adding a tile to the card's layout makes the card its parent, so the group owns the tiles it
    // is given and deleting the group deletes them.
    for (QWidget *child : children)
        cardCol->addWidget(child);
    col->addWidget(card);
}

namespace {

// The presence dot, ringed in the card's colour, over the avatar's lower right.
class PresenceDot : public QWidget {
public:
    PresenceDot(QColor color, QColor ring, QWidget *parent) : QWidget(parent), color_(color), ring_(ring)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(ring_);
        p.drawEllipse(QRectF(rect()));
        // The ring is what the smaller inner disc leaves uncovered. A dot 17 wide gets a ring of
        // 2.72; one 8 wide would get 1.28 and is raised to 1.5 so the ring stays visible.
        const double inset = std::max(1.5, width() * 0.16);
        p.setBrush(color_);
        p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }

private:
    QColor color_;
    QColor ring_;
};

} // namespace

PresenceAvatar::PresenceAvatar(ProviderContainer &container, const QString &userId, const QString &name,
                               std::optional<QString> avatarId, QColor presenceColor, double radius, QWidget *parent)
    : QWidget(parent), color_(presenceColor), radius_(radius)
{
    setObjectName(QStringLiteral("presenceAvatar"));
    // Rounded up so that a fractional radius is not clipped: 14.3 gives 29.
    const int side = int(std::ceil(radius * 2));
    setFixedSize(side, side);
    new UserAvatar(container, userId, name, std::move(avatarId), radius, this);
    // The dot is 0.6 of the radius wide but at least 8. A radius of 28 gives a side of 56 and a
    // dot of 17, placed at 39, 39 so that it touches the lower right corner.
    const int dot = std::max(8, int(std::lround(radius * 0.6)));
    // The ring colour is read once, here. A theme change reaches it because the tab's rebuild
    // makes a new avatar.
    auto *d = new PresenceDot(presenceColor, container.get(themeProvider).colors().surfaceContainer, this);
    d->setGeometry(side - dot, side - dot, dot, dot);
    d->raise();
}

// Nothing to draw here: the avatar and the dot are child widgets that paint themselves.
void PresenceAvatar::paintEvent(QPaintEvent *) {}

// ---- the tab ---------------------------------------------------------------------------

ProfileTab::ProfileTab(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("ProfileTab"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(kSideMargin, 12, kSideMargin, 0);
    col->setSpacing(10);
    title_ = cachedLabel(QStringLiteral("设置"));
    title_->setObjectName(QStringLiteral("profileTitle"));
    col->addWidget(title_);

    auto *columns = new QHBoxLayout;
    columns->setSpacing(kColumnSpacing);
    auto *left = new QWidget;
    left->setObjectName(QStringLiteral("profileLeftColumn"));
    auto *leftCol = new QVBoxLayout(left);
    leftCol->setContentsMargins(0, 0, 0, 16);
    leftCol->setSpacing(14);
    // This layout and leftBottom_ sit above and below the wallet card, so build() can clear both
    // without touching it.
    leftTop_ = new QVBoxLayout;
    leftTop_->setContentsMargins(0, 0, 0, 0);
    leftCol->addLayout(leftTop_);
    // The card loads its balance once; it outlives the rebuilds of the groups.
    leftCol->addWidget(new WalletEntryCard(container_));
    leftBottom_ = new QVBoxLayout;
    leftBottom_->setContentsMargins(0, 0, 0, 0);
    leftBottom_->setSpacing(14);
    leftCol->addLayout(leftBottom_);
    leftCol->addStretch(1);
    leftScroll_ = scrollColumn(left, theme_);
    // A starting width, replaced by resizeEvent() as soon as the tab has a size.
    leftScroll_->setFixedWidth(kLeftColumnWidth);
    columns->addWidget(leftScroll_);

    auto *right = new QWidget;
    right->setObjectName(QStringLiteral("profileRightColumn"));
    right_ = new QVBoxLayout(right);
    right_->setContentsMargins(0, 0, 0, 16);
    right_->setSpacing(14);
    columns->addWidget(scrollColumn(right, theme_), 1);
    col->addLayout(columns, 1);

    // The callback holds a bare this, so the subscriptions are kept in subs_ and must not outlive
    // the tab.
    auto queue = [this] { queueRebuild(); };
    subs_ += container_.get(authProvider).stateCell().watchRaw(queue);
    subs_ += container_.get(instanceConfigProvider).watchRaw(queue);
    subs_ += container_.get(notificationSettingsProvider).stateCell().watchRaw(queue);
    subs_ += container_.get(themeModeProvider).stateCell().watchRaw(queue);
    subs_ += container_.get(fontScaleProvider).stateCell().watchRaw(queue);
    theme_.bind(this, [this] { rebuild(); });
}

ProfileTab::~ProfileTab() = default;

void ProfileTab::queueRebuild()
{
    // A rebuild is already waiting and will read the state as it is then, so later changes in the
    // same turn need nothing more.
    if (queued_)
        return;
    queued_ = true;
    // With the tab as context object, the timer call is dropped if the tab is destroyed first.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so that a change made during it queues another instead of
        // being lost.
        queued_ = false;
        rebuild();
    });
}

int ProfileTab::leftColumnWidth(int tabWidth)
{
    // What is left for both columns after the side margins and the gap. The left one gets half, up
    // to its maximum, and the right one takes the rest: 301 gives 150 and 151 when the maximum
    // allows it. A tab narrower than its margins gives 0, not a negative width.
    const int columns = tabWidth - 2 * kSideMargin - kColumnSpacing;
    return std::clamp(columns / 2, 0, kLeftColumnWidth);
}

void ProfileTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    leftScroll_->setFixedWidth(leftColumnWidth(width()));
}

void ProfileTab::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Qt marks the widget visible before it sends this event, so rebuild() passes its own check
    // and builds.
    if (stale_)
        rebuild();
}

void ProfileTab::rebuild()
{
    // A hidden tab is built when it is shown: the home keeps it alive from the start.
    if (!isVisible()) {
        // isVisible() is also false when a parent is hidden. However many changes arrive
        // meanwhile, they cost one build when the tab is shown.
        stale_ = true;
        return;
    }
    build();
}

// Builds ahead of the first show, going round the visibility check of rebuild(). Showing the tab
// then costs no build unless something changed in between; a tab that is up to date is left alone.
void ProfileTab::prepare()
{
    if (stale_)
        build();
}

// Recreates the changing parts from the state as it is now. Without a user there is no user card,
// and the account group leaves out the presence and copy-id tiles.
void ProfileTab::build()
{
    stale_ = false;
    const ColorScheme &c = theme_.colors();
    title_->setFont(theme_.font(22, QFont::Bold));
    setTextColor(title_, c.onSurface);
    const std::optional<StoatUser> &user = container_.get(authProvider).state().user;
    const InstanceConfig config = container_.get(instanceConfigProvider).peek();

    clearLayout(leftTop_);
    if (user)
        leftTop_->addWidget(_buildUserCard(*user));
    clearLayout(leftBottom_);
    leftBottom_->addWidget(_buildAccountGroup(user));
    leftBottom_->addWidget(_buildNotificationGroup());

    clearLayout(right_);
    right_->addWidget(_buildAppearanceGroup());
    right_->addWidget(_buildAppGroup(config));
    right_->addWidget(_buildLegalGroup(config));
    right_->addWidget(_buildLogoutButton());
    right_->addWidget(_buildVersionFooter());
    right_->addStretch(1);
}

SettingsTile *ProfileTab::tile(const QString &title) const
{
    // Tiles waiting for deletion are still children, so after a rebuild two may share a title; the
    // old one is hidden and is skipped. isVisibleTo() looks no higher than the tab, so this also
    // works while the tab itself is hidden.
    for (SettingsTile *t : findChildren<SettingsTile *>())
        if (t->title() == title && t->isVisibleTo(this))
            return t;
    return nullptr;
}

QWidget *ProfileTab::userCard() const
{
    // Passes over a card that a rebuild has hidden but not yet deleted.
    for (QWidget *w : findChildren<QWidget *>(QStringLiteral("userCard")))
        if (w->isVisibleTo(this))
            return w;
    return nullptr;
}

void ProfileTab::_snack(const QString &text)
{
    showSnackBar(this, text, snack::normal);
}

QWidget *ProfileTab::_buildUserCard(const StoatUser &user)
{
    const ColorScheme &c = theme_.colors();
    QPointer<ProfileTab> self(this);
    auto *avatar = new PresenceAvatar(container_, user.id(), user.username(), user.avatarId(),
                                      selfPresenceColor(user.presence()), 28);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *name = new ElidedLabel(user.username());
    name->setObjectName(QStringLiteral("userCardName"));
    name->setFont(theme_.font(17, QFont::Bold));
    setTextColor(name, c.onSurface);
    QLabel *status = nullptr;
    const QString statusText = user.statusText().value_or(QString());
    // A missing status and an empty one are treated alike: both show the prompt, in italics and a
    // fainter colour.
    if (!statusText.isEmpty()) {
        status = cachedLabel(statusText);
        status->setFont(theme_.font(13));
        setTextColor(status, c.primary);
    } else {
        status = cachedLabel(QStringLiteral("点击设置状态"));
        QFont f = theme_.font(13);
        f.setItalic(true);
        status->setFont(f);
        setTextColor(status, c.onSurfaceVariant);
    }
    status->setObjectName(QStringLiteral("userCardStatus"));
    status->setWordWrap(true);
    // The id has no blanks to wrap at: it breaks anywhere, never cut.
    auto *id = new ElidedText(3);
    id->setText(QStringLiteral("ID: ") + user.id());
    id->setObjectName(QStringLiteral("userCardId"));
    id->setFont(theme_.font(11));
    id->setWrapMode(QTextOption::WrapAnywhere);
    id->setColor(c.onSurfaceVariant);
    id->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *edit = new QWidget;
    edit->setObjectName(QStringLiteral("userCardEdit"));
    auto *editRow = new QHBoxLayout(edit);
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->setSpacing(0);
    auto *editText = cachedLabel(QStringLiteral("修改"));
    editText->setFont(theme_.font(13));
    setTextColor(editText, c.onSurfaceVariant);
    editRow->addWidget(editText);
    auto *chevron = new QLabel;
    chevron->setPixmap(iconPixmap(Icon::ChevronRight, c.onSurfaceVariant, 18));
    editRow->addWidget(chevron);
    // Together with the avatar, the name and the id, which are set up the same way, this lets the
    // mouse through to the card, so the whole area is one target.
    for (QWidget *w : {static_cast<QWidget *>(status), edit})
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *card = new UserCard(theme_, [self] {
        if (self)
            detach(self->_showEditProfileSheet(), QStringLiteral("[profile]"));
    }, avatar, name, status, id, edit);
    card->setObjectName(QStringLiteral("userCard"));
    return card;
}

QWidget *ProfileTab::_buildAccountGroup(const std::optional<StoatUser> &user)
{
    QPointer<ProfileTab> self(this);
    // Turns a coroutine method into a tap callback. The pointer is copied into the callback, which
    // does nothing once the tab is gone.
    auto run = [self](QCoro::Task<> (ProfileTab::*fn)()) {
        return [self, fn] {
            if (self)
                detach((self.data()->*fn)(), QStringLiteral("[profile]"));
        };
    };
    QList<QWidget *> tiles;
    if (user)
        tiles << new SettingsTile(theme_, Icon::Circle, QStringLiteral("在线状态"),
                                  selfPresenceLabel(user->presence()), run(&ProfileTab::_showPresenceSheet));
    tiles << new SettingsTile(theme_, Icon::Badge, QStringLiteral("实名认证"), std::nullopt, [self] {
        if (!self)
            return;
        // A tab that is not inside a navigator ignores the tap.
        if (auto *nav = Navigator::of(self))
            detach(nav->push(new RealnamePage(self->container_)), QStringLiteral("[realname]"));
    });
    // Offered without a user as well: the status dialog then starts with an empty field.
    tiles << new SettingsTile(theme_, Icon::Mood, QStringLiteral("自定义状态"), std::nullopt,
                              run(&ProfileTab::_editStatusDialog));
    if (user) {
        // A copy, because the callback runs long after this method and must not refer to a user
        // that a state change has replaced.
        const QString id = user->id();
        tiles << new SettingsTile(theme_, Icon::Fingerprint, QStringLiteral("复制我的 ID"), std::nullopt, [self, id] {
            if (self)
                self->_copyId(id);
        });
    }
    tiles << new SettingsTile(theme_, Icon::Pencil, QStringLiteral("编辑资料"), QStringLiteral("头像 / 用户名"),
                              run(&ProfileTab::_showEditProfileSheet));
    return new SettingsGroup(theme_, QStringLiteral("账号"), tiles);
}

void ProfileTab::_copyId(const QString &id)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(id);
    _snack(QStringLiteral("已复制到剪贴板"));
}

QWidget *ProfileTab::_buildLogoutButton()
{
    const ColorScheme &c = theme_.colors();
    QPointer<ProfileTab> self(this);
    auto *card = new TapCard(theme_, [self] {
        if (self)
            detach(self->container_.get(authProvider).logout(), QStringLiteral("[logout]"));
    });
    card->setObjectName(QStringLiteral("logoutButton"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(14, 12, 14, 12);
    row->setSpacing(12);
    auto *icon = new QLabel;
    icon->setObjectName(QStringLiteral("logoutIcon"));
    icon->setPixmap(iconPixmap(Icon::Leave, c.error, 20));
    icon->setFixedSize(22, 22);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    auto *text = cachedLabel(QStringLiteral("退出登录"));
    text->setFont(theme_.font(15, QFont::DemiBold));
    setTextColor(text, c.error);
    row->addWidget(text, 1);
    // Has to come after the labels were added to the row, since that is what makes them children
    // of the card and lets findChildren() see them.
    for (QLabel *l : card->findChildren<QLabel *>())
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return card;
}

QCoro::Task<> ProfileTab::_showPresenceSheet()
{
    // Lives in the coroutine's frame and so survives the waits below, whereas this may be
    // destroyed during any of them.
    QPointer<ProfileTab> self(this);
    const std::optional<StoatUser> &user = container_.get(authProvider).state().user;
    // A user without a presence gets the Online row checked, in line with the fallback of
    // presenceInfo().
    const QString current = user && user->presence() ? *user->presence() : QStringLiteral("Online");
    QList<ChoiceRow> rows;
    for (const PresenceInfo &p : presences()) {
        ChoiceRow row;
        row.objectName = QStringLiteral("presence_") + QLatin1String(p.value);
        row.label = p.label;
        row.description = p.description;
        row.dot = QColor::fromRgba(p.color);
        row.checked = current == QLatin1String(p.value);
        rows << row;
    }
    const std::optional<int> chosen =
        co_await showChoiceSheet(this, theme_, QStringLiteral("在线状态"), {}, rows, kPresenceSheetHeight);
    // The sheet may be dismissed without a choice, and the tab may be gone by now, so self is
    // tested before any member is used. The range check guards the at() below.
    if (!self || !chosen || *chosen < 0 || *chosen >= presences().size())
        co_return;
    const std::optional<QString> message =
        co_await container_.get(authProvider).setPresence(QLatin1String(presences().at(*chosen).value));
    // A returned text is shown to the user; nullopt shows nothing. The tab is tested again because
    // it may have gone during the second wait.
    if (message && self)
        _snack(*message);
}

QCoro::Task<> ProfileTab::_editStatusDialog()
{
    QPointer<ProfileTab> self(this);
    SettingsDialog *dialog = openSettingsDialog(this, {QStringLiteral("自定义状态")});
    if (!dialog)
        co_return;
    dialog->setObjectName(QStringLiteral("statusDialog"));
    const std::optional<StoatUser> &user = container_.get(authProvider).state().user;
    auto *field = new QLineEdit(user ? user->statusText().value_or(QString()) : QString());
    field->setObjectName(QStringLiteral("statusField"));
    field->setPlaceholderText(QStringLiteral("正在忙什么？留空则清除状态"));
    limitLength(field, kStatusMaxLength);
    field->setFont(theme_.font(15));
    dialog->content()->addWidget(field);
    dialog->addButton(QStringLiteral("取消"), 0, QStringLiteral("statusCancel"));
    // Cancel carries the answer 0. Save carries none, because its handler answers with 1 after
    // setStatus() has finished, which keeps the dialog up meanwhile.
    QPushButton *save = dialog->addButton(QStringLiteral("保存"), std::nullopt, QStringLiteral("statusSave"), true);
    QPointer<SettingsDialog> guard(dialog);
    // Saving goes through the container and not the tab, so it still completes if the tab is
    // destroyed first. The container has to outlive the dialog and a running save.
    ProviderContainer &container = container_;
    connect(save, &QPushButton::clicked, dialog, [self, guard, save, field, &container] {
        if (!guard || !save->isEnabled())
            return;
        // Disabled for good after the first click, so a second click cannot send the status twice.
        save->setEnabled(false);
        save->setText(QStringLiteral("保存中…"));
        // The lambda captures nothing on purpose: it is destroyed when the click handler returns,
        // while the coroutine is still waiting. Parameters are kept in the coroutine's frame
        // instead, so whatever it needs after the wait must be passed in.
        auto run = [](QPointer<ProfileTab> tab, QPointer<SettingsDialog> dlg, ProviderContainer &c,
                      QString text) -> QCoro::Task<> {
            const bool ok = co_await c.get(authProvider).setStatus(text);
            // The dialog closes whether the save worked or not, unless it has gone already; a
            // failure is reported on the tab.
            if (dlg)
                dlg->answer(1);
            if (!ok && tab)
                tab->_snack(QStringLiteral("状态保存失败"));
        };
        // The text is read at the click, so typing during the save does not change what is sent.
        detach(run(self, guard, container, field->text()), QStringLiteral("[status]"));
    });
    dialog->open();
    field->setFocus();
    // Waits until the dialog is answered. The answer is not used, since the save handler has done
    // the work itself.
    co_await dialog->ask();
}

QCoro::Task<> ProfileTab::_showEditProfileSheet()
{
    // The account group offers its edit tile even without a user, so this can be reached with
    // none; then no sheet opens.
    const std::optional<StoatUser> user = container_.get(authProvider).state().user;
    if (!user)
        co_return;
    // Nothing is read back from the sheet: a change of the user reaches the tab through the
    // watched auth state, which queues a rebuild.
    co_await showIosSheet<QVariant>(this, new EditProfileSheet(container_, *user, this));
}

} // namespace zuno

#include "moc_profile_tab.cpp"
