/*
 * Turns the user, server and member-id cells into one flat list of rows, paints it, and reacts to
 * the mouse. memberDrawerRows makes the full list; updateMemberDrawerRows patches an existing one
 * when only a few users changed, and answers false when a full build is needed. MemberDrawer
 * watches the cells and chooses between the two, while MemberListView owns the rows, their
 * vertical positions, the avatar images and the state of a press. Tiles refer to users by position
 * in the map stored beside them, so the rows and that map have to be replaced or patched together.
 */
#include "features/chat/member_drawer.h"

#include "config/instance_config.h"
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/presence.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/user_profile_sheet.h"
#include "features/chat/member_moderation.h"
#include "core/base/cell.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/ready_views.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace zuno {

namespace {

// In pixels: the avatar is 32 wide in a tile, and its image is requested at 64.
constexpr double kAvatarRadius = 16;

QString onlineCaption(qsizetype count)
{
    return QStringLiteral("在线 — ") + QString::number(count);
}

QString offlineCaption(qsizetype count)
{
    return QStringLiteral("离线 — ") + QString::number(count);
}

} // namespace

// The answer is a reference into `users`, or to one shared blank record, so it must not be kept
// across a change of the map. The blank is static because a reference to a local one would dangle.
const StoatUser &MemberRows::userOf(const MemberRow &row) const
{
    static const StoatUser blank;
    return row.kind == MemberRow::Kind::Tile && row.user >= 0 && row.user < users.size() ? users.at(row.user).second
                                                                                       : blank;
}

namespace {

// The position of a record that find() gave: it points into the map's one array
// of entries.
qsizetype positionIn(const UserMap &users, const StoatUser *user)
{
    // Both addresses are those of an entry's `second`, so their distance is a whole number of
    // entries. With entries of 48 bytes, a record 144 bytes after the first is at position 3. The
    // pointer has to come from this very map, and the map must not be empty.
    const auto *first = &users.at(0);
    const auto offset = reinterpret_cast<const char *>(user) - reinterpret_cast<const char *>(&first->second);
    const qsizetype at = qsizetype(offset / qsizetype(sizeof(*first)));
    Q_ASSERT(at >= 0 && at < users.size() && &users.at(at).second == user);
    return at;
}

} // namespace

// Takes the user map first, splits the member ids into online and offline, sorts each part by name
// and then writes the rows from top to bottom. Without a server id both parts stay empty and the
// list ends with the "empty" row.
MemberRows memberDrawerRows(ProviderContainer &container, const std::optional<QString> &serverId)
{
    const QList<StoatServer> &servers = container.get(serversProvider).get();
    // Stays the title when there is no server id or no server with that id is in the list.
    QString title = QStringLiteral("成员");
    if (serverId)
        for (const StoatServer &s : servers)
            if (s.id() == *serverId) {
                title = s.name();
                break;
            }
    MemberRows out;
    // The pointers collected below point into this copy, the one the rows keep, so the positions
    // worked out from them fit the map that is returned.
    out.users = container.get(allUsersProvider).get();
    const UserMap &users = out.users;
    // Pointers into the map, sorted: moving records around would cost more than
    // the rest of the build for a large space.
    std::vector<const StoatUser *> online, offline;
    if (serverId) {
        const QStringList &ids = container.get(serverMemberIdsProvider)(*serverId).get();
        online.reserve(ids.size());
        offline.reserve(ids.size());
        for (const QString &id : ids) {
            // An id without a user record gets no row and is left out of the counts as well.
            const StoatUser *u = users.find(id);
            if (!u)
                continue;
            (u->data().online ? online : offline).push_back(u);
        }
    }
    // By user name as code units: upper case before lower case.
    const auto byName = [](const StoatUser *a, const StoatUser *b) { return a->username() < b->username(); };
    // Stable, so that members with equal names stay in the order of the member ids.
    // updateMemberDrawerRows counts on both the name order and this rule for ties.
    std::stable_sort(online.begin(), online.end(), byName);
    std::stable_sort(offline.begin(), offline.end(), byName);

    QList<MemberRow> &rows = out.rows;
    // Four more than the tiles: the title, two captions and the possible "empty" row.
    rows.reserve(qsizetype(online.size() + offline.size()) + 4);
    MemberRow head;
    head.kind = MemberRow::Kind::Title;
    head.text = title;
    head.trailing = QString::number(online.size() + offline.size()) + QStringLiteral(" 位成员");
    rows << head;
    const auto caption = [&rows](const QString &text) {
        MemberRow r;
        r.kind = MemberRow::Kind::Caption;
        r.text = text;
        rows << r;
    };
    const auto tiles = [&rows, &users](const std::vector<const StoatUser *> &section, bool offline) {
        for (const StoatUser *u : section) {
            MemberRow r;
            r.user = positionIn(users, u);
            r.offline = offline;
            rows << r;
        }
    };
    // findSections works out where the offline caption stands from this number, so it has to equal
    // the count of online tiles written below.
    out.online = qsizetype(online.size());
    caption(onlineCaption(qsizetype(online.size())));
    tiles(online, false);
    caption(offlineCaption(qsizetype(offline.size())));
    tiles(offline, true);
    // The captions are written even for empty sections, so this row comes fourth, after the title
    // and both captions.
    if (online.empty() && offline.empty()) {
        MemberRow r;
        r.kind = MemberRow::Kind::Empty;
        r.text = QStringLiteral("暂无成员信息");
        rows << r;
    }
    return out;
}

