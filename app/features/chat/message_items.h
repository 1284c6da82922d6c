// What each item of the message list shows around its message: the day divider,
// the unread divider, the compact-row rule, the placeholder of a blocked user's
// message and the quoted message of a reply; and the typing line under the list.
#pragma once

#include "app_export.h"
#include "core/models/stoat_message.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QPainter;
class QVariantAnimation;

namespace zuno {

class MessageListModel;
class Theme;

// What an item is built from besides its message.
struct ItemContext {
    const MessageListModel &messages;
    std::optional<QDateTime> unreadSince;
    std::optional<QString> highlightedId;
    const QSet<QString> &revealedBlocked;
    const QSet<QString> &blockedUsers;
    std::optional<QString> selfId;
};

struct MessageItem {
    std::optional<QDateTime> time; // none for a local row
    bool newDay = false;
    bool compact = false;
    bool unreadDivider = false;
    bool blocked = false;
    bool highlighted = false;
    const StoatMessage *replyTo = nullptr; // the quoted message when loaded
};

ZUNO_APP_EXPORT bool sameDay(const std::optional<QDateTime> &a, const std::optional<QDateTime> &b);
ZUNO_APP_EXPORT bool groupedWithPrev(const MessageListModel &messages, int index);
ZUNO_APP_EXPORT MessageItem buildItem(const ItemContext &ctx, int index);

// year "年" month "月" day "日", no zero padding; empty without a time.
ZUNO_APP_EXPORT QString dateDividerLabel(const std::optional<QDateTime> &time);
// One, two, or the first two names and " 等", then " 正在输入...".
ZUNO_APP_EXPORT QString typingText(const QStringList &names);

// The painted parts of an item; each draws itself across `rect`.
struct DateDivider {
    static constexpr int kHeight = 36;
    static void paint(QPainter &p, const Theme &theme, const QRect &rect, const std::optional<QDateTime> &time);
};
struct UnreadDivider {
    static constexpr int kHeight = 24;
    static inline const QString kText = QStringLiteral("新消息");
    static void paint(QPainter &p, const Theme &theme, const QRect &rect);
};
struct BlockedMessageBar {
    static constexpr int kHeight = 36;
    static inline const QString kText = QStringLiteral("1 条被屏蔽用户的消息");
    static inline const QString kShow = QStringLiteral("显示");
    static void paint(QPainter &p, const Theme &theme, const QRect &rect);
};

// Three dots rising and falling one after another over 1200 ms.
class ZUNO_APP_EXPORT TypingDots : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 1200;
    TypingDots(QColor color, QWidget *parent = nullptr);
    ~TypingDots() override;

    // How far dot k (0..2) is raised, in px, at controller value v (0..1).
    static double lift(int k, double v);
    bool running() const;
    void setColor(QColor c);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QColor color_;
    QVariantAnimation *controller_ = nullptr;
};

// The line between the list and the composer naming who is typing.
class ZUNO_APP_EXPORT TypingIndicator : public QWidget {
    Q_OBJECT
public:
    TypingIndicator(Theme &theme, QWidget *parent = nullptr);
    void setNames(const QStringList &names);
    const QStringList &names() const { return names_; }
    QString text() const { return typingText(names_); }
    TypingDots *dots() const { return dots_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme &theme_;
    TypingDots *dots_ = nullptr;
    QStringList names_;
};

} // namespace zuno
