/*
 * Turns one chat message into something a list row can measure, paint and press: text blocks,
 * pictures, other attachments and a link preview. The constructor parses the text and picks the
 * pictures; a layout is built on demand for a width and kept until the width or a resource
 * changes, and measuring, painting and hit testing all read it. startLoads asks for the pictures
 * and the preview once, and a finished first load updates its state, drops the layout and signals
 * the row. Painting takes the pixels from the image cache each time and asks for a new decode when
 * they are gone.
 */
#include "features/chat/message_content.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/navigator.h"
#include "core/widgets/open_link.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/user_profile_sheet.h"
#include "features/chat/image_viewer.h"
#include "features/chat/markup.h"
#include "features/chat/mention_text.h"
#include "features/chat/voice_message_bubble.h"
#include "state/embed_cache.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QPointer>
#include <QScopeGuard>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

constexpr double kTextPx = 14;
constexpr double kTextLineHeight = 1.5;
constexpr int kGap = 4;
constexpr int kTile = 120;        // a picture while loading or when it failed
constexpr QSize kSingleCell{280, 320};
constexpr QSize kGridCell{200, 200};
constexpr int kMaxPictures = 4;
constexpr QSize kVideoCard{240, 130};
constexpr int kFileChipHeight = 36;
constexpr int kPreviewMaxWidth = 320;
constexpr int kPreviewBar = 4;
constexpr int kPreviewPad = 10;
constexpr QSize kPreviewImage{300, 140};

const QChar kWordJoiner(0x2060);
const QChar kNarrowNoBreakSpace(0x202F);