// Compares the maps position by position, which only makes sense while both hold the same ids in
// the same order. The first differing id ends the comparison with no answer.
std::optional<QList<qsizetype>> changedUserPositions(const UserMap &before, const UserMap &after, qsizetype limit)
{
    if (before.size() != after.size())
        return std::nullopt;
    QList<qsizetype> out;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const auto &b = before.at(i);
        const auto &a = after.at(i);
        if (b.first != a.first)
            return std::nullopt;
        if (b.second == a.second)
            continue;
        // Tested before the append, so exactly `limit` changes are still reported. With a limit of
        // 256, the 257th difference gives up.
        if (out.size() == limit)
            return std::nullopt;
        out.append(i);
    }
    return out;
}

namespace {

// The tiles of one section: [begin, end) of rows.
struct Section {
    // Indexes into the rows, not positions in the user map; begin == end is an empty section.
    qsizetype begin = 0, end = 0;
};

// Works out both sections from the online count alone. With 3 online tiles the offline caption is
// row 5, online is [2, 5) and offline runs from 6 to the end. False when the rows do not have that
// shape, so that nothing is patched on a wrong guess.
bool findSections(const MemberRows &shown, Section &online, Section &offline)
{
    // Title, online caption, its tiles, offline caption, its tiles (no "empty" row).
    const QList<MemberRow> &rows = shown.rows;
    const qsizetype caption = 2 + shown.online;
    // The order of the tests matters: once `caption` is known to be at least 2 and inside the
    // list, there are at least three rows, and rows.at(1) and rows.last() can be read.
    if (shown.online < 0 || caption >= rows.size() || rows.at(1).kind != MemberRow::Kind::Caption ||
        rows.at(caption).kind != MemberRow::Kind::Caption || rows.last().kind == MemberRow::Kind::Empty)
        return false;
    online = {2, caption};
    offline = {caption + 1, rows.size()};
    return true;
}

// Only for a tile's position: the -1 of a title or caption row would be out of range.
const QString &nameAt(const UserMap &users, qsizetype position)
{
    return users.at(position).second.username();
}

// The first tile of the section whose user name is not below `name`.
qsizetype lowerBound(const MemberRows &shown, Section s, const QString &name)
{
    // A binary search, so the section must be sorted under the names now in shown.users. The
    // result is an index into all rows, and s.end when every name in the section is below `name`.
    const auto first = shown.rows.cbegin() + s.begin, last = shown.rows.cbegin() + s.end;
    return std::lower_bound(first, last, name,
                            [&shown](const MemberRow &r, const QString &n) { return nameAt(shown.users, r.user) < n; }) -
           shown.rows.cbegin();
}

} // namespace

