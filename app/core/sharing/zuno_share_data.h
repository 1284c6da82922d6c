// What is shared: a message, a space invitation or the client itself, as a
// title, a body and a link. Built only by the three factories.
#pragma once

#include "config/instance_config.h"
#include "core/models/stoat_message.h"

#include <QString>
#include <QUrl>

namespace zuno {

// Chooses the caption under the card's QR code.
enum class ZunoShareKind { message, invitation, application };

class ZunoShareData {
public:
    // Title: the author's name + " 的消息"; body: the trimmed content and one line
    // per attachment ("[图片] a.png"), the empty parts left out; link:
    // "https://" + host + "/app/channel/" + channel id + "/" + message id.
    static ZunoShareData message(const QString &authorName, const InstanceConfig &config, const StoatMessage &message);
    static ZunoShareData invitation(const QString &spaceName, const QString &inviteLink);
    static ZunoShareData application(const InstanceConfig &config);

    ZunoShareKind kind() const { return kind_; }
    const QString &title() const { return title_; }
    const QString &body() const { return body_; }
    const QUrl &link() const { return link_; }
    // The link's full text, as copied and put in the QR code.
    QString linkText() const { return link_.toString(QUrl::FullyEncoded); }
    // Title, a line feed, body, a line feed, and the link.
    QString text() const;

    bool operator==(const ZunoShareData &) const = default;

private:
    ZunoShareData(ZunoShareKind kind, QString title, QString body, QUrl link)
        : kind_(kind), title_(std::move(title)), body_(std::move(body)), link_(std::move(link))
    {
    }

    ZunoShareKind kind_;
    QString title_;
    QString body_;
    QUrl link_;
};

// "[" + kind + "] " + file name; the kind is 图片, 视频, 语音 or 附件.
QString attachmentShareLine(const StoatAttachment &attachment);

} // namespace zuno
