// The member list of a space: a title row, the online members, then the
// offline ones, each under a caption. Painted from a flat list of rows (no
// widget per member), following the snapshot's cells. A tap opens a member's
// profile; a long press (held for the system's press-and-hold interval, or a
// right click) opens the moderation
// sheet when the signed-in user may act on that member.
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"
#include "state/ready_records.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;

namespace zuno {

class ClockTimer;
class ProviderContainer;
class SubscriptionBag;
class Theme;

struct MemberRow {
    enum class Kind { Title, Caption, Tile, Empty };
    Kind kind = Kind::Tile;
    bool offline = false;
    qsizetype user = -1; // Tile: the user's position in the rows' user map
    QString text;        // Title: the space's name; Caption and Empty: the text
    QString trailing;    // Title: the count
};

} // namespace zuno

// Plain values and implicitly shared texts: moved by memmove when tiles move.
Q_DECLARE_TYPEINFO(zuno::MemberRow, Q_RELOCATABLE_TYPE);

namespace zuno {

// The drawer's rows and the users its tiles stand for. A tile names its user by
// position, so a new record for the same user changes no row unless the tile
// moves, and the rows stay small enough to move around cheaply.
struct ZUNO_APP_EXPORT MemberRows {
    UserMap users;
    QList<MemberRow> rows;
    qsizetype online = 0; // online tiles: rows 2 .. 2 + online; the offline caption follows
    // A tile's user; a blank user for any other row.
    const StoatUser &userOf(const MemberRow &row) const;
};

// The rows of the drawer for `serverId` (none: a conversation outside a space).
ZUNO_APP_EXPORT MemberRows memberDrawerRows(ProviderContainer &container, const std::optional<QString> &serverId);

// The positions whose records differ between two maps holding the same ids in
// the same order; none when the ids differ or more than `limit` users changed.
ZUNO_APP_EXPORT std::optional<QList<qsizetype>> changedUserPositions(const UserMap &before, const UserMap &after,
                                                                    qsizetype limit);
// Brings rows built by memberDrawerRows up to date with `users`, which holds the
// ids of `rows.users` in the same order and differs from it at most at the
// positions `changed`: a tile whose presence or name changed moves to its place,
// every other tile stays, so a presence event costs what it changes. False when
// the rows must be built again (a name now equal to another member's, whose
// order the rows do not hold).
ZUNO_APP_EXPORT bool updateMemberDrawerRows(MemberRows &rows, const UserMap &users, const QList<qsizetype> &changed);

class ZUNO_APP_EXPORT MemberListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTitleHeight = 52;
    static constexpr int kCaptionHeight = 36;
    static constexpr int kTileHeight = 52;
    static constexpr int kEmptyHeight = 48;

    MemberListView(ProviderContainer &container, std::optional<QString> serverId, QWidget *parent = nullptr);
    ~MemberListView() override;

    void setRows(MemberRows rows);
    // Takes a new user map whose users differ only at the positions `changed`
    // (a press in progress stays on its member); false when the rows must be
    // built again.
    bool updateUsers(const UserMap &users, const QList<qsizetype> &changed);
    const MemberRows &rows() const { return rows_; }
    QRect rowRect(int index) const;
    int rowAt(QPoint pos) const;
    // The tile of `userId`, -1 when not listed.
    int rowOfUser(const QString &userId) const;
    // What a tap and a long press on a tile do.
    void tapRow(int index);
    void longPressRow(int index);
    // The name a tile shows, its colour (none: the normal text colour) and whether it is timed out.
    QString displayName(const MemberRow &row) const;
    std::optional<QColor> nameColor(const MemberRow &row) const;
    bool timedOut(const MemberRow &row) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void layoutRows();
    // Places rows [from, to] again after the rows before `from` (the rest keep their places).
    void layoutRange(qsizetype from, qsizetype to);
    int heightOf(const MemberRow &row) const;
    void paintTile(QPainter &p, const MemberRow &row, const QRect &r);
    int rowCount() const { return int(rows_.rows.size()); }
    const QImage *avatarFor(const StoatUser &user);

    ProviderContainer &container_;
    Theme &theme_;
    std::optional<QString> serverId_;
    MemberRows rows_;
    QList<int> tops_;
    int total_ = 0;
    std::unique_ptr<ClockTimer> holdTimer_;
    int pressed_ = -1;
    bool holdFired_ = false;
    QHash<QString, QImage> avatars_;
    QSet<QString> avatarLoads_;
};

class ZUNO_APP_EXPORT MemberDrawer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 280;
    MemberDrawer(ProviderContainer &container, std::optional<QString> serverId, QWidget *parent = nullptr);
    ~MemberDrawer() override;
    QString serverId() const { return serverId_.value_or(QString()); }
    MemberListView *list() const { return list_; }
    // Builds the rows again from the cells now.
    void rebuild();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ProviderContainer &container_;
    Theme &theme_;
    void usersChanged(const UserMap &users);

    std::optional<QString> serverId_;
    QScrollArea *scroll_ = nullptr;
    MemberListView *list_ = nullptr;
    std::unique_ptr<SubscriptionBag> subs_;
};

} // namespace zuno