// The size is rounded to whole pixels and kept at 1 or more, since Qt refuses a pixel size of 0 or
// less. At scale 1, 12.5 becomes 13.
QFont monoFont(const Theme &theme, double px, int weight = QFont::Normal)
{
    QFont f(QStringLiteral("monospace"));
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(std::max(1, int(std::lround(px * theme.effectiveTextScale()))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

using markup::oneLine;

// Lays out `layout` to `width`, lines `lineHeight` apart (centred in their slot),
// from y = 0; returns the height used. A line with some of the `emoji` ranges
// is at least as tall as the layout's font makes it, its baseline where that
// font puts it: emoji alone would give it the emoji face's smaller ascent.
qreal layoutLines(QTextLayout &layout, qreal width, qreal lineHeight, qreal tabStop = 0, int maxLines = -1,
                  const QList<QTextLayout::FormatRange> &emoji = {})
{
    const QFontMetricsF metrics(layout.font());
    // Two half-open ranges overlap when each starts before the other ends: an emoji at 5 with
    // length 2 touches a line covering 0 to 6, but not one that starts at 7.
    const auto hasEmoji = [&](const QTextLine &line) {
        const int start = line.textStart(), end = line.textStart() + line.textLength();
        return std::any_of(emoji.begin(), emoji.end(), [&](const QTextLayout::FormatRange &r) {
            return r.start < end && r.start + r.length > start;
        });
    };
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    if (tabStop > 0)
        option.setTabStopDistance(tabStop);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal y = 0;
    int count = 0;
    layout.beginLayout();
    while (maxLines < 0 || count < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Padding or an indent can leave zero or a negative width in a narrow row, so a line gets
        // at least one pixel.
        line.setLineWidth(std::max<qreal>(1, width));
        qreal ascent = line.ascent();
        qreal height = line.height();
        if (hasEmoji(line)) {
            ascent = std::max(ascent, metrics.ascent());
            height = std::max(height, std::ceil(ascent + std::max(line.descent(), metrics.descent())));
        }
        const qreal slot = std::max(lineHeight, height);
        // The spare room of the slot is split evenly: a slot of 21 and a height of 17 leave 2
        // pixels above. The difference of the ascents then moves an emoji line down to the font's
        // baseline, 3 pixels for a raised ascent of 13 over its own 10; on other lines the two
        // cancel out.
        line.setPosition(QPointF(0, y + (slot - height) / 2 + ascent - line.ascent()));
        y += slot;
        ++count;
    }
    layout.endLayout();
    return y;
}

// Text drawn line by line, at most maxLines, the last one elided.
struct ElidedLines {
    QFont font;
    QColor color;
    QList<std::pair<QString, QPointF>> lines; // text and baseline position
    qreal height = 0;
};

// Breaks the text with a throwaway QTextLayout and keeps only strings and baselines, so the result
// can be copied into the layout and drawn later without measuring again.
ElidedLines elidedLines(const QString &text, const QFont &font, const QColor &color, qreal width, qreal lineHeight,
                      int maxLines)
{
    ElidedLines out{font, color, {}, 0};
    const QString flat = oneLine(text);
    // The line offsets found in this layout are used to cut `flat` below, so emojiLayoutText has
    // to keep the characters at their indexes.
    QTextLayout layout(emojiLayoutText(flat), font);
    layout.setFormats(emojiFormats(flat));
    layout.setCacheEnabled(false);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    const QFontMetricsF fm(font);
    const qreal slot = std::max(lineHeight, fm.height());
    layout.beginLayout();
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        QString shown = flat.mid(line.textStart(), line.textLength());
        // Only the last permitted line is elided, and only when text is left over. It is handed
        // all the remaining text, not just the part that wrapped onto it.
        if (i == maxLines - 1 && line.textStart() + line.textLength() < flat.size())
            shown = elidedLastLine(flat.mid(line.textStart()), font, width);
        const qreal baseline = out.height + (slot - fm.height()) / 2 + fm.ascent();
        out.lines.append({shown.trimmed(), QPointF(0, baseline)});
        out.height += slot;
    }
    layout.endLayout();
    return out;
}

void drawElided(QPainter &p, const ElidedLines &t, QPointF at)
{
    p.setFont(t.font);
    p.setPen(t.color);
    for (const auto &[text, pos] : t.lines)
        drawPlainText(p, at + pos, text);
}

// Picture `image` drawn to cover `box`, corners rounded.
void drawCover(QPainter &p, const QImage &image, const QRectF &box, qreal radius)
{
    if (image.isNull() || box.isEmpty())
        return;
    const QSizeF src = image.size();
    // The larger ratio makes the picture fill the box both ways, and what sticks out is cut
    // equally at both ends. A 400x200 picture in a 100x100 box gets scale 0.5, so the 200x200
    // square starting at x = 100 is drawn.
    const qreal scale = std::max(box.width() / src.width(), box.height() / src.height());
    const QSizeF shown(box.width() / scale, box.height() / scale);
    const QRectF source(QPointF((src.width() - shown.width()) / 2, (src.height() - shown.height()) / 2), shown);
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    p.save();
    p.setClipPath(clip, Qt::IntersectClip);
    p.drawImage(box, image, source);
    p.restore();
}

// A JSON value as the text the preview shows.
std::optional<QString> jsonText(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return v.toString();
    case QJsonValue::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: {
        const double d = v.toDouble();
        // Whole numbers are written out in full; the general form would turn 1000000 into "1e+06".
        // The bound stays just under 2^53, up to which a double holds each integer exactly, and it
        // also keeps the cast to qint64 in range.
        if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 9.0e15)
            return QString::number(qint64(d));
        return QString::number(d);
    }
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

// The sharpest screen's: a window moved there shows the pictures as sharp.
qreal screenRatio()
{
    return qGuiApp ? std::max<qreal>(1, qGuiApp->devicePixelRatio()) : 1;
}

// A picture that fits keeps its size, a larger one shrinks in proportion: 1000x500 in a 280x320
// box becomes 280x140. The last step keeps a very thin picture at least one pixel each way, and an
// empty size gives the whole box.
QSize fitInside(QSize image, QSize box)
{
    if (image.isEmpty())
        return box;
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio);
    return image.expandedTo(QSize(1, 1));
}

} // namespace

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
    if (!text.startsWith(u'#'))
        return std::nullopt;
    const QStringView digits = QStringView(text).mid(1);
    // Hexadecimal digits only: toULongLong alone would also take blanks and "0x".
    // More than 16 digits do not fit a 64-bit number.
    if (digits.isEmpty() || digits.size() > 16)
        return std::nullopt;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        if (!((u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F')))
            return std::nullopt;
    }
    bool ok = false;
    const quint64 value = digits.toULongLong(&ok, 16);
    if (!ok)
        return std::nullopt;
    return QColor(int((value >> 16) & 0xFF), int((value >> 8) & 0xFF), int(value & 0xFF));
}

QString previewTarget(const QJsonObject &preview, const QString &matchedUrl)
{
    // Only a web page leaves the client from a preview: a page could name
    // "file:" or a custom scheme that the system would hand to some program.
    if (const auto url = jsonText(preview.value(QStringLiteral("url")))) {
        // Strict parsing rejects an address that QUrl would otherwise repair, and the host test
        // rejects one such as "http:/path". What is returned is the string as the page gave it,
        // not QUrl's form of it.
        const QUrl parsed(*url, QUrl::StrictMode);
        const QString scheme = parsed.scheme().toLower();
        if (parsed.isValid() && (scheme == u"http" || scheme == u"https") && !parsed.host().isEmpty())
            return *url;
    }
    return matchedUrl;
}

// ---------------------------------------------------------------------------

struct MessageContent::Resources {
    // Idle: nothing asked for yet; drawn like Loading.
    enum class State { Idle, Loading, Ready, Failed };
    struct Picture {
        int attachment = -1;
        QString url;
        std::optional<QString> localPath;
        QSize box;
        // Only the decoded size is kept: the picture itself stays in the image
        // cache, so contents of rows nobody sees hold no pixels.
        QSize size;
        State state = State::Idle;
        // True while a Ready picture that left the cache is decoded again. The state stays Ready
        // meanwhile, so the layout keeps the cell's size.
        bool reloading = false;
        // At the size the cell is drawn in device pixels: a picture scaled at
        // each paint hands the work to Qt's painting threads and waits for them.
        QSize decodeSize() const { return box * screenRatio(); }
    };
    QList<markup::Block> blocks;
    std::vector<Picture> pictures;
    Subscription previewSub;
    std::optional<QJsonObject> preview;
    QString previewImageUrl;
    // Starts as Loading and means something only while previewImageUrl is not empty.
    State previewImageState = State::Loading;
    bool previewImageReloading = false;
};

// All geometry for one width, relative to the content's top left corner, so that painting and hit
// testing work from the same rects. Pictures and attachments are named by index, not copied.
struct MessageContent::Layout {
    struct Chip {
        QRectF rect;
        QString userId; // empty for "@everyone"/"@here"
        bool strong = false;
    };
    struct Text {
        std::unique_ptr<QTextLayout> layout;
        QPointF pos;
        std::unique_ptr<QTextLayout> marker;
        QPointF markerPos;
        QRectF codeBox;  // code blocks
        QRectF quoteBar; // quotes
    };
    struct Cell {
        QRect rect;
        int picture = -1;
    };
    struct Card {
        QRect rect;
        int attachment = -1;
        AttachmentKind kind = AttachmentKind::File;
        QString name; // elided
    };
    struct Preview {
        QRect rect;
        QColor accent;
        QString target;
        QPoint textAt;
        std::vector<std::pair<ElidedLines, qreal>> texts; // and their top
        QRect imageRect;
    };

    int width = -1;
    int height = 0;
    QRectF textArea;
    std::vector<Text> texts;
    std::vector<Chip> chips;
    std::vector<Cell> cells;
    std::vector<Card> cards;
    std::optional<Preview> preview;
};

// Parsing and choosing pictures happen here once, as neither depends on the width; nothing is
// fetched before startLoads. The theme must be set, since each layout reads it. The image cache,
// embeds, voices and name lookup may be missing and are tested before use.
MessageContent::MessageContent(StoatMessage message, MessageContentContext context, QObject *parent)
    : QObject(parent), message_(std::move(message)), context_(std::move(context)),
      resources_(std::make_unique<Resources>())
{
    Q_ASSERT(context_.theme);
    if (!message_.content().isEmpty()) {
        resources_->blocks = markup::parseBlocks(message_.content());
        const markup::UrlMatch url = markup::findUrl(message_.content());
        if (url.found())
            previewUrl_ = message_.content().mid(url.start, url.length);
    }
    const auto &attachments = message_.attachments();
    // All pictures are counted before one is given a box, because the first one's box depends on
    // whether a second follows.
    int pictureCount = 0;
    for (int i = 0; i < attachments.size(); ++i) {
        if (attachmentKind(attachments[i]) == AttachmentKind::Picture)
            ++pictureCount;
    }
    // The limit counts pictures, not attachments. A picture past the fourth gets no cell and no
    // file chip either, as the card loop passes over pictures.
    for (int i = 0; i < attachments.size() && int(resources_->pictures.size()) < kMaxPictures; ++i) {
        const StoatAttachment &a = attachments[i];
        if (attachmentKind(a) != AttachmentKind::Picture)
            continue;
        Resources::Picture p;
        p.attachment = i;
        p.url = context_.instance.fileUrl(QStringLiteral("attachments"), a.id());
        p.localPath = a.localPath();
        p.box = pictureCount == 1 ? kSingleCell : kGridCell;
        resources_->pictures.push_back(std::move(p));
    }
    if (context_.voices) {
        // The signal carries an address and may concern another message's recording, so this
        // message's own addresses are collected to filter it. Without an audio attachment no
        // connection is made.
        QSet<QString> audio;
        for (const StoatAttachment &a : attachments)
            if (attachmentKind(a) == AttachmentKind::Audio)
                audio.insert(context_.instance.fileUrl(QStringLiteral("attachments"), a.id()));
        if (!audio.isEmpty())
            connect(context_.voices, &VoiceBubbles::changed, this, [this, audio](const QString &url) {
                if (audio.contains(url))
                    emit changed();
            });
    }
}

// Has to stand after the two structs above, because a unique_ptr member can only destroy a
// complete type.
MessageContent::~MessageContent() = default;

bool MessageContent::isEmpty() const
{
    return message_.content().isEmpty() && message_.attachments().isEmpty();
}

// For changes the width check cannot see, such as a new theme, text scale or user name. The next
// measure or paint builds the layout again; no signal is sent and the loaded resources stay.
void MessageContent::invalidate()
{
    layout_.reset();
}

int MessageContent::heightForWidth(int width)
{
    return _layoutFor(width).height;
}

// The wide layout is thrown away after measuring. The closing heightForWidth call then leaves the
// kept layout at the natural width, so a paint at that width needs no new one.
QSize MessageContent::naturalSize()
{
    // Wide enough that nothing wraps; the widest part then sets the width.
    constexpr int kUnbounded = 100000;
    int natural = 0;
    {
        const std::unique_ptr<Layout> wide = _buildLayout(kUnbounded);
        for (const auto &t : wide->texts) {
            // A code box spans the whole unbounded width here, so its rect says nothing about the
            // width needed; the text width of the lines is measured instead.
            qreal w = 0;
            for (int i = 0; i < t.layout->lineCount(); ++i)
                w = std::max(w, t.layout->lineAt(i).naturalTextWidth());
            if (!t.codeBox.isNull())
                w += 2 * 8;
            natural = std::max(natural, int(std::ceil(t.pos.x() + w)));
        }
        // QRect::right() is left + width - 1: a cell at x = 0 that is 200 wide has right() 199 and
        // needs 200.
        for (const auto &c : wide->cells)
            natural = std::max(natural, c.rect.right() + 1);
        for (const auto &c : wide->cards)
            natural = std::max(natural, c.rect.right() + 1);
        if (wide->preview)
            natural = std::max(natural, wide->preview->rect.right() + 1);
    }
    return {natural, heightForWidth(std::max(1, natural))};
}

// Only one width is kept, so asking for two widths in turn rebuilds each time. The reference holds
// until a call with another width, invalidate() or a resource change.
MessageContent::Layout &MessageContent::_layoutFor(int width)
{
    width = std::max(1, width);
    if (!layout_ || layout_->width != width)
        layout_ = _buildLayout(width);
    return *layout_;
}

// Stacks text, pictures, other attachments and the preview from top to bottom, with y as the
// height used so far. The parts after the text put their gap before themselves, and only when y is
// above 0, so a message without text starts at the top edge.
std::unique_ptr<MessageContent::Layout> MessageContent::_buildLayout(int width)
{
    // Has to come first: the cell sizes below depend on which pictures are Ready.
    _peekPictures();
    const Theme &theme = *context_.theme;
    const ColorScheme &colors = theme.colors();
    const double scale = theme.effectiveTextScale();
    auto out = std::make_unique<Layout>();
    out->width = width;
    qreal y = 0;

    // The text, block by block.
    if (!message_.content().isEmpty()) {
        const QFont base = theme.font(kTextPx);
        const qreal lineHeight = kTextPx * kTextLineHeight * scale;
        const QFont chipFont = theme.font(13, 600);
        const QFontMetricsF chipMetrics(chipFont);

        // Lays out one block's inline text at (x, top), w wide, appends it to out->texts and its
        // chips to out->chips, and returns the height. The quote and list cases rely on
        // texts.back() being this text right after the call.
        const auto inlineLayout = [&](const markup::Block &b, const QFont &font, qreal lineH, qreal x, qreal w,
                                      qreal top) -> qreal {
            QString shown;
            QList<QTextLayout::FormatRange> formats;
            struct ChipRange {
                int start, length;
                QString userId;
                bool strong;
            };
            QList<ChipRange> chips;
            for (const markup::Span &s : b.spans) {
                const QStringView inner = QStringView(b.text).mid(s.innerStart, s.innerLength);
                // The inner part leaves out the markers, so ranges must count in `shown`, not in
                // b.text. In "a **b**" the bold letter stands at index 4 of the block but at index
                // 2 of what is shown.
                const int start = int(shown.size());
                QTextCharFormat f;
                switch (s.kind) {
                case markup::Span::Kind::Plain:
                    shown += inner;
                    continue;
                case markup::Span::Kind::Bold:
                    f.setFontWeight(700);
                    break;
                case markup::Span::Kind::Italic:
                    f.setFontItalic(true);
                    break;
                case markup::Span::Kind::Strike:
                    f.setFontStrikeOut(true);
                    break;
                case markup::Span::Kind::Code:
                    f.setFontFamilies(QStringList{QStringLiteral("monospace")});
                    f.setFontStyleHint(QFont::Monospace);
                    f.setProperty(QTextFormat::FontPixelSize, monoFont(theme, 13).pixelSize());
                    f.setBackground(colors.surfaceContainerHigh);
                    break;
                case markup::Span::Kind::Mention:
                case markup::Span::Kind::Everyone: {
                    // An empty userId marks "@everyone" and "@here": there is nobody to look up,
                    // and the chip keeps the text as typed. parts() tells the two kinds of chip
                    // apart by it.
                    const bool everyone = s.kind == markup::Span::Kind::Everyone;
                    const QString userId = everyone ? QString() : inner.toString();
                    QString label = everyone ? inner.toString() : QString();
                    if (!everyone) {
                        std::optional<QString> name;
                        if (context_.userName)
                            name = context_.userName(userId);
                        label = mentionLabel(userId, name);
                    }
                    // A chip is one piece: no break inside it. The joiners go
                    // between whole characters, so an emoji sequence stays one.
                    QString glued;
                    glued.reserve(label.size() * 2 + 2);
                    glued += kNarrowNoBreakSpace;
                    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, label);
                    qsizetype from = 0;
                    // toNextBoundary gives -1 at the end, which stops the loop. "@Al" becomes a
                    // narrow space, then "@", "A" and "l" each followed by a joiner, then a narrow
                    // space: 8 units, just what was reserved.
                    for (qsizetype to = graphemes.toNextBoundary(); to > from; to = graphemes.toNextBoundary()) {
                        glued += QStringView(label).mid(from, to - from);
                        glued += kWordJoiner;
                        from = to;
                    }
                    glued += kNarrowNoBreakSpace;
                    shown += glued;
                    f.setFontFamilies(chipFont.families());
                    f.setProperty(QTextFormat::FontPixelSize, chipFont.pixelSize());
                    f.setFontWeight(600);
                    f.setForeground(colors.primary);
                    chips.append({start, int(glued.size()), userId,
                                  !everyone && !context_.selfId.isEmpty() && userId == context_.selfId});
                    // A chip adds its own format and skips the shared code after the switch, which
                    // would append `inner`, the raw id, as well.
                    formats.append({start, int(glued.size()), f});
                    continue;
                }
                }
                shown += inner;
                formats.append({start, int(inner.size()), f});
            }
            // Emoji last: they set only the face, over bold, chips and code.
            const QList<QTextLayout::FormatRange> emoji = emojiFormats(shown);
            formats += emoji;
            Layout::Text t;
            t.layout = std::make_unique<QTextLayout>(emojiLayoutText(shown), font);
            t.layout->setFormats(formats);
            const qreal h = layoutLines(*t.layout, w, lineH, 0, -1, emoji);
            t.pos = QPointF(x, top);
            // The rects can be found only once the lines are broken. A chip wider than the line is
            // still cut in spite of the joiners, so it is intersected with each line and gets one
            // rect per line: a chip over 10 to 30, with a break at 25, gives 10 to 25 and 25 to
            // 30.
            for (const ChipRange &c : chips) {
                for (int i = 0; i < t.layout->lineCount(); ++i) {
                    const QTextLine line = t.layout->lineAt(i);
                    const int a = std::max(c.start, line.textStart());
                    const int e = std::min(c.start + c.length, line.textStart() + line.textLength());
                    if (a >= e)
                        continue;
                    const qreal x1 = line.cursorToX(a);
                    const qreal x2 = line.cursorToX(e);
                    const qreal chipH = chipMetrics.height() + 2;
                    // The top lies one pixel above the chip font's ascent, measured from the
                    // line's baseline, and the two pixels added to the height leave one below the
                    // descent as well. The max below keeps the chip from rising above its line.
                    const qreal cy = line.y() + line.ascent() - chipMetrics.ascent() - 1;
                    out->chips.push_back({QRectF(x + std::min(x1, x2), top + std::max(line.y(), cy),
                                                 std::abs(x2 - x1), chipH),
                                          c.userId, c.strong});
                }
            }
            out->texts.push_back(std::move(t));
            return h;
        };

        for (const markup::Block &b : resources_->blocks) {
            switch (b.kind) {
            case markup::Block::Kind::Code: {
                constexpr int kPad = 8;
                y += kGap;
                QString code = b.text;
                // QTextLayout starts a new line at U+2028 but not at a newline. One character
                // replaces one, so indexes stay the same.
                code.replace(u'\n', QChar::LineSeparator);
                Layout::Text t;
                const QFont mono = monoFont(theme, 12.5);
                t.layout = std::make_unique<QTextLayout>(emojiLayoutText(code), mono);
                const QList<QTextLayout::FormatRange> emoji = emojiFormats(code);
                t.layout->setFormats(emoji);
                const qreal tab = QFontMetricsF(mono).horizontalAdvance(QLatin1Char(' ')) * 4;
                const qreal h = layoutLines(*t.layout, width - 2 * kPad, 12.5 * 1.45 * scale, tab, -1, emoji);
                t.pos = QPointF(kPad, y + kPad);
                t.codeBox = QRectF(0, y, width, h + 2 * kPad);
                y += h + 2 * kPad + kGap;
                out->texts.push_back(std::move(t));
                break;
            }
            case markup::Block::Kind::Quote: {
                constexpr int kIndent = 10;
                // Two pixels stay free above and below while the bar is as tall as the text, so
                // the bars of two quotes in a row stand four pixels apart.
                const qreal top = y + 2;
                const qreal h = inlineLayout(b, base, lineHeight, kIndent, width - kIndent, top);
                out->texts.back().quoteBar = QRectF(0, top, 3, h);
                y = top + h + 2;
                break;
            }
            case markup::Block::Kind::Heading: {
                static constexpr double kSizes[] = {20, 17, 15};
                // The clamp keeps the index inside the table: level 2 gives 17 pixels, and level 5
                // would take the smallest size, 15, like level 3.
                const double px = kSizes[std::clamp(b.level, 1, 3) - 1];
                y += b.level == 1 ? 10 : 6;
                y += inlineLayout(b, theme.font(px, 700), px * 1.3 * scale, 0, width, y) + 2;
                break;
            }
            case markup::Block::Kind::ListItem: {
                // A 20-pixel slot, wider when a long number needs it.
                const QFont markerFont = theme.font(kTextPx, 700);
                // A marker 12 pixels wide keeps the 20-pixel slot; one 25 wide gets 29, and its
                // text starts and wraps that much further in.
                const int kSlot = std::max(20, int(std::ceil(QFontMetricsF(markerFont).horizontalAdvance(b.marker))) + 4);
                const qreal h = inlineLayout(b, base, lineHeight, kSlot, width - kSlot, y);
                Layout::Text &t = out->texts.back();
                t.marker = std::make_unique<QTextLayout>(b.marker, markerFont);
                QTextOption noWrap;
                noWrap.setWrapMode(QTextOption::NoWrap);
                t.marker->setTextOption(noWrap);
                t.marker->beginLayout();
                QTextLine line = t.marker->createLine();
                line.setLineWidth(kSlot);
                line.setPosition(QPointF(0, (std::max(lineHeight, line.height()) - line.height()) / 2));
                t.marker->endLayout();
                t.markerPos = QPointF(0, y);
                y += h;
                break;
            }
            case markup::Block::Kind::Blank:
                y += 10;
                break;
            case markup::Block::Kind::Paragraph:
                y += inlineLayout(b, base, lineHeight, 0, width, y);
                break;
            }
        }
        // Covers the full width, not just the glyphs, so a press beside a short line still counts
        // as text.
        out->textArea = QRectF(0, 0, width, y);
    }

    // Pictures: one larger cell, or up to four wrapping cells.
    if (!resources_->pictures.empty()) {
        if (y > 0)
            y += kGap;
        int x = 0;
        int rowHeight = 0;
        for (int i = 0; i < int(resources_->pictures.size()); ++i) {
            const Resources::Picture &p = resources_->pictures[size_t(i)];
            QSize box(std::min(p.box.width(), width), p.box.height());
            // A picture that is not ready holds a square tile, so its cell can change size when it
            // arrives; this is why a finished load drops the layout and signals the row.
            QSize cell = p.state == Resources::State::Ready ? fitInside(p.size, box)
                                                            : QSize(std::min(kTile, width), kTile);
            // A cell moves to the next row when it would pass the right edge, unless it is the
            // first in its row. At width 500, cells of 200 stand at 0 and 204; a third would end
            // at 608 and wraps.
            if (x > 0 && x + cell.width() > width) {
                y += rowHeight + kGap;
                x = 0;
                rowHeight = 0;
            }
            out->cells.push_back({QRect(QPoint(x, int(y)), cell), i});
            x += cell.width() + kGap;
            rowHeight = std::max(rowHeight, cell.height());
        }
        y += rowHeight;
    }

    // The other attachments, in message order.
    const auto &attachments = message_.attachments();
    for (int i = 0; i < attachments.size(); ++i) {
        const AttachmentKind kind = attachmentKind(attachments[i]);
        if (kind == AttachmentKind::Picture)
            continue;
        if (y > 0)
            y += kGap;
        Layout::Card card;
        card.attachment = i;
        card.kind = kind;
        QSize size;
        switch (kind) {
        case AttachmentKind::Video: {
            size = QSize(std::min(kVideoCard.width(), width), kVideoCard.height());
            card.name = elidedPlainText(oneLine(attachments[i].filename()), theme.font(11), size.width() - 16);
            break;
        }
        case AttachmentKind::Audio:
            size = VoiceMessageBubble::preferredSize().boundedTo(QSize(width, 1000));
            card.name = elidedPlainText(oneLine(attachments[i].filename()), theme.font(13), size.width() - 48);
            break;
        case AttachmentKind::File:
        case AttachmentKind::Picture: {
            const QFont font = theme.font(13);
            const QString name = oneLine(attachments[i].filename());
            constexpr int kChrome = 10 + 18 + 8 + 10; // padding, icon, gap, padding
            // Adds up to 46, the 36 pixels left of the name and 10 right of it that paint()
            // leaves, so the two places must change together.
            const int natural = int(std::ceil(plainTextWidth(name, font))) + kChrome;
            size = QSize(std::min(natural, width), kFileChipHeight);
            card.name = elidedPlainText(name, font, std::max(0, size.width() - kChrome));
            break;
        }
        }
        card.rect = QRect(QPoint(0, int(y)), size);
        y += size.height();
        out->cards.push_back(std::move(card));
    }

    // The preview card of the first address, once it is known to be a page.
    if (resources_->preview) {
        const QJsonObject &map = *resources_->preview;
        if (y > 0)
            y += 6;
        Layout::Preview pv;
        const int cardWidth = std::min(kPreviewMaxWidth, width);
        // What is left beside the bar and between the pads: 320 - 4 - 20 = 296 on a full card.
        // That is less than the width of kPreviewImage, so the picture gets 296 too.
        const qreal inner = std::max(1, cardWidth - kPreviewBar - 2 * kPreviewPad);
        const auto text = [&](const char *key) { return jsonText(map.value(QLatin1String(key))); };
        const std::optional<QString> colour = text("colour");
        pv.accent = (colour ? parsePreviewColor(*colour) : std::nullopt).value_or(colors.primary);
        pv.target = previewTarget(map, previewUrl_);
        qreal h = 0;
        const auto add = [&](const ElidedLines &t) {
            if (h > 0)
                h += kGap;
            pv.texts.push_back({t, h});
            h += t.height;
        };
        if (const auto site = text("site_name"))
            add(elidedLines(*site, theme.font(11), colors.onSurfaceVariant, inner, 11 * 1.3 * scale, 1));
        if (const auto title = text("title"))
            add(elidedLines(*title, theme.font(13.5, 600), colors.primary, inner, 13.5 * 1.3 * scale, 2));
        if (const auto description = text("description"); description && !description->isEmpty())
            add(elidedLines(*description, theme.font(12.5), colors.onSurfaceVariant, inner, 12.5 * 1.4 * scale, 3));
        // The picture's space is kept while it loads, so its arrival does not change the card's
        // height; only a failure gives the space up.
        if (!resources_->previewImageUrl.isEmpty() && resources_->previewImageState != Resources::State::Failed) {
            if (h > 0)
                h += 6;
            pv.imageRect = QRect(kPreviewBar + kPreviewPad, kPreviewPad + int(h),
                                 std::min(kPreviewImage.width(), int(inner)), kPreviewImage.height());
            h += kPreviewImage.height();
        }
        pv.rect = QRect(0, int(y), cardWidth, int(std::ceil(h)) + 2 * kPreviewPad);
        // imageRect was placed as if the card stood at y = 0 and is moved down here. Moving a null
        // rect leaves it null, so the test in paint() still holds for a card without a picture.
        pv.imageRect.translate(0, int(y));
        pv.textAt = QPoint(kPreviewBar + kPreviewPad, int(y) + kPreviewPad);
        y += pv.rect.height();
        out->preview = std::move(pv);
    }

    out->height = int(std::ceil(y));
    return out;
}

