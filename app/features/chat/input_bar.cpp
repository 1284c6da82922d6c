/*
 * Builds the message composer: a banner for a reply or an edit, a strip of staged files, and a row
 * with attach, emoji, the text field and one slot shared by microphone and send. State comes in
 * through the setters, and the user's actions go out as signals. Whatever decides between
 * microphone and send, be it text, staged files, an upload, editing or the right to send, ends in
 * updateLastButton, which lets ButtonFade animate the change. Text set by the owner updates the
 * layout but is not reported back as an edit. Colours and icons of the bar's own widgets are
 * applied in restyle, which is bound to the theme.
 */
#include "features/chat/input_bar.h"

#include "core/widgets/icon_font.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/widgets/emoji_text.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QHash>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScrollArea>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace zuno {

namespace {

// Emoji typed in the field draw as the message will: their runs in the
// colour faces. The text stays as typed, so a keycap's selector cannot move
// after its mark (emojiLayoutText); a run held to the colour face alone, with
// no other face for the selector, shapes into the one keycap all the same.
// That face is named by the installed colour faces only: with a missing one
// first, the first keycap shown beside Chinese takes the Chinese face (a digit
// and a box), and every keycap in the field after it too.
class EmojiHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString &text) override
    {
        const QStringList colourFaces = installedEmojiFamilies();
        for (const QTextLayout::FormatRange &run : emojiFormats(text)) {
            QTextCharFormat format = run.format;
            // U+20E3 is the combining mark that closes a kecap sequence, so only runs holding one
            // lose font merging. With no colour face installed the run keeps the format from
            // emojiFormats.
            if (!colourFaces.isEmpty() && QStringView(text).mid(run.start, run.length).contains(QChar(0x20E3))) {
                format.setFontFamilies(colourFaces);
                format.setFontStyleStrategy(QFont::NoFontMerging);
            }
            setFormat(run.start, run.length, format);
        }
    }
};

