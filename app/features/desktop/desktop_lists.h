// The second column's lists on the direct-messages and friends tabs: every
// conversation with its last message, favourites first; and the friends and
// matched address-book contacts. Both are painted and rebuilt from the state
// they watch.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_user.h"
#include "core/base/cell.h"

#include <QColor>
#include <QDateTime>
#include <QSet>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;

namespace zuno {

class AvatarPainter;
class DesktopRowList;
class ProviderContainer;
class Theme;

struct DesktopDmRow {
    enum class Marker { None, Badge, Muted, Favourite };
    StoatChannel channel;
    QString initial;
    int unread = 0;
    bool selected = false;
    bool muted = false;
    bool favourite = false;
    QString preview; // the last message, mentions by name; "暂无消息" without one or with empty content
    std::optional<QDateTime> time;

    bool bold() const { return unread >= 1; }
    Marker marker() const;
    QString badgeText() const;
};

class ZUNO_APP_EXPORT DesktopDmList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 64;

    DesktopDmList(ProviderContainer &container, std::function<void(const StoatChannel &)> onOpenChannel,
                  QWidget *parent = nullptr);
    ~DesktopDmList() override;

    void setChannels(const QList<StoatChannel> &channels);
    const QList<DesktopDmRow> &rows() const { return rows_; }
    DesktopRowList *list() const { return list_; }

private:
    void rebuild();
    void queueRebuild();
    void paintRow(QPainter &p, int index, const QRect &r, bool hovered);

    ProviderContainer &container_;
    Theme &theme_;
    std::function<void(const StoatChannel &)> onOpenChannel_;
    QList<StoatChannel> channels_;
    QList<DesktopDmRow> rows_;
    QSet<QString> ensured_; // conversations whose last message was asked for
    DesktopRowList *list_ = nullptr;
    bool queued_ = false;
    SubscriptionBag subs_;
};

struct DesktopContactRow {
    enum class Kind { Caption, Friend, Contact };
    Kind kind = Kind::Friend;
    QString text; // caption text, or the display name
    QString userId;
    std::optional<QString> avatarId;
    bool presenceDot = false;        // friends: as hasPresenceDot reads the user
    QColor dotColor;                 // presenceDotColor, when there is a dot
    std::optional<QString> phone;    // contacts
};

class ZUNO_APP_EXPORT DesktopContactsList : public QWidget {
    Q_OBJECT
public:
    static inline const QString kEmpty = QStringLiteral("还没有好友");

    DesktopContactsList(ProviderContainer &container, std::function<void(const QString &)> onOpenContact,
                        QWidget *parent = nullptr);
    ~DesktopContactsList() override;

    const QList<DesktopContactRow> &rows() const { return rows_; }
    QLabel *header() const { return header_; }
    bool showsEmpty() const;
    DesktopRowList *list() const { return list_; }

private:
    void rebuild();
    void queueRebuild();
    void paintRow(QPainter &p, int index, const QRect &r, bool hovered);
    void tap(int index);

    ProviderContainer &container_;
    Theme &theme_;
    std::function<void(const QString &)> onOpenContact_;
    QList<DesktopContactRow> rows_;
    QLabel *header_ = nullptr;
    QStackedLayout *stack_ = nullptr;
    QWidget *empty_ = nullptr;
    QWidget *scroll_ = nullptr;
    DesktopRowList *list_ = nullptr;
    std::unique_ptr<AvatarPainter> avatars_;
    bool queued_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno
