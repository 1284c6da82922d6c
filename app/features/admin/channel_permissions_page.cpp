/*
 * Shows and edits the permission overrides of one channel, with a tile for the default override
 * and one for each editable role. Provider snapshots flow into onSnapshot(), which copies the
 * channel and server, fills the drafts the first time and rebuilds the tiles when their layout key
 * changes. A click in a tile goes to the page's choose(), which changes the draft and has the tile
 * redraw itself from it, so the drafts in the page are the one place edits live. The preview card
 * is worked out from the saved channel and server instead. Saving turns the drafts into overrides
 * and sends them in one client call, through a coroutine that may outlive the page.
 */
#include "features/admin/channel_permissions_page.h"

#include "core/widgets/app_bar.h"
#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/permissions/channel_permission_set.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/icon_font.h"
#include "features/admin/permission_save.h"
#include "features/admin/pick_sheet.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"
#include "state/session_providers.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace zuno {

namespace {

// A radius of half the side makes the square label a circle: side 14 gives a radius of 7px.
QLabel *dot(const QColor &c, int side, QWidget *parent)
{
    auto *d = new QLabel(parent);
    d->setFixedSize(side, side);
    d->setStyleSheet(QStringLiteral("background:%1;border-radius:%2px;").arg(cssColor(c)).arg(side / 2));
    return d;
}

// There is no default case, so compilers that check enum switches can point out a newly added
// value. The empty string after the switch covers a value outside the enum.
QString segmentLabel(Tri t)
{
    switch (t) {
    case Tri::inherit:
        return QStringLiteral("继承");
    case Tri::allow:
        return QStringLiteral("允许");
    case Tri::deny:
        return QStringLiteral("拒绝");
    }
    return {};
}

// The member picker's rows: user id and name.
struct PreviewMember {
    QString userId;
    QString name;
};

} // namespace

// ---- the target tile --------------------------------------------------------------

TargetTile::TargetTile(ChannelPermissionsPage &page, QString key, QString title, QString tail, QColor badge,
                       Theme &theme, QWidget *parent)
    : QWidget(parent), page_(page), theme_(theme), key_(std::move(key)), tail_(std::move(tail))
{
    // Builds the header alone; the permission rows wait for the first unfolding. The closing
    // refresh() reads the draft from the page, so the page fills its drafts before it makes tiles.
    setObjectName(QStringLiteral("targetTile"));
    const ColorScheme &cs = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    header_ = new QWidget(this);
    header_->setCursor(Qt::PointingHandCursor);
    auto *h = new QHBoxLayout(header_);
    h->setContentsMargins(16, 8, 16, 8);
    h->setSpacing(12);
    h->addWidget(dot(badge, 14, header_));
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    auto *t = plainLabel(title, header_);
    t->setObjectName(QStringLiteral("targetTitle"));
    t->setFont(theme.font(15, QFont::DemiBold));
    text->addWidget(t);
    subtitle_ = plainLabel({}, header_);
    subtitle_->setObjectName(QStringLiteral("targetSubtitle"));
    subtitle_->setFont(theme.font(12));
    setTextColor(subtitle_, cs.onSurfaceVariant);
    text->addWidget(subtitle_);
    h->addLayout(text, 1);
    auto *chev = new QLabel(header_);
    chev->setPixmap(iconPixmap(Icon::ChevronDown, cs.onSurfaceVariant, 16));
    h->addWidget(chev);
    // Makes the dot, labels and chevron invisible to the mouse, so a click on them lands on
    // header_, which passes it up to mouseReleaseEvent(). This has to come after the last child is
    // added, as later ones would be missed.
    for (QWidget *w : header_->findChildren<QWidget *>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    col->addWidget(header_);
    refresh();
}

QString TargetTile::subtitle() const { return subtitle_->text(); }

// By the time the event gets here its position is in the tile's coordinates, the same as
// header_->geometry(). A release below the header, among the permission rows, therefore does not
// fold the tile.
void TargetTile::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && header_->geometry().contains(event->position().toPoint()))
        setExpanded(!expanded_);
}

// The body is built on the first unfolding and from then on just shown or hidden. Folding a tile
// that was never opened finds no body and changes the flag alone.
void TargetTile::setExpanded(bool expanded)
{
    expanded_ = expanded;
    if (expanded && !body_)
        buildSelectors();
    if (body_)
        body_->setVisible(expanded);
}