// Works in two halves around the switch to the new map: tiles are found by their old names and
// taken out, then put back by their new ones. False can come after `shown` was already altered,
// with tiles taken out, so the caller must then replace the rows and not go on using them.
bool updateMemberDrawerRows(MemberRows &shown, const UserMap &users, const QList<qsizetype> &changed)
{
    if (users.size() != shown.users.size())
        return false;
    Section online, offline;
    if (!findSections(shown, online, offline))
        return false;
    const QList<MemberRow> &rows = shown.rows;
    // The tiles that move, found under the records they were placed by: every
    // tile still has its old record here.
    std::vector<qsizetype> dropped; // rows
    std::vector<qsizetype> moving;  // user positions
    for (qsizetype pos : changed) {
        // A position outside the map is refused while nothing has been changed yet.
        if (pos < 0 || pos >= users.size())
            return false;
        // A position listed twice would drop its row twice, and the second removal would hit
        // another member's tile.
        if (std::find(moving.cbegin(), moving.cend(), pos) != moving.cend())
            continue;
        const StoatUser &was = shown.users.at(pos).second;
        const StoatUser &now = users.at(pos).second;
        // Presence and name alone decide a tile's place; any other change, such as a new avatar,
        // needs no move.
        if (was.online() == now.online() && was.username() == now.username())
            continue; // the tile stays; it reads the new record from the map
        const Section from = was.online() ? online : offline;
        // Lands on the first of the tiles with this name; the loop below walks on through the
        // equal ones.
        qsizetype at = lowerBound(shown, from, was.username());
        // Among equal names the member list's order holds: look for this user.
        while (at < from.end && nameAt(shown.users, rows.at(at).user) == was.username() && rows.at(at).user != pos)
            ++at;
        // The map holds users beyond this member list, so a change to one without a tile here is
        // normal and is passed over.
        if (at >= from.end || rows.at(at).user != pos)
            continue; // not a member of this space
        dropped.push_back(at);
        moving.push_back(pos);
    }
    // From this line on lowerBound compares new names. The search for the old rows has to be
    // finished by now, since the old names are gone from `shown`.
    shown.users = users;
    if (moving.empty())
        return true;
    // Each move shifts the rows in between: past a few, building them again is cheaper.
    constexpr std::size_t kMaxMoves = 32;
    // 32 moves are still made one by one; 33 ask for a new build.
    if (moving.size() > kMaxMoves)
        return false;
    QList<MemberRow> &list = shown.rows;
    // Highest row first, so a removal does not shift the ones still to come. With rows 3 and 8,
    // removing 3 first would leave the other tile at 7 and the wrong one would go.
    std::sort(dropped.begin(), dropped.end(), std::greater<>());
    for (qsizetype at : dropped) {
        list.removeAt(at);
        --offline.end;
        // An online tile also pulls the offline caption and its section up by one; an offline tile
        // only shortens its own section.
        if (at < online.end) {
            --online.end;
            --offline.begin;
        }
    }
    // From here every record is the new one, and the rows left are in order.
    for (qsizetype pos : moving) {
        const StoatUser &now = users.at(pos).second;
        // Read anew for each tile, because the insertions before it have moved the bounds.
        const Section to = now.online() ? online : offline;
        // Can equal to.end, which puts the tile last in its section; for the online section that
        // is just above the offline caption.
        const qsizetype place = lowerBound(shown, to, now.username());
        // Equal names keep the member list's order, which the rows do not
        // hold: such a tile is placed by building the rows again.
        if (place < to.end && nameAt(users, list.at(place).user) == now.username())
            return false;
        // The kind is already Tile by default, so only the user and the dimming need setting.
        MemberRow tile;
        tile.user = pos;
        tile.offline = !now.online();
        list.insert(place, tile);
        ++offline.end;
        if (now.online()) {
            ++online.end;
            ++offline.begin;
        }
    }
    // Example: with 2 online and 3 offline the sections are [2, 4) and [5, 8). When one offline
    // member comes online, the removal leaves offline at [5, 7) and the insertion gives [2, 5) and
    // [6, 8), so the captions say 3 and 2. The title's count needs no change, as every tile taken
    // out was put back.
    list[online.begin - 1].text = onlineCaption(online.end - online.begin);
    list[offline.begin - 1].text = offlineCaption(offline.end - offline.begin);
    shown.online = online.end - online.begin;
    return true;
}

