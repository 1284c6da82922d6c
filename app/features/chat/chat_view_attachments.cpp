// Files for the next message: the picker sheet, files dropped on the view and
// pictures pasted from the clipboard, uploaded one by one and staged.
#include "features/chat/chat_view.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/platform/desktop_plugins.h"
#include "core/platform_utils.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/chat/input_bar.h"
#include "core/base/provider_container.h"

#include <QBuffer>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>
#include "features/chat/pool_run.h"

#include <QCoroFuture>

namespace zuno {

namespace {

// Returns the text after the last slash: "/home/a/b.png" gives "b.png". A path without a slash
// comes back whole, and one that ends in a slash gives an empty string.
QString lastSegment(const QString &path)
{
    return path.section(QLatin1Char('/'), -1);
}

// Encodes in memory and uses an empty array as the failure value, so callers need only one test.
// Data that QImage::fromData cannot decode arrives here as a null image and takes that exit too.
// It touches no widget, which lets clipboardImageTo run it on a pool thread.
QByteArray encodePng(const QImage &image)
{
    QByteArray out;
    if (image.isNull())
        return out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    // A failed save may leave part of a PNG in the buffer; clearing it keeps the rule that a
    // non-empty result is a complete picture.
    if (!image.save(&buffer, "PNG"))
        out.clear();
    return out;
}

// Only the user may read the file.
bool writePrivateFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // NewOnly makes the open fail if something already exists at the path, so an existing file is
    // never overwritten or written through.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    // The permissions are narrowed while the file is still empty, before any picture data goes in.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // write() returns the number of bytes taken, or -1 on error, so a short write on a full disk
    // counts as a failure too.
    const bool ok = f.write(bytes) == bytes.size();
    f.close();
    // A half-written file must not stay behind, since handleDesktopPaste takes an existing file
    // for a usable picture.
    if (!ok)
        QFile::remove(path);
    return ok;
}

} // namespace