// Must run once per tile, which the !body_ test in setExpanded() ensures: a second run would stack
// another body below the first and point segments_ at the new buttons.
void TargetTile::buildSelectors()
{
    const ColorScheme &cs = theme_.colors();
    body_ = new QWidget(this);
    auto *col = new QVBoxLayout(body_);
    // The left margin lines the rows up with the title: 16 of header margin, 14 of dot and 12 of
    // spacing make 42.
    col->setContentsMargins(42, 0, 16, 8);
    col->setSpacing(6);
    const QString segStyle =
        QStringLiteral("QPushButton{border:1px solid %1;padding:3px 10px;background:transparent;color:%2;}"
                       "QPushButton:checked{background:%3;color:%4;border-color:%3;}")
            .arg(cssColor(cs.outlineVariant), cssColor(cs.onSurface), cssColor(cs.primary), cssColor(cs.onPrimary));
    // The items depend on the kind of channel. When that kind changes the page makes new tiles, so
    // the keys of segments_ keep matching what is offered.
    for (const PermissionItem &item : page_.offered()) {
        auto *row = new QHBoxLayout;
        auto *label = plainLabel(item.label, body_);
        label->setFont(theme_.font(14));
        row->addWidget(label, 1);
        // Each row needs its own exclusive group: checking one segment unchecks its two
        // neighbours, and a click on the checked one cannot leave the row with nothing chosen.
        auto *group = new QButtonGroup(body_);
        group->setExclusive(true);
        QList<QPushButton *> buttons;
        // The list is later indexed by int(tri), and selected() turns an index back into a Tri, so
        // this order has to agree with the numeric values of the enum.
        for (Tri t : {Tri::inherit, Tri::allow, Tri::deny}) {
            auto *b = new QPushButton(segmentLabel(t), body_);
            b->setObjectName(QStringLiteral("segment_%1_%2").arg(item.bit).arg(int(t)));
            b->setCheckable(true);
            b->setFont(theme_.font(12));
            b->setStyleSheet(segStyle);
            group->addButton(b);
            // Connected to clicked and not toggled: refresh() calls setChecked(), which emits
            // toggled but not clicked, so redrawing a tile does not feed back into choose().
            connect(b, &QPushButton::clicked, this, [this, bit = item.bit, t] { page_.choose(key_, bit, t); });
            row->addWidget(b);
            buttons.append(b);
        }
        segments_.insert(item.bit, buttons);
        col->addLayout(row);
    }
    // The cast holds because the constructor installed a QVBoxLayout on the tile.
    static_cast<QVBoxLayout *>(layout())->addWidget(body_);
    // New buttons start unchecked; this checks the ones the draft asks for.
    refresh();
}

// Reads the buttons, not the draft. Answers none while the tile has never been unfolded, or for a
// bit the channel does not offer.
std::optional<Tri> TargetTile::selected(int bit) const
{
    const auto it = segments_.constFind(bit);
    if (it == segments_.cend())
        return std::nullopt;
    for (int i = 0; i < 3; ++i)
        if (it->at(i)->isChecked())
            return Tri(i);
    return std::nullopt;
}

// Null while the rows are not built yet, or for a bit that is not offered.
QPushButton *TargetTile::segment(int bit, Tri tri) const
{
    const auto it = segments_.constFind(bit);
    return it == segments_.cend() ? nullptr : it->at(int(tri));
}

// Pulls the whole state from the page's draft. Before the first unfolding segments_ is empty and
// just the subtitle changes.
void TargetTile::refresh()
{
    const OverrideDraft draft = page_.drafts().value(key_);
    subtitle_->setText(draft.summary(page_.offered()) + QStringLiteral(" · ") + tail_);
    // Checking the right segment is enough, since the exclusive group unchecks the other two.
    for (auto it = segments_.cbegin(); it != segments_.cend(); ++it)
        it->at(int(draft.state(it.key())))->setChecked(true);
}

// ---- the page ---------------------------------------------------------------------

