/*
 * Draws a call as a full page: participant tiles, or a waiting line, above four round buttons.
 * Changes of the voice state, the user records or the theme lead to render(), which updates tiles
 * in place and gives the buttons new looks and handlers; a state that ends the call pops the page
 * instead. A tile reports a long press or a right click, and the page then builds that
 * participant's menu from the state, ranks and permissions of the moment. Changing a member's
 * voice rights goes to the server first, then to the voice controller, then to a refresh.
 */
#include "features/voice/voice_page.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/permissions/channel_permission_set.h"
#include "core/platform/clock.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/user_profile_sheet.h"
#include "state/auth_controller.h"
#include "state/ready_records.h"
#include "state/ready_views.h"
#include "state/session_providers.h"
#include "state/signed_in_account.h"
#include "state/voice_state.h"

#include <QContextMenuEvent>
#include <QHash>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

namespace zuno {

namespace {
constexpr int kTileWidth = 110;
// Width over height: a 110 px wide tile is int(110 / 0.78) = 141 px high.
constexpr double kTileRatio = 0.78;
const QColor kSpeakingRing(0x8B, 0xE0, 0x8B);
} // namespace

// ---- CtrlButton -----------------------------------------------------------------

CtrlButton::CtrlButton(Theme &theme, QString objectName, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setObjectName(objectName);
    setCursor(Qt::PointingHandCursor);
}

// Replaces look and handler together, so a tap does what the label now says. render() calls this
// on each pass. An empty `onTap` leaves the button without effect.
void CtrlButton::set(Icon icon, QString label, bool dimmed, bool danger, std::function<void()> onTap)
{
    icon_ = icon;
    label_ = std::move(label);
    dimmed_ = dimmed;
    danger_ = danger;
    onTap_ = std::move(onTap);
    setAccessibleName(label_);
    update();
}

// Shared by painting and hit testing, so the area that reacts is the circle's bounding square and
// the two cannot drift apart.
QRectF CtrlButton::circle() const
{
    return QRectF((width() - 56) / 2.0, 0, 56, 56);
}

void CtrlButton::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Danger is tested first, so it wins over dimmed; the ink colour below uses the same order and
    // has to stay matched with this fill.
    const QColor fill = danger_ ? c.error : dimmed_ ? c.surfaceContainerHighest : c.primary;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(circle());
    // White on the error colour: the dark theme's on-error is a dark red that
    // all but vanishes on its red.
    const QColor ink = danger_ ? QColor(Qt::white) : dimmed_ ? c.onSurfaceVariant : c.onPrimary;
    const QRectF icon(circle().center() - QPointF(12, 12), QSizeF(24, 24));
    p.drawPixmap(icon.toRect(), iconPixmap(icon_, ink, 24, devicePixelRatioF()));
    p.setPen(c.onSurfaceVariant);
    p.setFont(theme_.font(11));
    // The label starts 6 px under the circle, which ends at y = 56.
    p.drawText(QRectF(0, 62, width(), height() - 62), Qt::AlignHCenter | Qt::AlignTop, label_);
}

void CtrlButton::mouseReleaseEvent(QMouseEvent *event)
{
    // A release over the label, or after dragging off the circle's square, does nothing.
    if (event->button() == Qt::LeftButton && circle().contains(event->position()) && onTap_)
        onTap_();
}

// ---- ParticipantTile ------------------------------------------------------------

ParticipantTile::ParticipantTile(ProviderContainer &container, VoiceParticipant participant, TileUser user,
                                 bool handRaised, bool locallyMuted, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), clock_(container.clock()),
      participant_(std::move(participant)), user_(std::move(user)), hand_(handRaised), locallyMuted_(locallyMuted)
{
    setObjectName(QStringLiteral("voiceTile"));
    setFixedSize(kTileWidth, int(kTileWidth / kTileRatio));
    avatar_ = new UserAvatar(container, participant_.identity, user_.displayName, user_.avatarId, 30, this);
    // Needs the fixed size set above, since width() is read here: (110 - 60) / 2 puts the avatar
    // at x = 25.
    avatar_->setGeometry((width() - 60) / 2, 8, 60, 60);
    // Lets presses on the avatar fall through to the tile, which times them for the long press.
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Set without the fade, so a tile created for someone already speaking shows its full ring at
    // once.
    ring_ = participant_.speaking ? 1 : 0;
    // A visual effect only: Qt's animation timer, not the client's clock.
    ringFade_ = new QVariantAnimation(this);
    ringFade_->setDuration(150);
    connect(ringFade_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        ring_ = v.toDouble();
        update();
    });
}