// Draws code boxes and quote bars first, then the chips, then the text, so no fill covers a glyph.
// The painter is moved to topLeft because the layout's rects count from the content's own corner.
// Painting can also start a reload.
void MessageContent::paint(QPainter &p, const QPoint &topLeft, int width)
{
    if (isEmpty())
        return;
    const Layout &l = _layoutFor(width);
    const Theme &theme = *context_.theme;
    const ColorScheme &colors = theme.colors();
    const QColor textColor = message_.failed()    ? colors.error
                             : message_.pending() ? colors.onSurfaceVariant
                                                  : colors.onSurface;
    p.save();
    p.translate(topLeft);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);

    for (const Layout::Text &t : l.texts) {
        if (!t.codeBox.isNull()) {
            QPainterPath box;
            box.addRoundedRect(t.codeBox, 6, 6);
            p.fillPath(box, colors.surfaceContainerLowest);
        }
        if (!t.quoteBar.isNull())
            p.fillRect(t.quoteBar, withAlpha(colors.onSurfaceVariant, 0.4));
    }
    for (const Layout::Chip &c : l.chips) {
        QPainterPath chip;
        chip.addRoundedRect(c.rect, 4, 4);
        p.fillPath(chip, withAlpha(colors.primary, c.strong ? 0.45 : 0.18));
    }
    p.setPen(textColor);
    for (const Layout::Text &t : l.texts) {
        t.layout->draw(&p, t.pos);
        if (t.marker)
            t.marker->draw(&p, t.markerPos);
    }

    for (const Layout::Cell &c : l.cells) {
        const Resources::Picture &pic = resources_->pictures[size_t(c.picture)];
        const QRectF r(c.rect);
        QPainterPath box;
        box.addRoundedRect(r, 8, 8);
        std::optional<QImage> image;
        Resources::State shown = pic.state;
        if (shown == Resources::State::Ready) {
            image = _cachedPicture(c.picture);
            if (!image) {
                // Dropped from memory since: decoded again, at the same size.
                _reloadPicture(c.picture);
                // Only the local value changes: pic.state stays Ready, so the cell keeps its size
                // while the spinner shows.
                shown = Resources::State::Loading;
            }
        }
        switch (shown) {
        case Resources::State::Ready:
            drawCover(p, *image, r, 8);
            break;
        case Resources::State::Idle:
        case Resources::State::Loading: {
            p.fillPath(box, colors.surfaceContainerHigh);
            if (!spinner_)
                spinner_ = new SpinnerTicker(this);
            spinner_->paint(p, QRectF(r.center() - QPointF(9, 9), QSizeF(18, 18)), colors.onSurfaceVariant);
            break;
        }
        case Resources::State::Failed:
            p.fillPath(box, colors.surfaceContainerHigh);
            p.setPen(colors.onSurfaceVariant);
            // A picture from a local path shows the broken picture icon; one from the server shows
            // a text saying that the picture failed to load.
            if (pic.localPath) {
                paintIcon(p, Icon::BrokenPicture, QRectF(r.center() - QPointF(16, 16), QSizeF(32, 32)),
                          colors.onSurfaceVariant);
            } else {
                p.setFont(theme.font(12));
                p.drawText(r, Qt::AlignCenter | Qt::TextWordWrap, QStringLiteral("图片加载失败"));
            }
            break;
        }
    }

    for (const Layout::Card &c : l.cards) {
        const QRectF r(c.rect);
        QPainterPath box;
        switch (c.kind) {
        case AttachmentKind::Video: {
            box.addRoundedRect(r, 8, 8);
            p.fillPath(box, Qt::black);
            const QPointF mid = r.center() - QPointF(0, 8);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 255, 255, 60));
            p.drawEllipse(mid, 22, 22);
            paintIcon(p, Icon::Play, QRectF(mid - QPointF(16, 16), QSizeF(32, 32)), Qt::white);
            p.setFont(theme.font(11));
            p.setPen(QColor(255, 255, 255, 190));
            drawPlainText(p, QRectF(r.left() + 8, r.bottom() - 24, r.width() - 16, 20),
                          Qt::AlignLeft | Qt::AlignVCenter, c.name);
            break;
        }
        case AttachmentKind::Audio: {
            const StoatAttachment &a = message_.attachments()[c.attachment];
            // Looked up at each paint instead of being kept in the layout, so a change in playback
            // needs no new layout to show.
            const VoiceMessageBubbleState *state =
                context_.voices ? context_.voices->find(context_.instance.fileUrl(QStringLiteral("attachments"), a.id()))
                                : nullptr;
            VoiceMessageBubble::paintBubble(p, r, state, a.filename(), theme);
            break;
        }
        case AttachmentKind::File:
        case AttachmentKind::Picture: {
            box.addRoundedRect(r, 8, 8);
            p.fillPath(box, colors.surfaceContainerHigh);
            paintIcon(p, Icon::File, QRectF(r.left() + 8, r.center().y() - 11, 22, 22), colors.onSurfaceVariant);
            p.setFont(theme.font(13));
            p.setPen(colors.onSurface);
            drawPlainText(p, QRectF(r.left() + 36, r.top(), r.width() - 46, r.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, c.name);
            break;
        }
        }
    }

    if (l.preview) {
        const Layout::Preview &pv = *l.preview;
        const QRectF r(pv.rect);
        QPainterPath box;
        box.addRoundedRect(r, 8, 8);
        p.fillPath(box, colors.surfaceContainerHigh);
        p.save();
        p.setClipPath(box);
        p.fillRect(QRectF(r.left(), r.top(), kPreviewBar, r.height()), pv.accent);
        p.restore();
        for (const auto &[text, top] : pv.texts)
            drawElided(p, text, QPointF(pv.textAt) + QPointF(0, top));
        // While the picture loads, nothing is drawn here and the card's fill shows through. One
        // dropped from memory is asked for again, and the repaint comes once that load has ended.
        if (!pv.imageRect.isNull() && resources_->previewImageState == Resources::State::Ready) {
            if (auto image = context_.images ? context_.images->peek(resources_->previewImageUrl, previewDecode())
                                             : std::nullopt)
                drawCover(p, *image, QRectF(pv.imageRect), 6);
            else
                _reloadPreviewImage();
        }
    }
    p.restore();
}