ChannelPermissionsPage::ChannelPermissionsPage(ProviderContainer &container, const QString &channelId,
                                               QWidget *parent)
    : QWidget(parent), container_(container), channelId_(channelId)
{
    setObjectName(QStringLiteral("ChannelPermissionsPage"));
    Theme &theme = container_.get(themeProvider);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto *bar = new AppBar(theme, this, QStringLiteral("频道权限"), QStringLiteral("channelPermissionsTitle"));
    save_ = new QPushButton(QStringLiteral("保存"), this);
    save_->setObjectName(QStringLiteral("saveButton"));
    save_->setFlat(true);
    setTextColor(save_, theme.colors().primary);
    connect(save_, &QPushButton::clicked, this, &ChannelPermissionsPage::_save);
    bar->addAction(save_);
    col->addWidget(bar);
    // The label is found by object name, so this string and the one given to AppBar above have to
    // change together.
    title_ = findChild<QLabel *>(QStringLiteral("channelPermissionsTitle"));
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    col->addWidget(scroll_, 1);
    empty_ = plainLabel(QStringLiteral("频道不存在或已被删除"), this);
    empty_->setObjectName(QStringLiteral("emptyText"));
    empty_->setAlignment(Qt::AlignCenter);
    setTextColor(empty_, theme.colors().onSurfaceVariant);
    // The scroll area and this text both take the free space; onSnapshot() shows one and hides the
    // other.
    col->addWidget(empty_, 1);

    // Subscribed after the widgets are made, because onSnapshot() writes to the title, the save
    // button, the scroll area and the empty text.
    auto on = [this](const auto &) { onSnapshot(); };
    subs_ += container_.get(channelsProvider).watch(on);
    subs_ += container_.get(serversProvider).watch(on);
    subs_ += container_.get(membersProvider).watch([this](const auto &) { updatePreview(); });
    subs_ += container_.get(allUsersProvider).watch([this](const auto &) { updatePreview(); });
    // Fills the page from the state as it is now, without waiting for a change.
    onSnapshot();
}

// onSnapshot() sets or clears the two together, so a channel whose server is not found counts as
// missing too.
bool ChannelPermissionsPage::showsEmpty() const { return !channel_ || !server_; }

// Falls back to the text channel's list while no channel is known.
const QList<PermissionItem> &ChannelPermissionsPage::offered() const
{
    return channel_ && channel_->isVoice() ? voiceChannelPermissions() : textChannelPermissions();
}

// Worked out anew from the current state on each call, so runSave() uses the roles that are
// editable at the moment of saving.
QList<StoatRole> ChannelPermissionsPage::editableRoles() const
{
    if (!server_)
        return {};
    return _editableRoles(*server_, selfIdOf(container_.get(authProvider).state()),
                          container_.get(membersProvider).get());
}

TargetTile *ChannelPermissionsPage::tile(const QString &key) const { return tiles_.value(key); }

// Follows shownTargets_, which records the order on screen, with the default tile first.
QList<TargetTile *> ChannelPermissionsPage::tiles() const
{
    QList<TargetTile *> out;
    for (const QString &k : shownTargets_)
        out.append(tiles_.value(k));
    return out;
}

// Finds both objects before touching the page, then keeps them as copies, so channel_ and server_
// do not point into provider state that may change.
void ChannelPermissionsPage::onSnapshot()
{
    const ChannelMap &channels = container_.get(channelsProvider).get();
    std::optional<StoatChannel> channel;
    std::optional<StoatServer> server;
    if (const StoatChannel *ch = channels.find(channelId_)) {
        channel = *ch;
        if (ch->server())
            for (const StoatServer &s : container_.get(serversProvider).get())
                if (s.id() == *ch->server())
                    server = s;
    }
    // The drafts, the rows and initialised_ are left alone here: if the channel comes back, the
    // user's unsaved choices are still there.
    if (!channel || !server) {
        channel_.reset();
        server_.reset();
        title_->setText(QStringLiteral("频道权限"));
        save_->hide();
        scroll_->hide();
        empty_->show();
        return;
    }
    // Runs for the first snapshot that has both channel and server. Filling the drafts again on a
    // later one would overwrite choices the user has not saved yet.
    if (!initialised_) {
        drafts_.insert(kDefaultKey, OverrideDraft::from(channel->defaultOverride()));
        // Goes through all of the server's roles, not just the editable ones, so a role that
        // becomes editable later already has its draft.
        for (const auto &[roleId, role] : server->roles()) {
            const StoatPermissionOverride *o = channel->roleOverrides().find(roleId);
            drafts_.insert(roleId, OverrideDraft::from(o ? std::optional(*o) : std::nullopt));
        }
        initialised_ = true;
    }
    // Has to come before editableRoles(), rebuild() and updatePreview(), which read these two
    // members.
    channel_ = channel;
    server_ = server;
    title_->setText(channel_->name() + QStringLiteral(" · 权限"));
    save_->show();
    empty_->hide();
    scroll_->show();
    // The rows change only with the kind of channel and the editable roles as
    // shown; any other snapshot change redraws the preview alone.
    QStringList layout{channel_->isVoice() ? QStringLiteral("voice") : QStringLiteral("text")};
    // A role adds four strings, so a voice channel with two editable roles gives a key of nine. A
    // role without a colour adds an empty string, which keeps the positions fixed.
    for (const StoatRole &role : editableRoles())
        layout << role.id() << role.name() << QString::number(role.rank()) << role.colour().value_or(QString());
    if (layout != rowsKey_ || !body_) {
        rowsKey_ = layout;
        rebuild();
    } else {
        updatePreview();
    }
}

