// One message of the list, painted: a system message as one centred line, any
// other as avatar, header (name in the role colour, time, edit and pin marks),
// the quoted message of a reply, the body (MessageContent), the send-state mark
// and the reaction chips. The row keeps no data of its own: the list lays it out
// for a width, paints it and asks which part lies under a point.
#pragma once

#include "app_export.h"
#include "core/models/stoat_message.h"
#include "features/chat/message_items.h"
#include "state/ready_records.h"

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class QPainter;

namespace zuno {

class SpinnerTicker;

class MessageContent;
class Theme;

// What a row shows besides its message and item.
struct RowPeople {
    QString name;                 // the author's display name, else the author id
    std::optional<QColor> colour; // the role colour, none: the theme's
    QString authorUsername;       // a system line's subject; empty: "系统"
    bool authorKnown = false;
    std::optional<QString> avatarId;
    QString replyAuthor; // "@" + this in the quote: username, else the author id
    QString replyText;   // the quote's second part (quoteText)
    QString selfId;
};

struct RowGeometry {
    int height = 0;
    QRect dateDivider, unreadDivider, blockedBar;
    QRect row; // the message's own area (background, gestures)
    bool system = false;
    QRect avatar, quote, header, name, time, pin, body, mark, editedLine;
    QList<QRect> chips;
    QStringList chipEmoji;
};

// The hovered and highlighted looks, each 0..1 while it fades.
struct RowLook {
    double hover = 0;     // background and time group
    double highlight = 0; // the jump target's tint
    QImage avatar;        // the author's picture when loaded
    SpinnerTicker *spinner = nullptr; // turns the sending mark; still without one
};

class ZUNO_APP_EXPORT MessageRow {
public:
    static constexpr int kAvatarRadius = 18;
    static constexpr int kSidePadding = 16;
    static constexpr int kContentLeft = kSidePadding + 2 * kAvatarRadius + 10;
    static constexpr int kMarkWidth = 22;
    static constexpr int kHeaderHeight = 20;
    static constexpr int kQuoteHeight = 26;
    static constexpr int kChipHeight = 24;

    // Laid out for `width`; `content` is null for a system line or a blocked bar.
    static RowGeometry layout(const Theme &theme, const StoatMessage &m, const MessageItem &item,
                              MessageContent *content, int width);
    static void paint(QPainter &p, const Theme &theme, const RowGeometry &g, const StoatMessage &m,
                      const MessageItem &item, const RowPeople &people, const RowLook &look, MessageContent *content);

    // The text of a system type, or none when the table lacks it.
    static std::optional<QString> systemText(const QString &type);
    // The whole system line: the subject, then the text or "进行了一项操作".
    static QString systemLine(const StoatMessage &m, const RowPeople &people);
    // hh:mm in local time; empty without a time.
    static QString time(const std::optional<QDateTime> &t);
    // The quote's second part: the content with mentions by name, "[附件]", or empty.
    static QString quoteText(const StoatMessage *quoted, const UserMap &users);
    // The chip's text: emoji, a space, the count.
    static QString chipText(const QString &emoji, int count);
};

} // namespace zuno