// ---- the painted list ---------------------------------------------------------------

MemberListView::MemberListView(ProviderContainer &container, std::optional<QString> serverId, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), serverId_(std::move(serverId)),
      holdTimer_(container.clock().createTimer())
{
    setObjectName(QStringLiteral("memberList"));
    holdTimer_->setSingleShot(true);
    // pressed_ is set before the timer starts and is reset when the press ends, so a row index of
    // -1 here means there is nothing left to act on.
    connect(holdTimer_.get(), &ClockTimer::timeout, this, [this] {
        if (pressed_ < 0)
            return;
        // Set before the sheet opens, so that releasing the button afterwards does not count as a
        // tap too.
        holdFired_ = true;
        longPressRow(pressed_);
    });
    // Colours and fonts are read from the theme while painting and the row heights are constants,
    // so a repaint is enough.
    theme_.bind(this, [this] { update(); });
}

// Defined here because the header only declares ClockTimer, and the unique_ptr needs the whole
// type to delete it.
MemberListView::~MemberListView() = default;

// Ends a press in progress: its index belongs to the old rows and could name another member in the
// new ones.
void MemberListView::setRows(MemberRows rows)
{
    rows_ = std::move(rows);
    pressed_ = -1;
    holdTimer_->stop();
    layoutRows();
}

bool MemberListView::updateUsers(const UserMap &users, const QList<qsizetype> &changed)
{
    // Taken before the update, while the index and the old map still belong together.
    const QString pressedUser =
        pressed_ >= 0 && pressed_ < rowCount() ? rows_.userOf(rows_.rows.at(pressed_)).id() : QString();
    // The row of the offline caption. Only rows between its old and new place can get a new top.
    const qsizetype captionBefore = 2 + rows_.online;
    // On false nothing is laid out here; the caller is expected to hand over new rows through
    // setRows.
    if (!updateMemberDrawerRows(rows_, users, changed))
        return false;
    if (changed.isEmpty())
        return true;
    if (pressed_ >= 0) {
        // The press follows its member, wherever the tile went; a press on
        // anything else ends, as rows may have moved under it.
        pressed_ = pressedUser.isEmpty() ? -1 : rowOfUser(pressedUser);
        if (pressed_ < 0)
            holdTimer_->stop();
    }
    // Tiles are all of one height: only the rows the offline caption passed move.
    const qsizetype captionAfter = 2 + rows_.online;
    // When the online count goes from 5 to 7, the caption moves from row 7 to row 9, and rows 7 to
    // 9 are placed again. Row 10 and those after it still have the same heights above them, and
    // the total height is unchanged.
    layoutRange(std::min(captionBefore, captionAfter), std::max(captionBefore, captionAfter));
    update(); // only the visible part is painted
    return true;
}

void MemberListView::layoutRange(qsizetype from, qsizetype to)
{
    // Row `from` is placed from the one before it, so it has to be at least 1. Anything that does
    // not fit the known positions falls back to a full layout.
    if (tops_.size() != rows_.rows.size() || from < 1 || to >= rowCount()) {
        layoutRows();
        return;
    }
    for (qsizetype i = from; i <= to; ++i)
        tops_[i] = tops_[i - 1] + heightOf(rows_.rows.at(i - 1));
}

// Fills tops_ with the running sum of heights. A title, a caption, two tiles and a caption give
// the tops 0, 52, 88, 140 and 192 and a total of 228. It has to run whenever the number of rows
// changes, since rowAt and painting index tops_ by row.
void MemberListView::layoutRows()
{
    tops_.resize(rows_.rows.size());
    int y = 0;
    for (int i = 0; i < rowCount(); ++i) {
        tops_[i] = y;
        y += heightOf(rows_.rows.at(i));
    }
    // The widget is as tall as all its rows, which is what the scroll area scrolls over; an
    // unchanged total needs no new geometry.
    if (y != total_) {
        total_ = y;
        setFixedHeight(total_);
        updateGeometry();
    }
    update(); // only the visible part is painted
}