// Replaces the whole scroll content. Choices survive because they live in drafts_, not in the
// tiles.
void ChannelPermissionsPage::rebuild()
{
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    // Keep what the user unfolded across a rebuild.
    QSet<QString> open;
    for (auto it = tiles_.cbegin(); it != tiles_.cend(); ++it)
        if (it.value()->expanded())
            open.insert(it.key());
    // The old tiles die with the old body at setWidget() below, so their pointers are dropped
    // first.
    tiles_.clear();
    shownTargets_.clear();
    // Set before the card and the tiles are made, since they take it as parent. It has no parent
    // itself until the scroll area takes ownership.
    body_ = new QWidget;
    auto *col = new QVBoxLayout(body_);
    col->setContentsMargins(0, 8, 0, 16);
    col->setSpacing(0);
    col->addWidget(_previewCard());
    auto add = [&](const QString &key, const QString &title, const QString &tail, const QColor &badge) {
        auto *t = new TargetTile(*this, key, title, tail, badge, theme, body_);
        tiles_.insert(key, t);
        shownTargets_.append(key);
        col->addWidget(t);
        if (open.contains(key))
            t->setExpanded(true);
    };
    add(kDefaultKey, QStringLiteral("@default"), QStringLiteral("未单独设置的角色成员"), cs.onSurfaceVariant);
    // A role with no colour, or one that cannot be parsed, gets a dot in the theme's primary
    // colour.
    for (const StoatRole &role : editableRoles())
        add(role.id(), role.name(), QStringLiteral("rank: %1").arg(role.rank()),
            _parseColour(role.colour().value_or(QString())).value_or(cs.primary));
    col->addStretch(1);
    scroll_->setWidget(body_); // deletes the previous body
    updatePreview();
}

// Makes the frame and points previewButton_ and chipsBox_ at new widgets, leaving them blank;
// rebuild() calls updatePreview() to fill them. The returned wrapper exists for the outer margins
// and becomes the card's parent.
QWidget *ChannelPermissionsPage::_previewCard()
{
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *card = new RoundedBox(theme, 12, &ColorScheme::surfaceContainerHigh, body_);
    card->setObjectName(QStringLiteral("previewCard"));
    auto *col = new QVBoxLayout(card);
    col->setContentsMargins(14, 10, 14, 12);
    col->setSpacing(6);
    auto *head = new QHBoxLayout;
    auto *t = plainLabel(QStringLiteral("生效预览"), card);
    t->setFont(theme.font(15, QFont::Bold));
    head->addWidget(t);
    head->addStretch(1);
    previewButton_ = new QPushButton(card);
    previewButton_->setObjectName(QStringLiteral("previewMemberButton"));
    previewButton_->setFlat(true);
    previewButton_->setMaximumWidth(200);
    setTextColor(previewButton_, cs.primary);
    connect(previewButton_, &QPushButton::clicked, this, &ChannelPermissionsPage::_pickPreviewMember);
    head->addWidget(previewButton_);
    col->addLayout(head);
    auto *note = plainLabel(QStringLiteral("按已保存配置计算"), card);
    note->setFont(theme.font(11));
    setTextColor(note, cs.onSurfaceVariant);
    col->addWidget(note);
    chipsBox_ = new QWidget(card);
    // Given a parent, the layout installs itself on chipsBox_. updatePreview() casts it back to
    // QHBoxLayout, so the type must stay the same in both places.
    new QHBoxLayout(chipsBox_);
    chipsBox_->layout()->setContentsMargins(0, 0, 0, 0);
    col->addWidget(chipsBox_);
    auto *wrap = new QWidget(body_);
    auto *wl = new QVBoxLayout(wrap);
    wl->setContentsMargins(16, 0, 16, 8);
    wl->addWidget(card);
    return wrap;
}