// Made without a parent: the layout or ButtonFade::add that takes the button also takes ownership.
// For attach, microphone and send the round shape comes from restyle, with a radius of half the
// side given here, such as 24 for 48.
QToolButton *roundButton(const char *name, int side)
{
    auto *b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setFixedSize(side, side);
    b->setIconSize(QSize(22, 22));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

// One staged file: its picture or a kind icon, with a close button at its corner.
class StagedTile : public QWidget {
public:
    static constexpr QSize kLocalDecode{104, 0};
    static constexpr QSize kRemoteDecode{104, 104};

    StagedTile(Theme &theme, ImageCache *images, const StoatAttachment &a, const QString &url)
        : theme_(theme), key_(keyOf(a))
    {
        setObjectName(QStringLiteral("stagedTile"));
        setFixedSize(InputBar::kTileSize, InputBar::kTileSize);
        // A missing content type becomes an empty string, which matches neither branch and leaves
        // the plain file icon.
        const QString type = a.contentType().value_or(QString());
        setProperty("contentType", type);
        setProperty("fileName", a.filename());
        if (type.startsWith(u"image/")) {
            kind_ = Icon::Picture;
            const bool local = a.localPath() && !a.localPath()->isEmpty();
            setProperty("source", local ? QStringLiteral("local") : QStringLiteral("remote"));
            // Without a cache, or for a remote file with no address, the tile stays with the
            // picture icon.
            if (images && (local || !url.isEmpty())) {
                // The strip is rebuilt at every change of the composer: a
                // picture decoded once is taken from the cache from then on.
                const std::optional<QImage> cached =
                    local ? images->peekFile(*a.localPath(), kLocalDecode) : images->peek(url, kRemoteDecode);
                // Set inside the constructor, so a cached picture is there at the first paint and
                // the icon does not flash up.
                if (cached) {
                    setPicture(*cached);
                } else {
                    QPointer<StagedTile> self(this);
                    // The tile pointer and the task are passed as parameters, not captured.
                    // Parameters live in the coroutine's frame, while captures would die with this
                    // temporary lambda at the end of the statement, before a suspended load
                    // resumes.
                    detach([](QPointer<StagedTile> self, QCoro::Task<QImage> load) -> QCoro::Task<> {
                        QImage img;
                        try {
                            img = co_await std::move(load);
                        } catch (...) {
                            co_return; // the picture icon stays
                        }
                        // The tile may have been removed from the strip while its picture was
                        // loading.
                        if (self)
                            self->setPicture(img);
                    }(self, local ? images->loadFile(*a.localPath(), kLocalDecode) : images->load(url, kRemoteDecode)),
                           QStringLiteral("[composer tile]"));
                }
            }
        } else if (type.startsWith(u"video/")) {
            kind_ = Icon::Video;
        }
        close_ = new QToolButton(this);
        close_->setObjectName(QStringLiteral("stagedTileRemove"));
        close_->setFixedSize(18, 18);
        close_->setIconSize(QSize(12, 12));
        close_->setIcon(makeIcon(Icon::Close, Qt::white, 12));
        close_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,150); border: none; border-radius: 9px; }"));
        // 18 wide at width() - 20 leaves a gap of 2 at the right, the same as at the top.
        close_->move(width() - 20, 2);
    }
    // What makes two staged entries the same file on the strip.
    static QString keyOf(const StoatAttachment &a)
    {
        // The line breaks keep the parts apart, so "ab" with "c" differs from "a" with "bc". The
        // file name and address are not part of the key: a reused tile keeps those it was built
        // with.
        return a.id() + QLatin1Char('\n') + a.localPath().value_or(QString()) + QLatin1Char('\n') +
               a.contentType().value_or(QString());
    }
    const QString &key() const { return key_; }
    QToolButton *closeButton() const { return close_; }
    bool hasPicture() const { return !picture_.isNull(); }
    void setPicture(const QImage &picture)
    {
        picture_ = picture;
        // Dropping the prepared pixmap makes the next paint cut the new picture; a null picture
        // brings the icon back.
        shown_ = QPixmap();
        setProperty("pictureShown", !picture_.isNull());
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        if (!picture_.isNull()) {
            const qreal ratio = devicePixelRatioF();
            // Cut again when the device pixel ratio changes, as on moving to another screen;
            // otherwise the old pixmap would be drawn blurred or needlessly large.
            if (shown_.isNull() || shown_.devicePixelRatio() != ratio)
                shown_ = rounded(ratio);
            p.drawPixmap(0, 0, shown_);
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        p.fillRect(rect(), theme_.colors().surfaceContainerHigh);
        makeIcon(kind_, theme_.colors().onSurfaceVariant).paint(&p, rect().adjusted(14, 14, -14, -14));
    }

private:
    // The picture as the tile shows it, cut and scaled once: scaling it at each
    // paint hands the work to Qt's painting threads and waits for them.
    QPixmap rounded(qreal ratio) const
    {
        // Sized in device pixels; with the ratio set before the painter opens, the drawing below
        // works in the tile's logical units.
        QPixmap out(size() * ratio);
        out.setDevicePixelRatio(ratio);
        out.fill(Qt::transparent);
        QPainter p(&out);
        p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 8, 8);
        p.setClipPath(clip);
        // Scaled to cover the tile, then centred, with the overflow clipped. For a tile of 50, a
        // 200x100 picture becomes 100x50 and is drawn from x = -25.
        const QSize s = picture_.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        p.drawImage(QRect(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s), picture_);
        return out;
    }

    Theme &theme_;
    QString key_;
    Icon kind_ = Icon::File;
    QImage picture_;
    QPixmap shown_;
    QToolButton *close_ = nullptr;
};

// Stands at the end of the strip while an upload runs. It paints with the theme's current colours,
// so it keeps no copy to refresh.
class UploadTile : public QWidget {
public:
    explicit UploadTile(Theme &theme) : theme_(theme)
    {
        setObjectName(QStringLiteral("uploadTile"));
        setFixedSize(InputBar::kTileSize, InputBar::kTileSize);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(theme_.colors().surfaceContainerHigh);
        p.drawRoundedRect(QRectF(rect()), 8, 8);
        p.setPen(QPen(theme_.colors().primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Runs counter-clockwise from twelve o'clock round to three, leaving the gap at the upper
        // right.
        p.drawArc(QRectF(17, 17, 18, 18), 90 * 16, 270 * 16);
    }

private:
    Theme &theme_;
};

} // namespace

// The place of the microphone and send buttons. One of them shows; a change is
// a 180 ms fade with a scale: the new button grows in while a picture of the old
// one shrinks away underneath. Only the shown button takes clicks, from the start.
class ButtonFade : public QWidget {
public:
    static constexpr int kDurationMs = 180;

