// The emoji the picker offers: six categories in display order, each an ordered
// list of (emoji, keywords). Keywords are only searched, never shown.
#pragma once

#include <QList>
#include <QString>

namespace zuno {

struct EmojiRow {
    QString emoji;
    QString keywords; // words separated by single spaces: English, Chinese, synonyms
    bool operator==(const EmojiRow &) const = default;
};

struct EmojiCategory {
    QString name;
    QList<EmojiRow> rows;
};

// The whole table, built once.
const QList<EmojiCategory> &emojiTable();

// The rows whose keywords contain the trimmed query, case-insensitively, in table
// order, each emoji once. An empty or blank query finds nothing.
QList<EmojiRow> searchEmoji(const QString &query);

} // namespace zuno