int MemberListView::heightOf(const MemberRow &row) const
{
    switch (row.kind) {
    case MemberRow::Kind::Title:
        return kTitleHeight;
    case MemberRow::Kind::Caption:
        return kCaptionHeight;
    case MemberRow::Kind::Empty:
        return kEmptyHeight;
    case MemberRow::Kind::Tile:
        break;
    }
    return kTileHeight;
}

QSize MemberListView::sizeHint() const
{
    return {MemberDrawer::kWidth, total_};
}

// An index outside the rows gives an empty rectangle.
QRect MemberListView::rowRect(int index) const
{
    if (index < 0 || index >= rowCount())
        return {};
    return QRect(0, tops_.at(index), width(), heightOf(rows_.rows.at(index)));
}

int MemberListView::rowAt(QPoint pos) const
{
    if (pos.y() < 0 || pos.y() >= total_)
        return -1;
    // The first top beyond y belongs to the next row, so the row wanted is one before it. With
    // tops 0, 52, 88 and 140, y = 139 finds index 3 and answers 2, while y = 140 answers 3. Only y
    // counts; x is not looked at.
    const auto it = std::upper_bound(tops_.cbegin(), tops_.cend(), pos.y());
    return int(it - tops_.cbegin()) - 1;
}

// Goes through all rows, since they are sorted by name and not by id. Other kinds are skipped
// because userOf gives them the blank user.
int MemberListView::rowOfUser(const QString &userId) const
{
    for (int i = 0; i < rowCount(); ++i)
        if (rows_.rows.at(i).kind == MemberRow::Kind::Tile && rows_.userOf(rows_.rows.at(i)).id() == userId)
            return i;
    return -1;
}

QString MemberListView::displayName(const MemberRow &row) const
{
    // Looked up by id in the current cells at each call, so a changed nickname needs a repaint and
    // no new rows.
    return memberDisplayName(container_.get(membersProvider).peek(), container_.get(allUsersProvider).peek(),
                             serverId_, rows_.userOf(row).id());
}

std::optional<QColor> MemberListView::nameColor(const MemberRow &row) const
{
    return memberRoleColor(container_.get(serversProvider).peek(), container_.get(membersProvider).peek(), serverId_,
                           rows_.userOf(row).id());
}

bool MemberListView::timedOut(const MemberRow &row) const
{
    if (!serverId_)
        return false;
    const StoatMember *m = container_.get(membersProvider).peek().find(memberKey(*serverId_, rows_.userOf(row).id()));
    // Judged against the container's clock at each call; nothing about it is stored in the row.
    return m && m->isTimedOut(container_.clock().now());
}

// Looks in the view's own images, then in the shared cache, and at last starts a load and answers
// null, for which the caller paints the initial. The pointer goes into avatars_, so use it before
// anything else is inserted there.
const QImage *MemberListView::avatarFor(const StoatUser &user)
{
    if (!user.avatarId() || user.avatarId()->isEmpty())
        return nullptr;
    const QString url = container_.get(instanceConfigProvider).peek().fileUrl(QStringLiteral("avatars"), *user.avatarId());
    if (auto it = avatars_.constFind(url); it != avatars_.cend())
        return &*it;
    auto &cache = container_.get(imageCacheProvider);
    // 64 by 64, twice the 32 pixels drawn.
    const QSize side(int(4 * kAvatarRadius), int(4 * kAvatarRadius));
    if (auto hit = cache.peek(url, side))
        return &*avatars_.insert(url, *hit);
    // The entry stays after the load has ended. Without it each repaint during a load, or after a
    // failed one, would start another.
    if (avatarLoads_.contains(url))
        return nullptr;
    avatarLoads_.insert(url);
    QPointer<MemberListView> self(this);
    // What the task needs is passed as parameters, because a coroutine copies these into its
    // frame. Captures would live in the lambda object, which is gone once this statement ends.
    detach([](QPointer<MemberListView> self, ImageCache *cache, QString url, QSize side) -> QCoro::Task<> {
        QImage image;
        try {
            image = co_await cache->load(url, side);
        } catch (...) {
            // The initial stays.
        }
        // The view may have been destroyed during the load, so `self` is tested before any member
        // is touched.
        if (!self)
            co_return;
        if (!image.isNull())
            self->avatars_.insert(url, image);
        self->update();
    }(self, &cache, url, side), QStringLiteral("[members] avatar"));
    return nullptr;
}