    explicit ButtonFade(int side)
    {
        setObjectName(QStringLiteral("lastButtonSlot"));
        setFixedSize(side, side);
        anim_.setStartValue(0.0);
        anim_.setEndValue(1.0);
        QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            setLevel(v.toDouble());
        });
        QObject::connect(&anim_, &QVariantAnimation::finished, this, [this] { finish(); });
    }

    // Both buttons sit at the origin with no layout, one over the other, and stay hidden until
    // showButton picks one.
    void add(QWidget *button)
    {
        button->setParent(this);
        button->move(0, 0);
        button->hide();
    }

    QWidget *shown() const { return shown_; }
    // How far the change has come, 0 to 1; 1 when none runs.
    double level() const { return level_; }
    bool fading() const { return anim_.state() == QAbstractAnimation::Running; }

    void showButton(QWidget *next)
    {
        // updateLastButton calls this on every text change; returning here keeps a running fade
        // from starting again.
        if (next == shown_)
            return;
        QWidget *previous = shown_;
        shown_ = next;
        // For the first button, or while the slot is not on screen, there is nothing to fade.
        // Stopping an animation before its end does not emit finished, so finish() is called
        // directly.
        if (!previous || !isVisible()) {
            anim_.stop();
            finish();
            return;
        }
        // Turning back half-way starts from where the old button had got to.
        const double from = fading() ? 1.0 - level_ : 0.0;
        anim_.stop();
        // Removing the effect deletes it, so effect_ is cleared along with it. This comes before
        // the render below so that the old button is pictured at full size and opacity.
        previous->setGraphicsEffect(nullptr); // the old button's own fade, if any
        effect_ = nullptr;
        // Without the window background a grab would fill the round button's corners.
        leaving_ = QPixmap(previous->size() * devicePixelRatio());
        leaving_.setDevicePixelRatio(devicePixelRatio());
        leaving_.fill(Qt::transparent);
        previous->render(&leaving_, QPoint(), QRegion(), QWidget::DrawChildren);
        previous->hide();
        // The button owns the effect once it is set; effect_ is only a view of it.
        effect_ = new FadeScaleEffect;
        next->setGraphicsEffect(effect_);
        next->show();
        next->raise();
        setLevel(from);
        // Shortened so the speed stays the same. Turning back at level 0.3 starts from 0.7 and
        // takes about 54 ms of the 180. The minimum of 1 covers a turn back at level 0, where
        // nothing would be left to run. The end value stays 1 from the constructor.
        anim_.setDuration(std::max(1, int(kDurationMs * (1.0 - from))));
        anim_.setStartValue(from);
        anim_.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The slot paints before its children, which puts the old button's picture beneath the new
        // button.
        if (leaving_.isNull() || level_ >= 1.0)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(1.0 - level_);
        drawScaled(p, leaving_, QRectF(rect()), 1.0 - level_);
    }