// Reads the property because the button's own text may be cut short with an ellipsis.
QString ChannelPermissionsPage::previewName() const
{
    return previewButton_ ? previewButton_->property("fullText").toString() : QString();
}

QList<QPair<QString, bool>> ChannelPermissionsPage::previewChips() const { return chips_; }

void ChannelPermissionsPage::updatePreview()
{
    // Providers can report before a card exists or while the channel is missing; there is nothing
    // to draw then.
    if (!channel_ || !server_ || !previewButton_)
        return;
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    // The picked member wins, otherwise it is the signed-in user. With neither, the button keeps
    // its prompt and the permissions are unknown().
    const std::optional<QString> user = previewUser_ ? previewUser_ : selfIdOf(container_.get(authProvider).state());
    const MemberMap &members = container_.get(membersProvider).get();
    const StoatMember *member = user ? members.find(memberKey(server_->id(), *user)) : nullptr;
    QString name = QStringLiteral("选择成员");
    if (user) {
        const StoatUser *u = container_.get(allUsersProvider).get().find(*user);
        // Nickname first, then username, then the bare id, so someone whose user record is not
        // loaded still gets a label.
        name = member && member->nickname() ? *member->nickname() : u ? u->username() : *user;
    }
    previewButton_->setProperty("fullText", name);
    // Cutting at 180 pixels leaves 20 of the button's maximum width of 200 for its padding.
    previewButton_->setText(previewButton_->fontMetrics().elidedText(name, Qt::ElideRight, 180));
    // The saved configuration: the drafts play no part.
    const ChannelPermissionSet perms =
        user ? resolveChannelPermissions(*channel_, *user, member, *server_) : ChannelPermissionSet::unknown();
    chips_ = {{QStringLiteral("查看"), perms.allows(20)},
              {QStringLiteral("发消息"), perms.allows(22)},
              {QStringLiteral("管理消息"), perms.canManageMessages()},
              {QStringLiteral("管理频道"), perms.allows(0)}};
    // A text channel shows four chips, a voice channel six.
    if (channel_->isVoice()) {
        chips_.append({QStringLiteral("连接语音"), perms.allows(30)});
        chips_.append({QStringLiteral("语音发言"), perms.canSpeak()});
    }
    auto *layout = static_cast<QHBoxLayout *>(chipsBox_->layout());
    // takeAt() hands over the layout item but not its widget, so both are deleted. The trailing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const auto &[label, granted] : chips_) {
        auto *chip = new QWidget(chipsBox_);
        chip->setObjectName(QStringLiteral("previewChip"));
        auto *h = new QHBoxLayout(chip);
        h->setContentsMargins(0, 0, 8, 0);
        h->setSpacing(3);
        auto *icon = new QLabel(chip);
        icon->setPixmap(iconPixmap(granted ? Icon::Check : Icon::Close,
                                        granted ? cs.primary : cs.error, 14));
        h->addWidget(icon);
        auto *l = plainLabel(label, chip);
        l->setFont(theme.font(12));
        h->addWidget(l);
        layout->addWidget(chip);
    }
    layout->addStretch(1);
}

// Changes the draft and its tile, nothing else: the server hears of it through _save(), and the
// preview stays as it was.
void ChannelPermissionsPage::choose(const QString &key, int bit, Tri tri)
{
    drafts_[key].set(bit, tri);
    if (TargetTile *t = tiles_.value(key))
        t->refresh();
}

void ChannelPermissionsPage::setPreviewUser(const QString &userId)
{
    previewUser_ = userId;
    updatePreview();
}