void MemberListView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    const QRect clip = event->rect();
    // Only the rows inside the clip: thousands of members stay cheap.
    int i = std::max(0, rowAt(QPoint(0, clip.top())));
    // tops_ rises from row to row, so the first top below the clip ends the painting. The start is
    // held at 0 for a clip where rowAt finds no row.
    for (; i < rowCount() && tops_.at(i) <= clip.bottom(); ++i) {
        const MemberRow &row = rows_.rows.at(i);
        const QRect r = rowRect(i);
        switch (row.kind) {
        case MemberRow::Kind::Title: {
            const QRect inner = r.adjusted(16, 0, -16, 0);
            p.setFont(theme_.font(12));
            // The count is measured first, as the title gets the width that is left, less a gap of
            // 8.
            const int countW = p.fontMetrics().horizontalAdvance(row.trailing);
            p.setPen(c.onSurfaceVariant);
            p.drawText(QRect(inner.right() - countW, inner.top(), countW, inner.height()),
                       Qt::AlignVCenter | Qt::AlignRight, row.trailing);
            const QFont titleFont = theme_.font(16, QFont::Bold);
            p.setFont(titleFont);
            p.setPen(c.onSurface);
            const QRect titleRect(inner.left(), inner.top(), inner.width() - countW - 8, inner.height());
            drawPlainText(p, titleRect, Qt::AlignVCenter | Qt::AlignLeft,
                          elidedPlainText(row.text, titleFont, titleRect.width()));
            break;
        }
        case MemberRow::Kind::Caption:
            p.setFont(theme_.font(12, QFont::Medium));
            p.setPen(c.onSurfaceVariant);
            p.drawText(r.adjusted(12, 14, -12, -4), Qt::AlignLeft | Qt::AlignVCenter, row.text);
            break;
        case MemberRow::Kind::Empty:
            p.setFont(theme_.font(13));
            p.setPen(c.onSurfaceVariant);
            p.drawText(r.adjusted(16, 0, -16, 0), Qt::AlignCenter, row.text);
            break;
        case MemberRow::Kind::Tile:
            paintTile(p, row, r);
            break;
        }
    }
}

