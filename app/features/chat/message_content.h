// The body of one message inside its row: the text in the message markup, the
// picture grid, the video cards, audio bubbles and file chips, and the preview
// card of the first web address. The message list is painted, so this is not a
// widget: the row lays it out for a width, paints it, asks what lies under a
// point, and hears `changed()` when a picture or a preview arrives (the height
// may then differ). Text is laid out with QTextLayout as plain text.
//
// Laying out asks for nothing: pictures already in the image cache are used at
// their size, the rest wait for `startLoads()`, which the list calls only for
// rows near the viewport. Decoded pictures stay in the image cache, not here.
#pragma once

#include "app_export.h"
#include "config/instance_config.h"
#include "core/models/stoat_message.h"

#include <QColor>
#include <QImage>
#include <QJsonObject>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QWidget;

namespace zuno {

class SpinnerTicker;

class VoiceBubbles;

class EmbedCache;
class ImageCache;
class ProviderContainer;
class Theme;

// What every content of one list shares. A change of any of it (names, host,
// theme, text scale) means new contents or `invalidate()` on the old ones.
struct MessageContentContext {
    Theme *theme = nullptr; // colours, fonts and the text scale; required
    InstanceConfig instance; // builds the file addresses
    QString selfId;          // the signed-in user: mentions of them stand out
    // The user name for a user id, or none when the user is not known.
    std::function<std::optional<QString>(const QString &userId)> userName;
    ImageCache *images = nullptr; // null: pictures stay as their loading tile
    EmbedCache *embeds = nullptr; // null: no preview card
    VoiceBubbles *voices = nullptr; // the view's audio players; null: bubbles that never played
};

enum class AttachmentKind { Picture, Video, Audio, File };
ZUNO_APP_EXPORT AttachmentKind attachmentKind(const StoatAttachment &attachment);

// The accent colour of a preview: "#" and hexadecimal digits only; bits 16-23,
// 8-15 and 0-7 are red, green and blue. None for anything else.
ZUNO_APP_EXPORT std::optional<QColor> parsePreviewColor(const QString &text);
// What a tap on a preview card opens: the preview's "url" when it is http(s),
// else the address matched in the text.
ZUNO_APP_EXPORT QString previewTarget(const QJsonObject &preview, const QString &matchedUrl);

// What lies under a point of the content.
struct ContentHit {
    enum class Kind {
        None,     // outside every part (a gap, beside a picture)
        Text,     // the text area, not on a chip
        Mention,  // a mention chip: userId
        Everyone, // an "@everyone"/"@here" chip: does nothing
        Picture,  // a grid cell: index among the pictures, url, fileName
        Video,    // a video card: index in attachments(), url, fileName
        Audio,    // an audio bubble: index in attachments(), url, fileName
        File,     // a file chip: index in attachments(), fileName; does nothing
        Preview,  // the preview card: url is what a tap opens
    };
    Kind kind = Kind::None;
    QString userId;
    int index = -1;
    QString url;
    QString fileName;
    QRect rect; // the part hit, in content coordinates

    // The text area (a double click here is the row's double tap).
    bool onText() const { return kind == Kind::Text || kind == Kind::Mention || kind == Kind::Everyone; }
};

class ZUNO_APP_EXPORT MessageContent : public QObject {
    Q_OBJECT
public:
    MessageContent(StoatMessage message, MessageContentContext context, QObject *parent = nullptr);
    ~MessageContent() override;

    const StoatMessage &message() const { return message_; }
    // No text and no attachments: the content takes no room.
    bool isEmpty() const;

    // The size without any wrapping (the widest line, grid or card) and its height.
    QSize naturalSize();
    // The height at `width`; the layout is kept for the last width asked.
    int heightForWidth(int width);
    // Paints at `topLeft`, laid out for `width`.
    void paint(QPainter &painter, const QPoint &topLeft, int width);
    // `pos` relative to the content's top-left, laid out for `width`.
    ContentHit hitTest(const QPoint &pos, int width);

    // Every part at `width` (text area, chips, cells, cards, preview), top to bottom.
    QList<ContentHit> parts(int width);

    // Drops the layouts (theme, text scale or names changed); pictures stay.
    void invalidate();

    // Starts the downloads, decodes and the preview fetch, once. True when
    // something was ready at once, so the layout differs (no `changed()` then).
    bool startLoads();
    bool loadsStarted() const { return loadsStarted_; }
    // A load it started has yet to end: a picture, the preview or its picture.
    bool loadsPending() const;

    // The part's own action for a tap: a mention opens the profile sheet, a
    // picture the viewer, a video and the preview card the system's handler
    // ("无法打开链接" over `context` when none takes it).
    // False when the part does nothing (text, "@everyone", a file chip, none).
    static bool activate(const ContentHit &hit, QWidget *context, ProviderContainer &container);

    // The first web address of the text, or empty.
    const QString &previewUrl() const { return previewUrl_; }

signals:
    // A picture or the preview arrived or failed: measure again and repaint.
    void changed();
    // A picture dropped from memory was decoded again: same layout, new pixels.
    void repaintNeeded();

private:
    struct Layout;
    struct Resources;
    Layout &_layoutFor(int width);
    std::unique_ptr<Layout> _buildLayout(int width);
    void _peekPictures();
    void _resourceChanged();
    bool _applyPreview();
    std::optional<QImage> _cachedPicture(int index) const;
    QCoro::Task<QImage> _fetchPicture(int index);
    QCoro::Task<> _loadPicture(int index);
    void _reloadPicture(int index);
    QCoro::Task<> _loadPreviewImage(QString url);
    void _reloadPreviewImage();
    static QSize previewDecode();

    StoatMessage message_;
    MessageContentContext context_;
    SpinnerTicker *spinner_ = nullptr; // made when a picture first shows loading
    QString previewUrl_;
    std::unique_ptr<Resources> resources_;
    std::unique_ptr<Layout> layout_;
    bool loadsStarted_ = false;
    bool starting_ = false; // loads that end at once need no `changed()`
    bool startChanged_ = false;
};

} // namespace zuno