void ChannelPermissionsPage::_pickPreviewMember()
{
    if (!server_)
        return;
    QList<PreviewMember> list;
    // Member keys read "server:user". For server "s1" the prefix "s1:" is three long, so "s1:u7"
    // gives "u7". The colon keeps "s12:u7" from matching.
    const QString prefix = server_->id() + QLatin1Char(':');
    const UserMap &users = container_.get(allUsersProvider).get();
    for (const auto &[key, member] : container_.get(membersProvider).get()) {
        if (!key.startsWith(prefix))
            continue;
        const QString userId = key.mid(prefix.size());
        const StoatUser *u = users.find(userId);
        // The same order of fallbacks as in updatePreview(), so the row and the button show the
        // same name.
        list.append({userId, member.nickname() ? *member.nickname() : u ? u->username() : userId});
    }
    // QString's < compares character codes, so "Zed" comes before "amy".
    std::sort(list.begin(), list.end(), [](const PreviewMember &a, const PreviewMember &b) { return a.name < b.name; });
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        return;
    const std::optional<QString> self = selfIdOf(container_.get(authProvider).state());
    QList<PickRow> rows;
    // The last field marks the signed-in user's row, even while another member is being previewed.
    for (const PreviewMember &m : list)
        rows.append({m.name, QVariant(m.userId), self && *self == m.userId});
    QWidget *sheet = makePickSheet(host->theme(), QStringLiteral("预览成员"), QStringLiteral("previewMemberSheet"),
                                   QStringLiteral("previewMember"), rows);
    // The lambda captures nothing and takes parameters instead: a coroutine copies its parameters
    // into its frame, while captures would die with `run` when this method returns.
    auto run = [](QPointer<ChannelPermissionsPage> self, QWidget *sheet) -> QCoro::Task<> {
        const std::optional<QString> picked = co_await showIosSheet<QString>(self, sheet);
        // The page may be gone by the time the sheet closes, and closing without a choice keeps
        // the present member.
        if (self && picked)
            self->setPreviewUser(*picked);
    };
    detach(run(QPointer<ChannelPermissionsPage>(this), sheet), QStringLiteral("[preview member]"));
}

void ChannelPermissionsPage::_save()
{
    if (saving_ || showsEmpty())
        return;
    // Set before the coroutine starts, so a second click returns at the test above. runSave()
    // clears it again when the write fails.
    saving_ = true;
    save_->setEnabled(false);
    save_->setText(QStringLiteral("保存中…"));
    detach(runSave(QPointer<ChannelPermissionsPage>(this)), QStringLiteral("[channel permissions]"));
}

QCoro::Task<> ChannelPermissionsPage::runSave(QPointer<ChannelPermissionsPage> self)
{
    // Everything the write needs is taken from the page before the co_await, since self may be
    // null after it. Choices made while the write runs are not part of it.
    ProviderContainer &c = self->container_;
    const QString channelId = self->channelId_;
    const std::optional<StoatPermissionOverride> defaultOverride =
        self->drafts_.value(kDefaultKey).toOverride();
    // A role listed with an empty optional is not the same as a role left out: the first is passed
    // to the client, the second is not mentioned at all.
    OrderedMap<QString, std::optional<StoatPermissionOverride>> roles;
    for (const StoatRole &role : self->editableRoles()) {
        // A role that came after the drafts were filled has none: leaving it out
        // keeps an override the user never saw.
        const auto it = self->drafts_.constFind(role.id());
        if (it != self->drafts_.cend())
            roles.insert(role.id(), it->toOverride());
    }
    // Looked up while the page is certainly there, and held weakly because the host may go away
    // during the write.
    QPointer<OverlayHost> host = OverlayHost::of(self);
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine's frame,
    // so `write` is a named local that outlasts the co_await below.
    const PermissionWrite write = [channelId, defaultOverride, roles](StoatClient &client) -> QCoro::Task<> {
        co_await client.editChannelPermissionOverrides(channelId, defaultOverride, roles);
    };
    const QString tag = QStringLiteral("[channel permissions]");
    const bool ok = co_await writeAndRefresh(c, write, tag);
    // With the page closed there is no button to restore and nowhere to show a message.
    if (!self)
        co_return;
    // saving_ stays true on this path, so no second write can start from this page.
    if (ok) {
        leaveSaved(self, host, QStringLiteral("频道权限已保存"));
        co_return;
    }
    // Undoes the three changes made in _save(). The drafts are untouched, so the user can try
    // again with the same choices.
    self->saving_ = false;
    self->save_->setEnabled(true);
    self->save_->setText(QStringLiteral("保存"));
    showSnackBar(self, QStringLiteral("保存失败，请重试"));
}

} // namespace zuno

#include "moc_channel_permissions_page.cpp"