// Paints from back to front: avatar, presence dot, then the texts. The outer save and restore keep
// the half opacity of an offline member from reaching the next row.
void MemberListView::paintTile(QPainter &p, const MemberRow &row, const QRect &r)
{
    const ColorScheme &c = theme_.colors();
    p.save();
    if (row.offline)
        p.setOpacity(0.5);
    const StoatUser &u = rows_.userOf(row);
    // The + 1 makes up for QRect::center() rounding down. In a 52 high row at y = 0 the centre is
    // 25, so the avatar starts at 25 - 16 + 1 = 10 and ends at 42, with 10 pixels free on both
    // sides.
    const QRectF avatar(16, r.center().y() - kAvatarRadius + 1, 2 * kAvatarRadius, 2 * kAvatarRadius);
    QPainterPath circle;
    circle.addEllipse(avatar);
    // Filled even when there is an image, so the colour shows through its transparent parts.
    p.fillPath(circle, avatarColor(u.id()));
    if (const QImage *img = avatarFor(u)) {
        // The round clip is for the image alone; left in place it would cut off the dot and the
        // texts.
        p.save();
        p.setClipPath(circle);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(avatar, *img);
        p.restore();
    } else {
        p.setPen(Qt::white);
        p.setFont(theme_.font(0.8 * kAvatarRadius));
        drawPlainText(p, avatar, Qt::AlignCenter, avatarInitial(u.username()));
    }
    if (hasPresenceDot(&u)) {
        const QRectF dot(avatar.right() - 9, avatar.bottom() - 9, 11, 11);
        // The outline has the drawer's background colour, which sets the dot apart from the avatar
        // it overlaps.
        p.setPen(QPen(c.surfaceContainer, 2));
        p.setBrush(presenceDotColor(&u, c));
        p.drawEllipse(dot);
    }

    const QString name = displayName(row);
    const std::optional<QColor> colour = nameColor(row);
    const bool showUsername = name != u.username();
    const int textLeft = int(avatar.right()) + 14;
    const bool timer = timedOut(row);
    // 19 is the 13 of the timer icon and the 6 before it, kept free so that a long name is
    // shortened before it reaches the icon.
    const int textRight = r.right() - 16 - (timer ? 19 : 0);
    QFont nameFont = theme_.font(14, colour ? QFont::DemiBold : QFont::Normal);
    p.setFont(nameFont);
    const QFontMetrics fm(nameFont);
    const int nameH = fm.height();
    const int subH = showUsername ? QFontMetrics(theme_.font(11)).height() + 1 : 0;
    // Centres the name alone, or the name and user name as one block when both are shown.
    const int top = r.center().y() - (nameH + subH) / 2 + 1;
    const QString elided = elidedPlainText(name, nameFont, std::max(0, textRight - textLeft));
    p.setPen(colour ? *colour : c.onSurface);
    drawPlainText(p, QRect(textLeft, top, textRight - textLeft, nameH), Qt::AlignLeft | Qt::AlignVCenter, elided);
    if (timer) {
        // Placed by the width of the shortened name, so the icon follows the visible text
        // directly.
        const int x = textLeft + plainTextAdvance(elided, nameFont) + 6;
        paintIcon(p, Icon::Timer, QRectF(x, top + (nameH - 13) / 2.0, 13, 13), c.onSurfaceVariant);
    }
    if (showUsername) {
        const QFont subFont = theme_.font(11);
        p.setFont(subFont);
        p.setPen(c.onSurfaceVariant);
        // The icon stands on the name's line only, so this line may use the full width.
        const int subW = r.right() - 16 - textLeft;
        drawPlainText(p, QRect(textLeft, top + nameH + 1, subW, subH), Qt::AlignLeft | Qt::AlignVCenter,
                      elidedPlainText(u.username(), subFont, subW));
    }
    p.restore();
}

void MemberListView::tapRow(int index)
{
    if (index < 0 || index >= rowCount() || rows_.rows.at(index).kind != MemberRow::Kind::Tile)
        return;
    detach(showUserProfileSheet(this, container_, rows_.userOf(rows_.rows.at(index)).id()),
           QStringLiteral("[members] profile"));
}

void MemberListView::longPressRow(int index)
{
    if (!serverId_ || index < 0 || index >= rowCount() || rows_.rows.at(index).kind != MemberRow::Kind::Tile)
        return;
    // The sheet needs the server's record; when none has this id, the press does nothing.
    const StoatServer *server = nullptr;
    const QList<StoatServer> &servers = container_.get(serversProvider).get();
    for (const StoatServer &s : servers)
        if (s.id() == *serverId_)
            server = &s;
    if (!server)
        return;
    // A copy, because the rows and their map can be replaced while the sheet is open.
    const StoatUser user = rows_.userOf(rows_.rows.at(index));
    const QString self = selfIdOf(container_.get(authProvider).stateCell().peek()).value_or(QString());
    const MemberMap &members = container_.get(membersProvider).get();
    auto memberOf = [&](const QString &id) -> std::optional<StoatMember> {
        if (const StoatMember *m = members.find(memberKey(*serverId_, id)))
            return *m;
        return std::nullopt;
    };
    const ChannelPermissionSet perms = container_.get(serverPermissionsProvider)(*serverId_).get();
    // The same test for a long press and a right click; when it fails nothing opens and nothing is
    // said.
    if (!canOpenMemberManage(*server, self, perms, memberOf(self), user.id(), memberOf(user.id())))
        return;
    detach(showMemberManageSheet(this, container_, *server, user), QStringLiteral("[members] manage"));
}