// The areas come from the layout that paint() uses, in the same order from text to preview. Mind
// the index: for a picture it is the place among the pictures, for a card the place among the
// message's attachments.
QList<ContentHit> MessageContent::parts(int width)
{
    QList<ContentHit> out;
    if (isEmpty())
        return out;
    const Layout &l = _layoutFor(width);
    const auto &attachments = message_.attachments();
    if (!l.textArea.isEmpty()) {
        ContentHit h;
        h.kind = ContentHit::Kind::Text;
        h.rect = l.textArea.toAlignedRect();
        out.append(h);
    }
    for (const Layout::Chip &c : l.chips) {
        ContentHit h;
        h.kind = c.userId.isEmpty() ? ContentHit::Kind::Everyone : ContentHit::Kind::Mention;
        h.userId = c.userId;
        // Grows the rect outward to whole pixels, so no edge of the chip is lost to rounding: 10.4
        // to 20.2 becomes 10 to 21.
        h.rect = c.rect.toAlignedRect();
        out.append(h);
    }
    for (const Layout::Cell &c : l.cells) {
        const Resources::Picture &pic = resources_->pictures[size_t(c.picture)];
        ContentHit h;
        h.kind = ContentHit::Kind::Picture;
        h.index = c.picture;
        h.url = pic.url;
        h.fileName = attachments[pic.attachment].filename();
        h.rect = c.rect;
        out.append(h);
    }
    for (const Layout::Card &c : l.cards) {
        ContentHit h;
        h.kind = c.kind == AttachmentKind::Video   ? ContentHit::Kind::Video
                 : c.kind == AttachmentKind::Audio ? ContentHit::Kind::Audio
                                                   : ContentHit::Kind::File;
        h.index = c.attachment;
        h.url = context_.instance.fileUrl(QStringLiteral("attachments"), attachments[c.attachment].id());
        h.fileName = attachments[c.attachment].filename();
        h.rect = c.rect;
        out.append(h);
    }
    if (l.preview) {
        ContentHit h;
        h.kind = ContentHit::Kind::Preview;
        h.url = l.preview->target;
        h.rect = l.preview->rect;
        out.append(h);
    }
    return out;
}