// The tint and card over the view while files are dragged over it; it takes no
// pointer events.
class ChatViewDropOverlay : public QWidget {
public:
    // Keeps a reference to the theme, which must therefore outlive the overlay. It starts hidden;
    // _onDragEntered sizes, raises and shows it.
    ChatViewDropOverlay(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme)
    {
        setObjectName(QStringLiteral("dropOverlay"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    static QString text() { return QStringLiteral("松开以发送文件"); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The colors are read on each paint rather than stored, so a repaint after a theme change
        // picks up the new ones.
        const ColorScheme &c = theme_.colors();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), withAlpha(c.primary, 0.08));
        // The card is 220 by 120, centered. In a view of 600 by 400 it starts at 190, 140. The
        // icon takes the 40 pixels from 18 below the card's top, ending at 58, and the text area
        // starts at 62, so the two do not overlap.
        const QRect card(width() / 2 - 110, height() / 2 - 60, 220, 120);
        p.setPen(Qt::NoPen);
        p.setBrush(c.surface);
        p.drawRoundedRect(card, 16, 16);
        paintIcon(p, Icon::Upload, QRectF(card.center().x() - 20, card.top() + 18, 40, 40), c.primary);
        p.setPen(c.onSurface);
        p.setFont(theme_.font(14));
        p.drawText(card.adjusted(0, 62, 0, -12), Qt::AlignCenter, text());
    }

private:
    Theme &theme_;
};

// Chooses the content type from the name's extension alone; the file is not opened. Case does not
// matter, and an extension found in neither list gives the general binary type.
QString ChatView::contentTypeForName(const QString &fileName)
{
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    const QString ext = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    static const QStringList images{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                    QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("bmp")};
    static const QStringList videos{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("mkv"),
                                    QStringLiteral("webm"), QStringLiteral("avi")};
    if (images.contains(ext))
        return QStringLiteral("image/*");
    if (videos.contains(ext))
        return QStringLiteral("video/*");
    return QStringLiteral("application/octet-stream");
}

// Creates the view's folder for pasted pictures on first use and returns the same path afterwards.
// QTemporaryDir deletes the folder and its contents when tempDir_ is destroyed, so staged pictures
// that live there depend on that member. Throws if the folder cannot be made.
QString ChatView::tempFolder()
{
    if (!tempDir_) {
        tempDir_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/zuno-chat-XXXXXX"));
        if (!tempDir_->isValid()) {
            // Dropping the invalid object lets the next call try again instead of returning the
            // path of a folder that was not created.
            tempDir_.reset();
            throw std::runtime_error("no temporary folder");
        }
        // The owner needs the execute bit as well, because without it a folder cannot be entered.
        QFile::setPermissions(tempDir_->path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return tempDir_->path();
}

// ---- the picker ------------------------------------------------------------------

QCoro::Task<> ChatView::pickAttachment()
{
    if (uploading())
        co_return;
    // The view can be destroyed while the coroutine is suspended, so self is tested after each
    // co_await before a member is used.
    QPointer<ChatView> self(this);
    auto *sheet = new QWidget;
    sheet->setObjectName(QStringLiteral("attachSheet"));
    {
        auto *col = new QVBoxLayout(sheet);
        col->setContentsMargins(8, 4, 8, 24);
        col->setSpacing(0);
        const ColorScheme &c = theme_.colors();
        for (const auto &[name, icon, label, value] :
             {std::tuple{"attachImages", Icon::Picture, QStringLiteral("图片"), QStringLiteral("image")},
              std::tuple{"attachVideo", Icon::Video, QStringLiteral("视频"), QStringLiteral("video")}}) {
            // A row: the icon and the label from the left, the button's hover
            // highlight across the whole width.
            auto *b = new QPushButton;
            b->setObjectName(QLatin1String(name));
            b->setAccessibleName(label);
            b->setMinimumHeight(52);
            b->setFlat(true);
            b->setCursor(Qt::PointingHandCursor);
            auto *row = new QHBoxLayout(b);
            row->setContentsMargins(16, 0, 16, 0);
            row->setSpacing(16);
            auto *glyph = new QLabel;
            glyph->setPixmap(iconPixmap(icon, c.onSurface, 24));
            auto *text = plainLabel(label);
            text->setFont(theme_.font(15));
            setTextColor(text, c.onSurface);
            for (QLabel *l : {glyph, text}) {
                // The labels cover the button, so they let the pointer through and hover and click
                // stay with the button itself.
                l->setAttribute(Qt::WA_TransparentForMouseEvents);
                row->addWidget(l);
            }
            row->addStretch(1);
            col->addWidget(b);
            // The loop variables refer into a list that is gone once the loop ends; the click
            // handler needs its own copy of the answer.
            const QString answer = value;
            connect(b, &QPushButton::clicked, sheet, [sheet, answer] { IosSheet::close(sheet, answer); });
        }
    }
    IosSheetOptions options;
    options.fitContent = true;
    const std::optional<QString> choice = co_await showIosSheet<QString>(this, sheet, options);
    if (!self || !choice)
        co_return;
    // Taken after the sheet has closed, so the files belong to the channel shown when the system
    // picker opens. A different value after a later co_await means the view has moved on.
    const quint64 gen = generation_;
    PluginRegistry &plugins = container_.plugins();
    if (*choice == u"image") {
        const QList<PickedFile> files = co_await pickImageFiles(plugins);
        if (!self || files.isEmpty() || gen != generation_)
            co_return;
        // One count covers the whole batch: with three pictures uploads_ goes up once and down
        // once, and the bar stays busy between files. That is why uploadPicked gets false here.
        beginUpload();
        for (const PickedFile &f : files) {
            co_await uploadPicked(f.path, QStringLiteral("image/*"), false);
            if (!self || gen != generation_)
                co_return; // a switch cleared the counter already
        }
        endUpload();
    } else {
        const std::optional<PickedFile> file = co_await pickVideoFile(plugins);
        if (!self || !file || gen != generation_)
            co_return;
        co_await uploadPicked(file->path, QStringLiteral("video/*"), true);
    }
}

// Uploads one file and stages it, returning true only if it was staged. With manageState true the
// call keeps the upload counter itself; with false the caller must hold a count around it. The
// arguments are taken by value because the coroutine uses them after the caller's own strings may
// be gone.
QCoro::Task<bool> ChatView::uploadPicked(QString path, QString contentType, bool manageState)
{
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    const QString name = lastSegment(path);
    if (manageState)
        beginUpload();
    // The local pointer keeps the client alive during the upload, even if the view goes away
    // meanwhile.
    auto client = _client();
    bool ok = false;
    try {
        if (!client)
            throw std::runtime_error("no client");
        const QString id = co_await client->uploadAttachment(path, name);
        // An upload that ends after the view closed or moved on stages nothing.
        if (self && gen == generation_) {
            stage(StoatAttachment({.id = id, .filename = name, .contentType = contentType, .localPath = path}));
            ok = true;
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] upload failed:" << e.what();
        // A failure is reported even after a channel switch; it is skipped only when the view no
        // longer exists. Nothing is rethrown for an std::exception, so a batch goes on with its
        // next file.
        if (self)
            showSnackBar(this, name + QStringLiteral(" 上传失败"), snack::normal);
    }
    // After a switch _resetComposerForSwitch has already set the counter to zero. Lowering it here
    // would take away the count of an upload begun in the new channel.
    if (manageState && self && gen == generation_)
        endUpload();
    co_return ok;
}

// ---- dropping --------------------------------------------------------------------

void ChatView::_watchDrops()
{
    // The overlay is built before the plugin is looked up, so dropOverlay_ is set even where no
    // drop plugin exists.
    dropOverlay_ = new ChatViewDropOverlay(theme_, this);
    auto drops = container_.plugins().find<FileDropPlugin>();
    if (!drops)
        return;
    dropSource_ = drops.get();
    // Passing this as the context object ends the connections together with the view.
    connect(drops.get(), &FileDropPlugin::dragEntered, this, [this](QPointF pos) { _onDragEntered(pos); });
    connect(drops.get(), &FileDropPlugin::dragExited, this, [this] { _onDragExited(); });
    connect(drops.get(), &FileDropPlugin::filesDropped, this,
            [this](const QStringList &paths, QPointF pos) { _onWindowDrop(paths, pos); });
}

void ChatView::_onDragEntered(QPointF windowPos)
{
    // The plugin reports window coordinates, so the point is mapped into the view first. A drag
    // over another part of the window leaves dragOver_ unset.
    if (!isVisible() || !rect().contains(mapFrom(window(), windowPos.toPoint())))
        return;
    dragOver_ = true;
    dropOverlay_->setGeometry(rect());
    dropOverlay_->raise();
    dropOverlay_->show();
    emit composerChanged();
}

void ChatView::_onDragExited()
{
    // An exit without a matching enter changes nothing and sends no signal, which lets
    // _onWindowDrop call this for every drop.
    if (!dragOver_)
        return;
    dragOver_ = false;
    dropOverlay_->hide();
    emit composerChanged();
}

void ChatView::_onWindowDrop(const QStringList &paths, QPointF windowPos)
{
    const bool inside = isVisible() && rect().contains(mapFrom(window(), windowPos.toPoint()));
    // The highlight goes away for a drop outside the view as well, because a drop ends the drag
    // wherever it lands.
    _onDragExited();
    if (inside)
        detach(onFilesDropped(paths), QStringLiteral("[chat drop]"));
}

QCoro::Task<> ChatView::onFilesDropped(QStringList files)
{
    // A drop during a running upload is ignored as a whole, not queued.
    if (files.isEmpty() || uploading())
        co_return;
    QPointer<ChatView> self(this);
    const quint64 gen = generation_;
    beginUpload();
    for (const QString &given : files) {
        QString path = given;
        if (given.startsWith(u"file:", Qt::CaseInsensitive)) {
            path = QUrl(given).toLocalFile();
        } else if (given.contains(u"://")) {
            continue; // not a file of this machine
        }
        if (path.isEmpty())
            continue;
        co_await uploadPicked(path, contentTypeForName(lastSegment(path)), false);
        // Returning without endUpload() is right here: the view is gone, or the switch has already
        // zeroed the counter.
        if (!self || gen != generation_)
            co_return;
    }
    endUpload();
}

// ---- pasting ---------------------------------------------------------------------

QCoro::Task<> ChatView::handleDesktopPaste()
{
    // One paste at a time: the flag stays set until the picture has been uploaded or the text
    // inserted, so repeated key presses do not stage the same picture twice.
    if (pasting_)
        co_return;
    pasting_ = true;
    QPointer<ChatView> self(this);
    try {
        // tempFolder() can throw, so it is called inside the try and such a failure falls back to
        // pasting text. The serial number keeps two names apart when both fall in the same
        // millisecond, which matters because writePrivateFile refuses an existing file.
        const QString target = tempFolder() + QStringLiteral("/paste_") + QString::number(container_.clock().nowMs()) +
                               QLatin1Char('_') + QString::number(++tempSerial_) + QStringLiteral(".png");
        const std::optional<QString> png = co_await clipboardImageTo(target);
        if (!self)
            co_return;
        // No value means that the clipboard held no usable picture or that the file could not be
        // written; either way the clipboard's text is tried.
        if (png && QFileInfo::exists(*png)) {
            co_await uploadPicked(*png, QStringLiteral("image/png"), true);
        } else {
            insertClipboardText();
        }
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] picture paste failed:" << e.what();
        if (self) {
            // The text paste can throw as well when there is no clipboard. Catching it here lets
            // control reach the line that clears pasting_; otherwise later pastes would be
            // ignored.
            try {
                insertClipboardText();
            } catch (const std::exception &e2) {
                qDebug().noquote() << "[chat] text paste failed:" << e2.what();
            }
        }
    }
    if (self)
        pasting_ = false;
}

// Writes the clipboard's picture to path as a PNG and returns that path, or no value if there is
// none. PNG data is taken as it is, then other image formats are tried, then the decoded image.
// After a co_await it uses only its own locals and parameters, since the view may be gone by then.
QCoro::Task<std::optional<QString>> ChatView::clipboardImageTo(QString path)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("clipboard not available");
    const QMimeData *mime = clipboard->mimeData();
    if (!mime)
        co_return std::nullopt;
    QByteArray png;
    if (mime->hasFormat(QStringLiteral("image/png")))
        png = mime->data(QStringLiteral("image/png"));
    if (png.isEmpty()) {
        // Another picture format (TIFF, say), decoded and encoded off the UI thread.
        QByteArray other;
        for (const QString &format : mime->formats()) {
            if (format.startsWith(u"image/") && format != u"image/png") {
                // The bytes are copied out now because the clipboard can change while the encoding
                // runs, after which mime may no longer be valid. Formats that are listed but
                // deliver no data are passed over.
                other = mime->data(format);
                if (!other.isEmpty())
                    break;
            }
        }
        if (!other.isEmpty()) {
            // A named future: see copyImageToClipboard on g++ 12 and temporaries.
            QFuture<QByteArray> encoding = runOnPool([other] { return encodePng(QImage::fromData(other)); });
            png = co_await encoding;
        } else if (mime->hasImage()) {
            const QImage image = qvariant_cast<QImage>(mime->imageData());
            QFuture<QByteArray> encoding = runOnPool([image] { return encodePng(image); });
            png = co_await encoding;
        }
    }
    if (png.isEmpty() || !writePrivateFile(path, png))
        co_return std::nullopt;
    co_return path;
}

void ChatView::insertClipboardText()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        throw std::runtime_error("clipboard not available");
    const QString pasted = clipboard->text();
    if (pasted.isEmpty())
        return;
    ComposerField *field = input_->field();
    const QString text = input_->text();
    const QTextCursor cursor = field->textCursor();
    int start = int(text.size()), end = int(text.size());
    // The paste replaces the selection, or goes in at the caret if nothing is selected. With
    // "hello world", 6 to 11 selected and "you" pasted, the result is "hello you" with the caret
    // at 9. The clamps keep both ends inside the text, and without a cursor the paste goes at the
    // end.
    if (!cursor.isNull()) {
        start = std::clamp(cursor.selectionStart(), 0, int(text.size()));
        end = std::clamp(cursor.selectionEnd(), 0, int(text.size()));
    }
    const QString next = text.left(start) + pasted + text.mid(end);
    input_->setText(next, start + int(pasted.size()));
    // The text was set by code, so the mention, draft and typing updates are started by hand.
    onInputChanged(next);
    field->setFocus();
}

} // namespace zuno