void MemberListView::mousePressEvent(QMouseEvent *event)
{
    const int i = rowAt(event->position().toPoint());
    pressed_ = i;
    holdFired_ = false;
    if (i < 0)
        return;
    // Opens at once without waiting for the hold, and marks the press as used so that no release
    // turns it into a tap.
    if (event->button() == Qt::RightButton) {
        holdTimer_->stop();
        holdFired_ = true;
        longPressRow(i);
        return;
    }
    if (event->button() == Qt::LeftButton)
        holdTimer_->start(std::chrono::milliseconds(QGuiApplication::styleHints()->mousePressAndHoldInterval()));
}

void MemberListView::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the row ends the press for good; coming back to it neither taps nor starts the hold
    // again.
    if (pressed_ >= 0 && rowAt(event->position().toPoint()) != pressed_) {
        holdTimer_->stop();
        pressed_ = -1;
    }
}

void MemberListView::mouseReleaseEvent(QMouseEvent *event)
{
    holdTimer_->stop();
    const int i = rowAt(event->position().toPoint());
    // Cleared whatever happens next. A tap needs the left button, no hold that fired, and a
    // release on the row that was pressed.
    const int pressed = std::exchange(pressed_, -1);
    if (event->button() != Qt::LeftButton || holdFired_ || i < 0 || i != pressed)
        return;
    tapRow(i);
}

// ---- the drawer -----------------------------------------------------------------------

MemberDrawer::MemberDrawer(ProviderContainer &container, std::optional<QString> serverId, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), serverId_(std::move(serverId)),
      subs_(std::make_unique<SubscriptionBag>())
{
    setObjectName(QStringLiteral("MemberDrawer"));
    setFixedWidth(kWidth);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, while its height stays the one fixed by
    // layoutRows.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    // Made without a parent: setWidget makes the scroll area its owner.
    list_ = new MemberListView(container, serverId_);
    scroll_->setWidget(list_);
    // The scroll area fills its widget with the window colour; the drawer's own
    // colour shows under the list as it does below it.
    list_->setAutoFillBackground(false);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->addWidget(scroll_);
    const auto again = [this] { rebuild(); };
    *subs_ += container.get(allUsersProvider).watch([this](const UserMap &users) { usersChanged(users); });
    *subs_ += container.get(serversProvider).watch([again](const QList<StoatServer> &) { again(); });
    // Memberships give the names and colours read while painting; who is listed
    // follows the member ids below.
    *subs_ += container.get(membersProvider).watch([this](const MemberMap &) { list_->update(); });
    if (serverId_)
        *subs_ += container.get(serverMemberIdsProvider)(*serverId_).watch([again](const QStringList &) { again(); });
    theme_.bind(this, [this] { update(); });
    // The first fill, done here so that the drawer has its rows without waiting for a cell to
    // change.
    rebuild();
}

// Defined here for SubscriptionBag, which the header only declares.
MemberDrawer::~MemberDrawer() = default;

void MemberDrawer::rebuild()
{
    // Goes through setRows, so a press in progress ends. Changes of the servers or of the member
    // ids always take this way.
    list_->setRows(memberDrawerRows(container_, serverId_));
}

void MemberDrawer::usersChanged(const UserMap &users)
{
    // A presence or a profile changes a few users: only their tiles change. The
    // users view names them when it patched them; else the maps are compared.
    constexpr qsizetype kMaxChanges = 256;
    // A reference to the map inside the list, which updateUsers replaces; it must not be read
    // after that call.
    const UserMap &shown = list_->rows().users;
    std::optional<QList<qsizetype>> changed = patchedUserPositions(container_, shown, users);
    if (!changed)
        changed = changedUserPositions(shown, users, kMaxChanges);
    // Builds anew when the ids differ, when the comparison finds more than 256 changes, or when
    // the list could not place a tile.
    if (!changed || !list_->updateUsers(users, *changed))
        rebuild();
}

void MemberDrawer::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme_.colors().surfaceContainer);
}

} // namespace zuno

#include "moc_member_drawer.cpp"
