#include "features/chat/message_content.h"

#include <QPainter>
#include <QUrl>

namespace zuno {

struct MessageContent::Layout {
    int width = -1;
    int height = 0;
};

struct MessageContent::Resources {};

AttachmentKind attachmentKind(const StoatAttachment &attachment)
{
    if (attachment.isImage())
        return AttachmentKind::Picture;
    if (attachment.isVideo())
        return AttachmentKind::Video;
    if (attachment.isAudio())
        return AttachmentKind::Audio;
    return AttachmentKind::File;
}

std::optional<QColor> parsePreviewColor(const QString &text)
{
    return std::nullopt;
}

QString previewTarget(const QJsonObject &preview, const QString &matchedUrl)
{
    return matchedUrl;
}

MessageContent::MessageContent(StoatMessage message, MessageContentContext context, QObject *parent)
    : QObject(parent), message_(std::move(message)), context_(std::move(context)), resources_(std::make_unique<Resources>())
{
}

MessageContent::~MessageContent() = default;

bool MessageContent::isEmpty() const
{
    return message_.content().isEmpty() && message_.attachments().isEmpty();
}

QSize MessageContent::naturalSize()
{
    return {};
}

int MessageContent::heightForWidth(int width)
{
    return _layoutFor(width).height;
}

void MessageContent::paint(QPainter &painter, const QPoint &topLeft, int width) {}

ContentHit MessageContent::hitTest(const QPoint &pos, int width)
{
    return {};
}

void MessageContent::invalidate()
{
    layout_.reset();
}

bool MessageContent::activate(const ContentHit &hit, QWidget *context, ProviderContainer &container)
{
    return false;
}

MessageContent::Layout &MessageContent::_layoutFor(int width)
{
    if (!layout_ || layout_->width != width) {
        layout_ = std::make_unique<Layout>();
        layout_->width = width;
    }
    return *layout_;
}

void MessageContent::_startLoads() {}

} // namespace zuno

#include "moc_message_content.cpp"