// `pos` counts from the content's top left corner. A chip broken over two lines answers on both,
// as each line's piece is a part of its own, and a position outside all parts gives a default hit.
ContentHit MessageContent::hitTest(const QPoint &pos, int width)
{
    // Chips lie inside the text area: they come first.
    const QList<ContentHit> all = parts(width);
    for (const ContentHit &h : all) {
        if ((h.kind == ContentHit::Kind::Mention || h.kind == ContentHit::Kind::Everyone) && h.rect.contains(pos))
            return h;
    }
    for (const ContentHit &h : all) {
        if (h.rect.contains(pos))
            return h;
    }
    return {};
}

// Returns whether the press was used. The work is detached, so true means started, not finished.
// Audio and file hits give false, as nothing is opened for them here.
bool MessageContent::activate(const ContentHit &hit, QWidget *context, ProviderContainer &container)
{
    switch (hit.kind) {
    case ContentHit::Kind::Mention:
        if (!context || hit.userId.isEmpty())
            return false;
        detach(showUserProfileSheet(context, container, hit.userId), QStringLiteral("[chat] profile:"));
        return true;
    case ContentHit::Kind::Picture: {
        Navigator *nav = context ? Navigator::of(context) : nullptr;
        if (!nav)
            return false;
        detach(nav->push(new ImageViewer(container, hit.url, hit.fileName)), QStringLiteral("[chat] viewer:"));
        return true;
    }
    case ContentHit::Kind::Video:
    case ContentHit::Kind::Preview:
        if (hit.url.isEmpty())
            return false;
        detach(openLinkOutside(context, container.plugins(), QUrl(hit.url)), QStringLiteral("[chat] open link:"));
        return true;
    case ContentHit::Kind::None:
    case ContentHit::Kind::Text:
    case ContentHit::Kind::Everyone:
    case ContentHit::Kind::Audio:
    case ContentHit::Kind::File:
        return false;
    }
    return false;
}