// Takes new data for the same tile without recreating it. Returns early when nothing differs,
// which spares a repaint for the tiles that a state change did not touch.
void ParticipantTile::setShown(VoiceParticipant participant, TileUser user, bool handRaised, bool locallyMuted)
{
    if (participant == participant_ && user == user_ && handRaised == hand_ && locallyMuted == locallyMuted_)
        return;
    // Read before participant_ is overwritten; comparing afterwards would find no change and the
    // ring would not fade.
    const bool wasSpeaking = participant_.speaking;
    participant_ = std::move(participant);
    if (user != user_) {
        user_ = std::move(user);
        avatar_->setUser(participant_.identity, user_.displayName, user_.avatarId);
    }
    hand_ = handRaised;
    locallyMuted_ = locallyMuted;
    if (participant_.speaking != wasSpeaking) {
        ringFade_->stop();
        // Starts from the strength now on screen. Someone who falls silent while the ring is at
        // 0.4 fades from 0.4 to 0 with no jump, over the same 150 ms.
        ringFade_->setStartValue(ring_);
        ringFade_->setEndValue(participant_.speaking ? 1.0 : 0.0);
        ringFade_->start();
    }
    update();
}

void ParticipantTile::paintEvent(QPaintEvent *)
{
    const ColorScheme &c = theme_.colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The avatar sits at y = 8 and is 60 px high, so the ring's box runs from y = 4 to 72 and the
    // name line starts at 78.
    const QRectF ring(avatar_->geometry().adjusted(-4, -4, 4, 4));
    QColor ringColour = kSpeakingRing;
    ringColour.setAlphaF(float(ring_));
    p.setPen(QPen(ringColour, 2.5));
    p.setBrush(Qt::NoBrush);
    if (ring_ > 0)
        p.drawEllipse(ring);
    const qreal dpr = devicePixelRatioF();
    if (hand_) {
        const QRectF badge(ring.right() - 16, ring.top() - 2, 20, 20);
        p.setPen(Qt::NoPen);
        p.setBrush(c.primary);
        p.drawEllipse(badge);
        p.drawPixmap(badge.adjusted(3, 3, -3, -3).toRect(), iconPixmap(Icon::Hand, c.onPrimary, 14, dpr));
    }
    // The marks and the name form one centred line, the marks right before the name.
    const QFont font = theme_.font(12);
    p.setFont(font);
    const qreal top = ring.bottom() + 6;
    constexpr int kMark = 14, kGap = 2;
    QList<std::pair<Icon, QColor>> marks;
    if (participant_.muted)
        marks.append({Icon::MicOff, c.error});
    if (locallyMuted_)
        marks.append({Icon::SpeakerOff, c.onSurfaceVariant});
    const int marksWidth = int(marks.size()) * (kMark + kGap);
    // Marks take their room first and the name is cut to the rest. With both marks, marksWidth is
    // 2 * (14 + 2) = 32, which leaves 110 - 4 - 32 = 74 px for the name.
    const QString shown = elidedPlainText(user_.displayName, font, std::max(0, width() - 4 - marksWidth));
    const int textWidth = plainTextAdvance(shown, font);
    // With two marks and a 40 px name the line starts at (110 - 32 - 40) / 2 = 19.
    qreal x = std::max(0.0, (width() - marksWidth - textWidth) / 2.0);
    for (const auto &[icon, colour] : marks) {
        paintIcon(p, icon, QRectF(x, top + 2, kMark, kMark), colour);
        x += kMark + kGap;
    }
    p.setPen(c.onSurface);
    drawPlainText(p, QRectF(x, top, textWidth + 2, 18), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

void ParticipantTile::contextMenuEvent(QContextMenuEvent *event)
{
    emit menuRequested(event->globalPos());
}

void ParticipantTile::mousePressEvent(QMouseEvent *event)
{
    // -1 means that no left press is being timed, so a release of another button opens nothing.
    // The monotonic clock keeps the measured time free of changes to the system time.
    pressedAt_ = event->button() == Qt::LeftButton ? clock_.monotonicMs() : -1;
}

// No timer runs: the length of the press is measured when it ends. A press at 1000 ms released at
// 1400 does nothing, while one released at 1500 or later opens the menu at the pointer.
void ParticipantTile::mouseReleaseEvent(QMouseEvent *event)
{
    // A long press opens the menu, as a right click does.
    if (pressedAt_ >= 0 && clock_.monotonicMs() - pressedAt_ >= 500)
        emit menuRequested(event->globalPosition().toPoint());
    pressedAt_ = -1;
}

// ---- VoicePage ------------------------------------------------------------------

VoicePage::VoicePage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)),
      voice_(container.get(voiceProvider))
{
    setObjectName(QStringLiteral("voicePage"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 16);

    // An app bar whose leading button minimises the page and whose title has two lines.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("appBar"));
    bar->setMinimumHeight(AppBar::kHeight);
    auto *header = new QHBoxLayout(bar);
    header->setContentsMargins(4, 4, 4, 4);
    QToolButton *minimize = makeIconButton(theme_, Icon::ArrowDown, 44, 28);
    minimize->setObjectName(QStringLiteral("voicePageMinimize"));
    minimize->setToolTip(QStringLiteral("最小化"));
    connect(minimize, &QToolButton::clicked, this, [this] {
        // A page that is alone on the navigator stays, as there would be nothing under it to go
        // back to.
        if (auto *nav = Navigator::of(this); nav && nav->depth() > 1)
            nav->popPage(this);
    });
    header->addWidget(minimize);
    auto *titles = new QVBoxLayout;
    title_ = plainLabel();
    title_->setObjectName(QStringLiteral("voicePageTitle"));
    title_->setAlignment(Qt::AlignCenter);
    subtitle_ = plainLabel();
    subtitle_->setObjectName(QStringLiteral("voicePageSubtitle"));
    subtitle_->setAlignment(Qt::AlignCenter);
    titles->addWidget(title_);
    titles->addWidget(subtitle_);
    titles->setSpacing(0);
    header->addLayout(titles, 1);
    // A gap as wide as the button on the left, so that the titles are centred on the whole bar.
    header->addSpacing(minimize->width());
    col->addWidget(bar);

    empty_ = plainLabel();
    empty_->setObjectName(QStringLiteral("voicePageEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    // This label and the scroll area below both stretch; render() shows one of them at a time, and
    // that one fills the space.
    col->addWidget(empty_, 1);
    grid_ = new QWidget;
    grid_->setObjectName(QStringLiteral("voicePageGrid"));
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(20, 20, 20, 20);
    gridLayout_->setHorizontalSpacing(12);
    gridLayout_->setVerticalSpacing(18);
    gridLayout_->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    auto *scroll = new QScrollArea;
    scroll->setWidget(grid_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    col->addWidget(scroll, 1);

    auto *controls = new QHBoxLayout;
    mic_ = new CtrlButton(theme_, QStringLiteral("voiceCtrlMic"));
    hand_ = new CtrlButton(theme_, QStringLiteral("voiceCtrlHand"));
    speaker_ = new CtrlButton(theme_, QStringLiteral("voiceCtrlSpeaker"));
    hangUp_ = new CtrlButton(theme_, QStringLiteral("voiceCtrlHangUp"));
    for (CtrlButton *b : {mic_, hand_, speaker_, hangUp_}) {
        b->setFixedSize(b->sizeHint());
        // Equal stretches before each button, and one after the last, spread the four evenly over
        // the width.
        controls->addStretch(1);
        controls->addWidget(b);
    }
    controls->addStretch(1);
    col->addLayout(controls);

    setAutoFillBackground(true);
    theme_.bind(this, [this] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme_.colors().background);
        setPalette(pal);
        setTextColor(title_, theme_.colors().onSurface);
        title_->setFont(theme_.font(16, QFont::DemiBold));
        subtitle_->setFont(theme_.font(12));
        setTextColor(subtitle_, theme_.colors().onSurfaceVariant);
        setTextColor(empty_, theme_.colors().onSurfaceVariant);
        render(voice_.state());
    });
    // Seeded before the watch starts, so a page opened during a call counts as having been active
    // and closes when that call ends.
    wasActive_ = voice_.state().isActive();
    subs_ += voice_.stateCell().watch([this](const VoiceState &s) {
        // exchange() returns the old flag and stores the new one, so the test below sees the step
        // from active to inactive once. A page opened before the call is up stays, since it has
        // not been active yet.
        const bool was = std::exchange(wasActive_, s.isActive());
        if (was && !s.isActive() && !s.connecting) {
            // Pops just when this page is on top. If another page covers it, it remains and draws
            // the ended state. After the pop nothing more is drawn, as the page is on its way out.
            if (auto *nav = Navigator::of(this); nav && nav->depth() > 1 && nav->top() == this) {
                nav->popPage(this);
                return;
            }
        }
        render(s);
    });
    // A participant's profile may arrive after they joined, or change (a new
    // name, a new picture) while the call runs.
    subs_ += container_.get(allUsersProvider).watchRaw([this] { render(voice_.state()); });
}

// Does nothing when `context` has no navigator around it.
void VoicePage::open(QWidget *context, ProviderContainer &container)
{
    if (auto *nav = Navigator::of(context))
        detach(nav->push(new VoicePage(container)), QStringLiteral("[voice] page"));
}

QString VoicePage::title() const
{
    return title_->text();
}

QString VoicePage::subtitle() const
{
    return subtitle_->text();
}

QList<ParticipantTile *> VoicePage::tiles() const
{
    return tiles_;
}

QString VoicePage::displayName(const VoiceParticipant &participant) const
{
    return tileUser(participant).displayName;
}

// The user record gives name and picture if it is loaded. Until then the name sent with the
// participant stands in, or the bare identity if that is empty, without a picture. The watch on
// the user records renders again when one arrives.
TileUser VoicePage::tileUser(const VoiceParticipant &participant) const
{
    const auto &users = container_.get(allUsersProvider).peek();
    if (const StoatUser *user = users.find(participant.identity))
        return {user->username(), user->avatarId()};
    return {participant.name.isEmpty() ? participant.identity : participant.name, std::nullopt};
}

void VoicePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _layoutTiles();
}

// Places the tiles row by row and redoes it just when the column count changes. render() relies on
// this: it sets columns_ to 0, which no computed count equals, to force a new layout.
void VoicePage::_layoutTiles()
{
    // 40 is the grid's side margins, 20 each. The added 12 makes up for the last column having no
    // gap after it. A 400 px page gives (400 - 40 + 12) / 122 = 3 columns, and widths under 300
    // count as 300, which gives 2.
    const int columns = std::max(1, (std::max(width(), 300) - 40 + 12) / (kTileWidth + 12));
    if (columns == columns_)
        return;
    columns_ = columns;
    for (ParticipantTile *t : std::as_const(tiles_))
        gridLayout_->removeWidget(t);
    for (int i = 0; i < tiles_.size(); ++i) {
        // With 3 columns, the tile at index 4 goes to row 1, column 1.
        gridLayout_->addWidget(tiles_[i], i / columns, i % columns);
        // A widget added to a parent that is already visible stays hidden until shown, so new
        // tiles need this.
        tiles_[i]->show();
    }
}

// Brings the whole page in line with `s`: titles, waiting line, tiles, then the buttons. It may
// run many times a second, so it reuses tiles and lays them out again just when their list
// changed.
void VoicePage::render(const VoiceState &s)
{
    title_->setText(s.channelName);
    if (s.connecting) {
        subtitle_->setText(QStringLiteral("连接中…"));
    } else {
        QString line = QStringLiteral("%1 人在语音中").arg(s.participants.size());
        if (!s.raisedHands.isEmpty())
            line += QStringLiteral(" · ✋ %1 人举手").arg(s.raisedHands.size());
        subtitle_->setText(line);
    }

    const bool none = s.participants.isEmpty();
    empty_->setVisible(none);
    // QScrollArea puts grid_ inside its viewport, so the grandparent is the scroll area itself.
    // Hiding the grid alone would leave the empty area taking half of the space from the waiting
    // line.
    grid_->parentWidget()->parentWidget()->setVisible(!none);
    empty_->setText(s.connecting ? QStringLiteral("正在加入语音频道…") : QStringLiteral("等待其他人加入…"));
    // Tiles are updated in place, one per identity: speaking flags change many
    // times a second, and a tile held down for its long press must stay.
    QHash<QString, ParticipantTile *> byIdentity;
    for (ParticipantTile *t : std::as_const(tiles_))
        byIdentity.insert(t->participant().identity, t);
    QList<ParticipantTile *> next;
    for (const VoiceParticipant &p : s.participants) {
        const bool hand = s.raisedHands.contains(p.identity);
        const bool muted = s.locallyMuted.contains(p.identity);
        // take() also removes the tile from the map, so what is left after the loop belongs to
        // participants who have gone.
        if (ParticipantTile *tile = byIdentity.take(p.identity)) {
            tile->setShown(p, tileUser(p), hand, muted);
            next << tile;
            continue;
        }
        auto *tile = new ParticipantTile(container_, p, tileUser(p), hand, muted, grid_);
        // The menu is for the participant as the tile shows them when it opens.
        connect(tile, &ParticipantTile::menuRequested, this,
                [this, tile](QPoint pos) { openMenu(tile->participant(), pos); });
        next << tile;
    }
    // Later: the tile may be inside its own mouse event.
    for (ParticipantTile *gone : std::as_const(byIdentity)) {
        // Removed and hidden now, because deleteLater() keeps the object alive until control is
        // back in the event loop.
        gridLayout_->removeWidget(gone);
        gone->hide();
        gone->deleteLater();
    }
    // Compares the tile pointers in order. A join, a departure or a new order makes the lists
    // differ; a changed speaking flag does not, as the tile stays the same object.
    const bool sameOrder = next == tiles_;
    tiles_ = std::move(next);
    if (!sameOrder)
        columns_ = 0; // lay out afresh
    _layoutTiles();

    mic_->set(s.micEnabled ? Icon::Mic : Icon::MicOff,
              s.micEnabled ? QStringLiteral("静音") : QStringLiteral("取消静音"), !s.micEnabled, false,
              [this] { detach(voice_.toggleMic(), QStringLiteral("[voice] mic")); });
    // Dimmed while the hand is up, whereas the microphone and the speaker are dimmed while off.
    hand_->set(s.handRaised ? Icon::HandFilled : Icon::Hand,
               s.handRaised ? QStringLiteral("放下") : QStringLiteral("举手"), s.handRaised, false,
               [this] { voice_.toggleHand(); });
    speaker_->set(s.speakerOn ? Icon::Speaker : Icon::SpeakerOff,
                  s.speakerOn ? QStringLiteral("扬声器开") : QStringLiteral("扬声器关"), !s.speakerOn, false,
                  [this] { detach(voice_.toggleSpeaker(), QStringLiteral("[voice] speaker")); });
    hangUp_->set(Icon::CallEnd, QStringLiteral("挂断"), false, true,
                 [this] { detach(voice_.leave(), QStringLiteral("[voice] leave")); });
}

// Builds the menu from the state as it is now. The profile entry is there for everyone with an
// identity; the rest is for other participants and depends on rank, permissions and whether this
// user is host. The actions hold copies of the id, name and flags, so they do not depend on
// `participant` living on.
QList<IosContextAction> VoicePage::menuFor(const VoiceParticipant &participant)
{
    QList<IosContextAction> out;
    const QString id = participant.identity;
    // Without an identity there is nobody to act on; openMenu() shows nothing for an empty list.
    if (id.isEmpty())
        return out;
    const VoiceState s = voice_.state();
    const QString name = displayName(participant);
    const std::optional<QString> self = signedInUserId(container_.get(authProvider).state());

    std::optional<StoatServer> space;
    // The space is found through the call's channel. A channel that is not loaded or belongs to no
    // server leaves `space` empty, and then the member entries for muting and deafening are not
    // offered.
    if (s.channelId) {
        const auto &channels = container_.get(channelsProvider).peek();
        if (const StoatChannel *ch = channels.find(*s.channelId); ch && ch->server()) {
            for (const StoatServer &sv : container_.get(serversProvider).peek())
                if (sv.id() == *ch->server())
                    space = sv;
        }
    }
    const auto &members = container_.get(membersProvider).peek();
    const StoatMember *target = space ? members.find(memberKey(space->id(), id)) : nullptr;
    const StoatMember *mine = space && self ? members.find(memberKey(space->id(), *self)) : nullptr;
    const bool owner = space && self && space->owner() == *self;
    bool outranks = owner;
    if (space && !owner) {
        // A smaller rank number stands higher. Rank 2 outranks rank 5 and anyone without a ranked
        // role, but not another 2. A user without a rank of their own outranks nobody, and the
        // owner skips this comparison.
        const auto myRank = topRoleRank(*space, mine);
        const auto theirRank = topRoleRank(*space, target);
        outranks = myRank && (!theirRank || *theirRank > *myRank);
    }
    std::optional<ChannelPermissionSet> perms;
    if (space)
        perms = container_.get(serverPermissionsProvider)(space->id()).peek();
    // Rank and permission are both required, except that the owner needs no permission. A missing
    // permission set counts as a refusal.
    const bool mayMute = space && outranks && (owner || (perms && perms->canMuteMembers()));
    const bool mayDeafen = space && outranks && (owner || (perms && perms->canDeafenMembers()));
    // Without a member record both rights count as granted, so the entries offer to take them
    // away.
    const bool canPublish = !target || target->canPublish();
    const bool canReceive = !target || target->canReceive();
    const bool local = participant.isLocal;
    // Turns null when the page is destroyed. Actions test it before they show a sheet or a message
    // on the page, in case it closed after the menu was built.
    QPointer<VoicePage> guard(this);

    // The menu tints its icons; the colour here does not show.
    const auto icon = [](Icon i) { return makeIcon(i, Qt::black); };
    out.append({QStringLiteral("查看资料"), icon(Icon::Person), false, [this, guard, id] {
                    if (guard)
                        detach(showUserProfileSheet(this, container_, id), QStringLiteral("[voice] profile"));
                }});
    if (!local) {
        // This entry needs no rank or permission, unlike the two after it.
        const bool silenced = s.locallyMuted.contains(id);
        out.append({silenced ? QStringLiteral("恢复收听") : QStringLiteral("本地静音"),
                    icon(silenced ? Icon::Speaker : Icon::SpeakerOff), false,
                    [this, id] { detach(voice_.toggleLocalMute(id), QStringLiteral("[voice] local mute")); }});
        if (mayMute) {
            // Label, icon and request all come from the same canPublish, so the tap does what the
            // entry says even if the member changes while the menu is open. True sends publish =
            // false; receive stays unset and is not touched.
            out.append({canPublish ? QStringLiteral("关闭 %1 的麦克风").arg(name) : QStringLiteral("恢复 %1 的发言").arg(name),
                        icon(canPublish ? Icon::MicOff : Icon::Mic), false, [this, guard, id, canPublish, name] {
                            if (guard)
                                detach(applyVoicePermission(id, !canPublish, std::nullopt,
                                                            canPublish ? QStringLiteral("已关闭 %1 的麦克风").arg(name)
                                                                       : QStringLiteral("已恢复 %1 的发言").arg(name)),
                                       QStringLiteral("[voice] permission"));
                        }});
        }
        if (mayDeafen) {
            // The counterpart for listening: publish stays unset, and receive is sent as the
            // opposite of canReceive.
            out.append({canReceive ? QStringLiteral("关闭 %1 的收听").arg(name) : QStringLiteral("恢复 %1 的收听").arg(name),
                        icon(canReceive ? Icon::SpeakerOff : Icon::Speaker), false, [this, guard, id, canReceive, name] {
                            if (guard)
                                detach(applyVoicePermission(id, std::nullopt, !canReceive,
                                                            canReceive ? QStringLiteral("已关闭 %1 的收听").arg(name)
                                                                       : QStringLiteral("已恢复 %1 的收听").arg(name)),
                                       QStringLiteral("[voice] permission"));
                        }});
        }
        // Host entries go through the voice controller as requests and do not edit the member's
        // rights on the server. Their messages therefore say that a request was sent, not that it
        // was followed.
        if (s.isHost) {
            if (s.raisedHands.contains(id))
                out.append({QStringLiteral("请对方放下举手"), icon(Icon::Hand), false, [this, id] { voice_.clearHand(id); }});
            out.append({QStringLiteral("请求对方静音"), icon(Icon::MicOff), false, [this, guard, id, name] {
                            voice_.requestMute(id);
                            if (guard)
                                showSnackBar(this, QStringLiteral("已向 %1 发送静音请求").arg(name), std::chrono::seconds(4));
                        }});
            out.append({QStringLiteral("请对方离开语音"), icon(Icon::Leave), true, [this, guard, id, name] {
                            voice_.requestLeave(id);
                            if (guard)
                                showSnackBar(this, QStringLiteral("已向 %1 发送离开语音提醒").arg(name),
                                             std::chrono::seconds(4));
                        }});
        }
    }
    return out;
}

void VoicePage::openMenu(const VoiceParticipant &participant, QPoint globalPos)
{
    const QList<IosContextAction> actions = menuFor(participant);
    if (actions.isEmpty())
        return;
    detach(showIosContextMenu(this, actions, globalPos, displayName(participant)), QStringLiteral("[voice] menu"));
}

// Sets one or both voice rights of a member; an unset optional leaves that right as it is. The
// strings are taken by value because the coroutine outlives the call that started it and still
// needs them after each wait.
QCoro::Task<> VoicePage::applyVoicePermission(QString userId, std::optional<bool> publish, std::optional<bool> receive,
                                              QString confirmation)
{
    QPointer<VoicePage> guard(this);
    std::optional<QString> spaceId;
    if (const auto channel = voice_.state().channelId) {
        if (const StoatChannel *ch = container_.get(channelsProvider).peek().find(*channel))
            spaceId = ch->server();
    }
    // Member rights belong to a space, so without a call, a loaded channel or its server this ends
    // quietly.
    if (!spaceId)
        co_return;
    // The page may be closed during a wait. From here to the guard check the code uses these
    // references and not the page's members, which would be gone with it.
    ProviderContainer &c = container_;
    VoiceController &voice = voice_;
    bool ok = true;
    try {
        // Holding the pointer keeps this client alive until the request is done, even if the
        // provider switches to another one.
        const std::shared_ptr<StoatClient> client = c.get(stoatClientProvider).peek();
        // The server comes first: if it refuses, the exception skips the local changes below, and
        // the call stays as it was.
        co_await client->editMemberVoice(*spaceId, userId, publish, receive);
        // The flag turns round here: publish = false means the user is to be muted, so forceMute
        // gets true. The same holds for receive and forceDeafen.
        if (publish)
            voice.forceMute(userId, !*publish);
        if (receive)
            voice.forceDeafen(userId, !*receive);
        // Loads the records again after the edit, since menuFor() reads canPublish and canReceive
        // from the member records.
        co_await c.get(authProvider).refreshReady();
    } catch (const std::exception &e) {
        qDebug() << "[voice] permission change failed:" << e.what();
        ok = false;
    }
    // The outcome is shown on the page, so there is nothing left to do if it closed in the
    // meantime; the change itself has already run.
    if (!guard)
        co_return;
    showSnackBar(this, ok ? confirmation : QStringLiteral("操作失败，请重试"), std::chrono::seconds(4));
}

} // namespace zuno

#include "moc_voice_page.cpp"