private:
    class FadeScaleEffect : public QGraphicsEffect {
    public:
        void setLevel(double level)
        {
            level_ = level;
            update();
        }

    protected:
        // Changes only what is painted: the button keeps its full geometry, so it takes clicks
        // over its whole area from the first frame. The opacity is multiplied so that one already
        // set on the painter still counts.
        void draw(QPainter *p) override
        {
            QPoint offset;
            const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset);
            p->save();
            p->setRenderHint(QPainter::SmoothPixmapTransform);
            p->setOpacity(p->opacity() * level_);
            // The logical size is used, since on a screen with ratio 2 the pixel size would draw
            // the button twice as large.
            drawScaled(*p, source, QRectF(offset, source.deviceIndependentSize()), level_);
            p->restore();
        }

    private:
        double level_ = 0;
    };

    // The picture drawn at `scale` of its size about its centre.
    static void drawScaled(QPainter &p, const QPixmap &pm, const QRectF &at, double scale)
    {
        if (scale <= 0)
            return;
        // A box of 48 at scale 0.5 gives 24, placed from 12 to 36. The source rectangle is in the
        // pixmap's own pixels and takes all of it.
        const QSizeF size = at.size() * scale;
        p.drawPixmap(QRectF(at.center() - QPointF(size.width() / 2, size.height() / 2), size), pm,
                     QRectF(pm.rect()));
    }

    void setLevel(double level)
    {
        level_ = level;
        if (effect_)
            effect_->setLevel(level);
        update();
    }

    // Puts the slot at rest, whether the animation ended or was skipped: only the shown button
    // visible, no effect, no old picture, level 1. Running it again changes nothing.
    void finish()
    {
        for (QObject *child : children())
            if (auto *w = qobject_cast<QWidget *>(child))
                w->setVisible(w == shown_);
        if (shown_)
            shown_->setGraphicsEffect(nullptr); // deletes effect_
        effect_ = nullptr;
        leaving_ = QPixmap();
        level_ = 1.0;
        update();
    }

    QVariantAnimation anim_;
    QWidget *shown_ = nullptr;
    QPixmap leaving_;
    FadeScaleEffect *effect_ = nullptr;
    double level_ = 1.0;
};

// ---- the field ------------------------------------------------------------------------

ComposerField::ComposerField(QWidget *parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatInput"));
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The document is the highlighter's parent and deletes it.
    new EmojiHighlighter(document());
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        // The height follows every change, including text set quietly; only the edited signal is
        // held back by quiet_.
        fitHeight();
        if (!quiet_)
            emit edited(toPlainText());
    });
    fitHeight();
}

// Replaces the text without emitting edited, so the owner does not get its own text back as
// typing. setPlainText emits textChanged before it returns, which is why the flag has to stay set
// around it.
void ComposerField::setTextQuietly(const QString &text, std::optional<int> caret)
{
    quiet_ = true;
    // Setting the same text again would throw away the undo history and move the cursor for
    // nothing.
    if (toPlainText() != text)
        setPlainText(text);
    QTextCursor c = textCursor();
    // No caret means the end of the text. For "abc" a caret of 10 becomes 3 and -2 becomes 0, as
    // the cursor refuses positions outside the document.
    c.setPosition(std::clamp(caret.value_or(int(text.size())), 0, int(text.size())));
    setTextCursor(c);
    quiet_ = false;
}

void ComposerField::setPlaceholder(const QString &text)
{
    if (text == placeholderText())
        return;
    setPlaceholderText(text);
    // Qt repaints the field when the placeholder shows or hides, not when its
    // words change: another conversation's name would stay on screen.
    viewport()->update();
}

