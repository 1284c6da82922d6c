/*
 * Rewrites message text so that mention tokens read as "@name": the text is split by the markup
 * parser, and the stretches between tokens are copied through unchanged. The UserMap overload only
 * wraps a map lookup around the general one.
 */
#include "features/chat/mention_text.h"

#include "features/chat/markup.h"

namespace zuno {

QString mentionLabel(const QString &userId, const std::optional<QString> &name)
{
    return QStringLiteral("@") + markup::oneLine(name.value_or(userId));
}

QString mentionsAsNames(QStringView text, const UserNameLookup &userName)
{
    if (!text.contains(u"<@"))
        return text.toString();
    // The message view finds mentions block by block, so a token inside a code
    // block is no chip there and stays as written here too.
    QList<qsizetype> lineStarts{0};
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text[i] == u'\n')
            lineStarts.append(i + 1);
    QString out;
    out.reserve(text.size());
    qsizetype copied = 0;
    for (const markup::Block &b : markup::parseBlocks(text)) {
        // Span offsets count from the block's own text, so the start of its first line plus
        // textStart turns them into offsets in the whole message.
        const qsizetype base = lineStarts[b.firstLine] + b.textStart;
        for (const markup::Span &s : b.spans) {
            if (s.kind != markup::Span::Kind::Mention)
                continue;
            const qsizetype at = base + s.start;
            // Needs blocks and spans in text order, or the slice length would go negative.
            out += text.sliced(copied, at - copied);
            const QString userId = b.text.mid(s.innerStart, s.innerLength);
            out += mentionLabel(userId, userName ? userName(userId) : std::nullopt);
            copied = at + s.length;
        }
    }
    out += text.sliced(copied);
    return out;
}

QString mentionsAsNames(QStringView text, const UserMap &users)
{
    return mentionsAsNames(text, [&users](const QString &id) -> std::optional<QString> {
        if (const StoatUser *u = users.find(id))
            return u->username();
        return std::nullopt;
    });
}

} // namespace zuno