// 300 pixels times the screen ratio, so 450 at 1.5. Each lookup and load of the preview picture
// asks with this size, and they have to stay the same to find each other's result.
QSize MessageContent::previewDecode()
{
    return QSize(int(std::ceil(kPreviewImage.width() * screenRatio())), 0);
}

std::optional<QImage> MessageContent::_cachedPicture(int index) const
{
    const Resources::Picture &p = resources_->pictures[size_t(index)];
    if (!context_.images)
        return std::nullopt;
    return p.localPath ? context_.images->peekFile(*p.localPath, p.decodeSize())
                       : context_.images->peek(p.url, p.decodeSize());
}

void MessageContent::_peekPictures()
{
    // What is in memory already is laid out at its size at once; nothing is
    // asked for here, so measuring a row costs no request and no decode.
    for (int i = 0; i < int(resources_->pictures.size()); ++i) {
        Resources::Picture &p = resources_->pictures[size_t(i)];
        // A Loading picture can turn Ready here too, when the cache has been filled meanwhile.
        // This runs while a layout is being built, so it must neither drop the layout nor signal
        // the row.
        if (p.state != Resources::State::Idle && p.state != Resources::State::Loading)
            continue;
        if (auto image = _cachedPicture(i)) {
            p.size = image->size();
            p.state = Resources::State::Ready;
        }
    }
}

