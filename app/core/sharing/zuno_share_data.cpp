/*
 * Builds the title, body and link of a share from a message, an invitation or the client's own
 * settings, and joins the three into plain text on request. Each factory is a pure function of its
 * arguments, so no order of calls matters.
 */
#include "core/sharing/zuno_share_data.h"

#include <QStringList>

namespace zuno {

namespace {
// The path is taken as decoded text, so a "?" or "#" inside an id is percent-encoded and cannot
// start a query or a fragment.
QUrl hostLink(const InstanceConfig &config, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // The host may carry a port.
    url.setAuthority(config.host());
    url.setPath(path);
    return url;
}
} // namespace

// The content type is tested first; an attachment without one counts as no image and falls through
// to the video and audio tests.
QString attachmentShareLine(const StoatAttachment &attachment)
{
    QString kind;
    if (attachment.contentType().value_or(QString()).startsWith(QLatin1String("image/")))
        kind = QStringLiteral("图片");
    else if (attachment.isVideo())
        kind = QStringLiteral("视频");
    else if (attachment.isAudio())
        kind = QStringLiteral("语音");
    else
        kind = QStringLiteral("附件");
    return QLatin1Char('[') + kind + QStringLiteral("] ") + attachment.filename();
}

ZunoShareData ZunoShareData::message(const QString &authorName, const InstanceConfig &config,
                                     const StoatMessage &message)
{
    QStringList lines;
    for (const StoatAttachment &a : message.attachments())
        lines << attachmentShareLine(a);
    // Joining only the parts that have text keeps blank lines out: a message holding just one file
    // has that file's line as its whole body.
    QStringList parts;
    const QString content = message.content().trimmed();
    if (!content.isEmpty())
        parts << content;
    const QString attachments = lines.join(QLatin1Char('\n'));
    if (!attachments.isEmpty())
        parts << attachments;
    return ZunoShareData(ZunoShareKind::message, authorName + QStringLiteral(" 的消息"), parts.join(QLatin1Char('\n')),
                         hostLink(config, QStringLiteral("/app/channel/") + message.channel() + QLatin1Char('/') +
                                              message.id()));
}

ZunoShareData ZunoShareData::invitation(const QString &spaceName, const QString &inviteLink)
{
    return ZunoShareData(ZunoShareKind::invitation, QStringLiteral("邀请加入 ") + spaceName,
                         QStringLiteral("我在 ZUNO云栖的「") + spaceName + QStringLiteral("」，一起加入吧！"),
                         QUrl(inviteLink));
}

ZunoShareData ZunoShareData::application(const InstanceConfig &config)
{
    return ZunoShareData(ZunoShareKind::application, QStringLiteral("ZUNO云栖"),
                         QStringLiteral("和好友聊天，一起加入社区、交流和语音互动。"), hostLink(config, QStringLiteral("/")));
}

// Both line feeds stay when the body is empty, which leaves a blank line between title and link.
QString ZunoShareData::text() const
{
    return title_ + QLatin1Char('\n') + body_ + QLatin1Char('\n') + linkText();
}

} // namespace zuno