void ComposerField::keyPressEvent(QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers();
    // With Shift held as well, the key goes on to the base class.
    if (event->key() == Qt::Key_V && (mods & (Qt::ControlModifier | Qt::MetaModifier)) && !(mods & Qt::ShiftModifier)) {
        // Our own paste looks for a picture first; repeats of the key do nothing.
        if (!event->isAutoRepeat())
            emit pasteKey();
        event->accept();
        return;
    }
    // Only Shift is excluded, so Enter with Ctrl submits too, as does Enter on the number pad.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(mods & Qt::ShiftModifier)) {
        event->accept();
        if (hasPreedit()) {
            // The input method's pending text is committed, nothing is sent.
            if (QInputMethod *im = QGuiApplication::inputMethod())
                im->commit();
            // If commit() has already delivered its event, inputMethodEvent has emptied preedit_
            // and nothing more is needed. Otherwise an event is made by hand: it inserts the
            // pending text, and its own empty preedit string clears preedit_.
            if (hasPreedit()) {
                QInputMethodEvent commit;
                commit.setCommitString(preedit_);
                inputMethodEvent(&commit);
            }
            return;
        }
        emit submitted();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (mods & Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void ComposerField::inputMethodEvent(QInputMethodEvent *event)
{
    // Stored before the base class handles the event, as that can change the text and run the
    // textChanged handlers.
    preedit_ = event->preeditString();
    QPlainTextEdit::inputMethodEvent(event);
}

bool ComposerField::canInsertFromMimeData(const QMimeData *source) const
{
    // Refuses data carrying URLs even when it holds text too, so a dropped or pasted file does not
    // end up in the field as a typed path.
    if (source->hasUrls())
        return false;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void ComposerField::fitHeight()
{
    const QFontMetrics fm(font());
    int lines = 0;
    // Counts lines as wrapped, not just paragraphs; a block that has not been laid out yet counts
    // as one.
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next())
        lines += b.layout() && b.layout()->lineCount() > 0 ? b.layout()->lineCount() : 1;
    // A scroll bar only once the text outgrows the field: squeezed into one line
    // it shows as a pair of arrows.
    setVerticalScrollBarPolicy(lines > kMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // Clamped only after the scroll bar is decided: beyond this point lines can no longer exceed
    // kMaxLines.
    lines = std::clamp(lines, 1, kMaxLines);
    const int margins = int(document()->documentMargin() * 2) + contentsMargins().top() + contentsMargins().bottom();
    // With a line spacing of 20 and margins of 8, three lines give 68, while one line gives 28 and
    // is raised to 36.
    setFixedHeight(std::max(36, lines * fm.lineSpacing() + margins));
}

// ---- the bar ------------------------------------------------------------------------------

InputBar::InputBar(Theme &theme, ImageCache *images, QWidget *parent) : QWidget(parent), theme_(theme), images_(images)
{
    setObjectName(QStringLiteral("InputBar"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(12, 6, 12, 10);
    col->setSpacing(6);

    banner_ = new QWidget;
    banner_->setObjectName(QStringLiteral("composerBanner"));
    {
        auto *row = new QHBoxLayout(banner_);
        row->setContentsMargins(8, 4, 4, 4);
        bannerIcon_ = new QLabel;
        bannerIcon_->setFixedSize(18, 18);
        bannerLabel_ = plainLabel();
        bannerLabel_->setObjectName(QStringLiteral("composerBannerText"));
        // Ignoring the label's width hint keeps a long preview from widening the whole bar.
        bannerLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        bannerClose_ = roundButton("composerBannerClose", 24);
        bannerClose_->setIconSize(QSize(14, 14));
        row->addWidget(bannerIcon_);
        row->addWidget(bannerLabel_, 1);
        row->addWidget(bannerClose_);
        connect(bannerClose_, &QToolButton::clicked, this, &InputBar::cancelRequested);
    }
    banner_->hide();
    col->addWidget(banner_);

    strip_ = new QWidget;
    strip_->setObjectName(QStringLiteral("stagedStrip"));
    {
        auto *l = new QVBoxLayout(strip_);
        l->setContentsMargins(0, 0, 0, 0);
        stripScroll_ = new QScrollArea;
        stripScroll_->setFrameShape(QFrame::NoFrame);
        stripScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        stripScroll_->setWidgetResizable(true);
        stripScroll_->setFixedHeight(kTileSize + 4);
        auto *inner = new QWidget;
        stripRow_ = new QHBoxLayout(inner);
        stripRow_->setContentsMargins(0, 0, 0, 0);
        stripRow_->setSpacing(8);
        // This stretch stays last: setStaged inserts tiles by index ahead of it, which packs them
        // to the left.
        stripRow_->addStretch();
        stripScroll_->setWidget(inner);
        l->addWidget(stripScroll_);
    }
    strip_->hide();
    col->addWidget(strip_);

    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    attach_ = roundButton("attachButton", 40);
    emoji_ = roundButton("emojiButton", 36);
    field_ = new ComposerField;
    mic_ = roundButton("microphoneButton", 48);
    send_ = roundButton("sendButton", 48);
    // Aligned to the bottom, the buttons stay beside the last line while the field grows upwards.
    row->addWidget(attach_, 0, Qt::AlignBottom);
    row->addWidget(emoji_, 0, Qt::AlignBottom);
    row->addWidget(field_, 1);
    lastSlot_ = new ButtonFade(48);
    lastSlot_->add(mic_);
    lastSlot_->add(send_);
    row->addWidget(lastSlot_, 0, Qt::AlignBottom);
    col->addLayout(row);

    connect(attach_, &QToolButton::clicked, this, &InputBar::attachRequested);
    connect(emoji_, &QToolButton::clicked, this, &InputBar::emojiRequested);
    connect(send_, &QToolButton::clicked, this, &InputBar::sendRequested);
    // Press and release are passed on separately, so the owner learns when the button goes down
    // and when it comes up.
    connect(mic_, &QToolButton::pressed, this, &InputBar::microphonePressed);
    connect(mic_, &QToolButton::released, this, &InputBar::microphoneReleased);
    connect(field_, &ComposerField::submitted, this, &InputBar::sendRequested);
    connect(field_, &ComposerField::pasteKey, this, &InputBar::pasteRequested);
    connect(field_, &ComposerField::edited, this, [this](const QString &text) {
        // Done before the signal goes out, so a handler of textEdited already finds the right
        // button chosen.
        updateLastButton();
        emit textEdited(text);
    });
    // Needed besides edited, which stays silent when the text is set quietly.
    connect(field_, &QPlainTextEdit::textChanged, this, [this] { updateLastButton(); });
    // restyle touches the widgets made above, so the binding has to come after all of them.
    theme.bind(this, [this] { restyle(); });
    updateLastButton();
}

void InputBar::setText(const QString &text, std::optional<int> caret)
{
    field_->setTextQuietly(text, caret);
    updateLastButton();
}

void InputBar::setHint(const QString &hint)
{
    // Kept even while the disabled hint is showing; shownHint returns to it once sending is
    // allowed again.
    hint_ = hint;
    field_->setPlaceholder(shownHint());
}

// Without the right to send, showsMicrophone is false, so the slot ends up with the send button,
// disabled here, and the microphone hidden.
void InputBar::setCanSend(bool canSend, const QString &disabledHint)
{
    canSend_ = canSend;
    disabledHint_ = disabledHint;
    field_->setEnabled(canSend);
    attach_->setEnabled(canSend);
    emoji_->setEnabled(canSend);
    send_->setEnabled(canSend);
    field_->setPlaceholder(shownHint());
    updateLastButton();
}

QString InputBar::shownHint() const
{
    return canSend_ ? hint_ : disabledHint_;
}

void InputBar::setBanner(std::optional<Banner> banner)
{
    if (!banner) {
        bannerText_.clear();
        banner_->hide();
        return;
    }
    // Set before restyle below, which picks the pencil or the reply icon from it.
    bannerEditing_ = banner->editing;
    // One line: the preview's line breaks would wrap it.
    QString preview = banner->preview;
    preview.replace(QLatin1Char('\n'), QLatin1Char(' '));
    bannerText_ = banner->editing ? QStringLiteral("正在编辑消息")
                                  : QStringLiteral("回复 @") + banner->authorName + QStringLiteral("：") + preview;
    const QFontMetrics fm(bannerLabel_->font());
    // Leaves 90 for the icon, the close button and the margins, but at least 80 for text: a bar
    // 400 wide gives 310, one 100 wide gives 80.
    bannerLabel_->setText(fm.elidedText(bannerText_, Qt::ElideRight, std::max(80, width() - 90)));
    bannerLabel_->setToolTip(QString());
    restyle();
    banner_->show();
}

// Works in three steps: takes the present tiles out of the row, puts back or builds one for each
// staged file in the new order, then deletes what is left over. tiles_ must match the staged list
// index by index, with the upload tile after it, because removal is reported by index.
void InputBar::setStaged(const QList<StoatAttachment> &staged, bool uploading,
                         const std::function<QString(const StoatAttachment &)> &fileUrl)
{
    // The strip is set again at every change of the composer: tiles of files
    // still staged stay, as building one parses a style sheet and with twenty
    // files the rebuild alone would hold up a frame.
    QMultiHash<QString, StagedTile *> spare;
    UploadTile *spareUpload = nullptr;
    for (QWidget *t : std::as_const(tiles_)) {
        stripRow_->removeWidget(t);
        // The strip holds two kinds of tile, so one that is not a StagedTile is an UploadTile and
        // the static cast below holds.
        if (auto *tile = dynamic_cast<StagedTile *>(t))
            spare.insert(tile->key(), tile);
        else if (!spareUpload)
            spareUpload = static_cast<UploadTile *>(t);
        else
            t->deleteLater();
    }
    tiles_.clear();
    int at = 0;
    for (const StoatAttachment &a : staged) {
        // Gives null when no tile has the key. The hash allows equal keys, so a file staged twice
        // gets two separate tiles back.
        StagedTile *tile = spare.take(StagedTile::keyOf(a));
        if (!tile) {
            tile = new StagedTile(theme_, images_, a, fileUrl ? fileUrl(a) : QString());
            connect(tile->closeButton(), &QToolButton::clicked, this, [this, tile] {
                // Looked up at the click, not captured, since a reused tile moves: the third tile
                // has index 1 once the first is removed. A tile already dropped but not yet
                // deleted gives -1.
                const int i = int(tiles_.indexOf(tile));
                if (i >= 0)
                    emit removeStagedRequested(i);
            });
        }
        stripRow_->insertWidget(at++, tile);
        tiles_.append(tile);
    }
    // Deleted later, not at once: the owner may call setStaged in answer to a tile's own close
    // button, whose click is then still being delivered.
    for (StagedTile *t : std::as_const(spare))
        t->deleteLater();
    if (uploading) {
        // The exchange clears spareUpload, so the check below does not delete the tile just put
        // back.
        UploadTile *tile = spareUpload ? std::exchange(spareUpload, nullptr) : new UploadTile(theme_);
        stripRow_->insertWidget(at++, tile);
        tiles_.append(tile);
    }
    if (spareUpload)
        spareUpload->deleteLater();
    hasStaged_ = !staged.isEmpty();
    uploading_ = uploading;
    strip_->setVisible(hasStaged_ || uploading_);
    updateLastButton();
}

void InputBar::setEditing(bool editing)
{
    // Every switch of channel sets it again; restyling re-parses style sheets.
    if (editing != editing_) {
        editing_ = editing;
        restyle();
    }
    updateLastButton();
}

// Changes only the microphone's look. Recording plays no part in showsMicrophone, so the choice of
// button stands.
void InputBar::setRecording(bool recording)
{
    recording_ = recording;
    restyle();
}

bool InputBar::showsMicrophone() const
{
    // The microphone shows only when there is nothing to send and no edit is open. Text of spaces
    // or line breaks counts as empty, and a running upload already brings up the send button.
    return canSend_ && !editing_ && field_->text().trimmed().isEmpty() && !hasStaged_ && !uploading_;
}

void InputBar::updateLastButton()
{
    // One change of text can reach this more than once; the repeats end at showButton's first
    // check.
    lastSlot_->showButton(showsMicrophone() ? mic_ : send_);
}

QWidget *InputBar::lastButtonSlot() const
{
    return lastSlot_;
}

void InputBar::restyle()
{
    const ColorScheme &c = theme_.colors();
    field_->setFont(theme_.font(14));
    field_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: 18px;"
                                         " padding: 4px 10px; }")
                              .arg(cssColor(c.fieldFill), cssColor(c.onSurface)));
    attach_->setIcon(makeIcon(Icon::Plus, c.onSurfaceVariant));
    attach_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }")
                               .arg(cssColor(c.fieldFill)));
    emoji_->setIcon(makeIcon(Icon::Smile, c.onSurfaceVariant));
    // While a message is being edited the button confirms the change, hence the check mark.
    send_->setIcon(makeIcon(editing_ ? Icon::Check : Icon::Send, c.onPrimary));
    send_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 24px; }")
                             .arg(cssColor(c.primary)));
    // Icon and background switch together, so the icon colour stays the one paired with the colour
    // beneath it.
    mic_->setIcon(makeIcon(recording_ ? Icon::Stop : Icon::Mic, recording_ ? c.onError : c.onPrimary));
    mic_->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 24px; }")
                            .arg(cssColor(recording_ ? c.error : c.primary)));
    bannerIcon_->setPixmap(makeIcon(bannerEditing_ ? Icon::Pencil : Icon::Reply, c.primary, 18).pixmap(18, 18));
    bannerClose_->setIcon(makeIcon(Icon::Close, c.onSurfaceVariant, 14));
    setTextColor(bannerLabel_, c.onSurfaceVariant);
    // The name selector keeps the background off the label and the close button inside the banner.
    banner_->setStyleSheet(QStringLiteral("#composerBanner { background: %1; border-radius: 8px; }")
                               .arg(cssColor(c.surfaceContainerHigh)));
}

} // namespace zuno

#include "moc_input_bar.cpp"