// Works once per content; a second call does nothing and returns false. The result tells whether
// the layout was dropped, so the caller knows to measure again: changed() is not emitted for loads
// that end during this call.
bool MessageContent::startLoads()
{
    if (loadsStarted_)
        return false;
    loadsStarted_ = true;
    starting_ = true;
    startChanged_ = false;
    // Clears the flag on each way out, an exception included. Left set, it would keep later loads
    // from emitting changed().
    const auto done = qScopeGuard([this] { starting_ = false; });
    for (int i = 0; i < int(resources_->pictures.size()); ++i) {
        Resources::Picture &p = resources_->pictures[size_t(i)];
        if (p.state != Resources::State::Idle)
            continue;
        if (auto image = _cachedPicture(i)) {
            p.size = image->size();
            p.state = Resources::State::Ready;
            startChanged_ = true;
            continue;
        }
        if (!context_.images)
            continue;
        // Set before the task starts: a load that ends at once sets Ready or Failed itself, and
        // this line would then overwrite it.
        p.state = Resources::State::Loading;
        detach(_loadPicture(i), QStringLiteral("[chat] picture:"));
    }
    if (!previewUrl_.isEmpty() && context_.embeds) {
        Cell<EmbedPreview> &cell = (*context_.embeds)(previewUrl_);
        // The watch reports a preview that arrives later, and the direct call below takes one that
        // is there already. _applyPreview takes a preview only once, so it does no harm when both
        // see the same value.
        resources_->previewSub = cell.watch([this](const EmbedPreview &) {
            if (_applyPreview())
                _resourceChanged();
        });
        if (_applyPreview())
            startChanged_ = true;
    }
    if (startChanged_)
        layout_.reset();
    return startChanged_;
}

bool MessageContent::loadsPending() const
{
    if (!loadsStarted_)
        return false;
    for (const Resources::Picture &p : resources_->pictures)
        if (p.state == Resources::State::Loading || p.reloading)
            return true;
    // A missing preview alone does not mean waiting, since a fetch can end without a value; the
    // cell's loading flag decides.
    if (!previewUrl_.isEmpty() && context_.embeds && !resources_->preview &&
        (*context_.embeds)(previewUrl_).peek().loading)
        return true;
    return !resources_->previewImageUrl.isEmpty() &&
           (resources_->previewImageState == Resources::State::Loading || resources_->previewImageReloading);
}

// Takes the fetched preview over and starts its picture. Returns true only when the card has just
// appeared and the layout must change. context_.embeds must be set; both callers run only after
// that test.
bool MessageContent::_applyPreview()
{
    // The cell is set once, when its fetch ends.
    if (resources_->preview)
        return false;
    const EmbedPreview &now = (*context_.embeds)(previewUrl_).peek();
    if (now.loading || !now.value)
        return false;
    resources_->preview = now.value;
    const QJsonValue image = now.value->value(QStringLiteral("image"));
    if (image.isObject()) {
        if (auto url = jsonText(image.toObject().value(QStringLiteral("url"))); url && !url->isEmpty())
            resources_->previewImageUrl = *url;
    }
    if (!resources_->previewImageUrl.isEmpty()) {
        if (!context_.images) {
            resources_->previewImageState = Resources::State::Failed;
        } else if (context_.images->peek(resources_->previewImageUrl, previewDecode())) {
            resources_->previewImageState = Resources::State::Ready;
        } else {
            detach(_loadPreviewImage(resources_->previewImageUrl), QStringLiteral("[chat] preview picture:"));
        }
    }
    return true;
}

QCoro::Task<QImage> MessageContent::_fetchPicture(int index)
{
    const Resources::Picture &p = resources_->pictures[size_t(index)];
    if (p.localPath)
        return context_.images->loadFile(*p.localPath, p.decodeSize());
    return context_.images->load(p.url, p.decodeSize());
}

QCoro::Task<> MessageContent::_loadPicture(int index)
{
    // The object can be deleted while the load is awaited. The pointer turns null then, and no
    // member may be touched after the co_await before it has been tested.
    QPointer<MessageContent> self(this);
    QSize size;
    try {
        size = (co_await _fetchPicture(index)).size();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] picture failed:" << e.what();
    }
    if (!self)
        co_return;
    Resources::Picture &now = resources_->pictures[size_t(index)];
    // An exception leaves the size empty, as does a null image, so both end as Failed.
    now.state = size.isEmpty() ? Resources::State::Failed : Resources::State::Ready;
    now.size = size;
    _resourceChanged();
}

// Called from paint() for a Ready picture whose pixels left the cache; the flag keeps repeated
// paints to one request. Success needs only a repaint, but a failure swaps the cell for the tile,
// so the row must measure again.
void MessageContent::_reloadPicture(int index)
{
    Resources::Picture &p = resources_->pictures[size_t(index)];
    if (p.reloading || !context_.images)
        return;
    p.reloading = true;
    // The lambda captures nothing on purpose: a coroutine keeps its parameters in its own frame,
    // while captures would be gone with the temporary lambda once this statement ends.
    detach([](QPointer<MessageContent> self, int index, QCoro::Task<QImage> load) -> QCoro::Task<> {
        bool ok = true;
        try {
            co_await std::move(load);
        } catch (...) {
            ok = false;
        }
        if (!self)
            co_return;
        Resources::Picture &p = self->resources_->pictures[size_t(index)];
        p.reloading = false;
        if (!ok) {
            p.state = Resources::State::Failed;
            self->_resourceChanged();
        } else {
            emit self->repaintNeeded(); // same size as before
        }
    }(QPointer<MessageContent>(this), index, _fetchPicture(index)), QStringLiteral("[chat] picture:"));
}

// The address is taken by value, so it lives in the coroutine's frame even when the object and its
// resources go away during the load.
QCoro::Task<> MessageContent::_loadPreviewImage(QString url)
{
    QPointer<MessageContent> self(this);
    QImage image;
    try {
        image = co_await context_.images->load(url, previewDecode());
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] preview picture failed:" << e.what();
    }
    if (!self)
        co_return;
    resources_->previewImageState = image.isNull() ? Resources::State::Failed : Resources::State::Ready;
    _resourceChanged();
}

// The layout is kept throughout, because the card reserves an area for the picture that does not
// depend on its pixels.
void MessageContent::_reloadPreviewImage()
{
    if (resources_->previewImageReloading || !context_.images)
        return;
    resources_->previewImageReloading = true;
    detach([](QPointer<MessageContent> self, QCoro::Task<QImage> load) -> QCoro::Task<> {
        try {
            co_await std::move(load);
        } catch (...) {
        }
        if (!self)
            co_return;
        self->resources_->previewImageReloading = false;
        emit self->repaintNeeded();
    }(QPointer<MessageContent>(this), context_.images->load(resources_->previewImageUrl, previewDecode())),
           QStringLiteral("[chat] preview picture:"));
}

// The way a change that may alter the height reaches the row: the layout is dropped first, so a
// row that measures in answer to changed() gets a fresh one.
void MessageContent::_resourceChanged()
{
    // A load that ended while the loads were being started is already part of
    // the layout being built; telling the row then would measure it re-entrantly.
    layout_.reset();
    if (starting_) {
        startChanged_ = true;
        return;
    }
    emit changed();
}

} // namespace zuno

#include "moc_message_content.cpp"
