/*
 * Downloads a picture, works out its extension and passes both on to be saved, in one coroutine.
 * The overlay host found from the asking widget supplies the provider container and the snack
 * bars, so it is looked up before the first wait and checked again after the download. The
 * content's signature takes precedence over the file name when the extension is chosen.
 */
#include "features/chat/save_image.h"

#include "core/api/stoat_client.h"
#include "core/platform_utils.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QPointer>

namespace zuno {

namespace {

// The length test comes first because `sliced` needs a range inside the bytes: "WEBP" at offset 8
// needs at least 12. A literal passed as the signature becomes a view ending at its first null
// byte.
bool startsWith(const QByteArray &bytes, int offset, QByteArrayView signature)
{
    if (bytes.size() < offset + signature.size())
        return false;
    return QByteArrayView(bytes).sliced(offset, signature.size()) == signature;
}

} // namespace

QString sniffImageExt(const QByteArray &bytes, const QString &fileName)
{
    if (startsWith(bytes, 0, "\xFF\xD8\xFF"))
        return QStringLiteral(".jpg");
    if (startsWith(bytes, 0, "\x89PNG"))
        return QStringLiteral(".png");
    if (startsWith(bytes, 0, "GIF8"))
        return QStringLiteral(".gif");
    // RIFF is a container that other formats use too; the type that tells them apart follows a
    // four-byte size, at offset 8.
    if (startsWith(bytes, 0, "RIFF") && startsWith(bytes, 8, "WEBP"))
        return QStringLiteral(".webp");
    const int dot = int(fileName.lastIndexOf(QLatin1Char('.')));
    if (dot >= 0) {
        // The dot stays in the ending: "photo.HEIC" gives ".heic", while "notes.txt" is not in the
        // list and ends as ".jpg".
        const QString ending = fileName.mid(dot).toLower();
        static const QStringList known{QStringLiteral(".jpg"),  QStringLiteral(".jpeg"), QStringLiteral(".png"),
                                       QStringLiteral(".gif"),  QStringLiteral(".webp"), QStringLiteral(".heic"),
                                       QStringLiteral(".heif")};
        if (known.contains(ending))
            return ending;
    }
    return QStringLiteral(".jpg");
}

// The strings are taken by value because the coroutine can outlive the caller's own; the raw
// `context` is used only before the first wait.
QCoro::Task<bool> saveNetworkImageToGallery(QWidget *context, QString url, QString fileName, bool showToast)
{
    OverlayHost *found = context ? OverlayHost::of(context) : nullptr;
    if (!found)
        co_return false;
    // The notices belong to the window the save started in, even when the
    // asking view has gone meanwhile.
    QPointer<OverlayHost> host(found);
    ProviderContainer &container = found->container();
    const auto notice = [host, showToast](const QString &text) {
        if (showToast && host)
            host->snackBars().show(text, snack::normal);
    };
    try {
        auto client = container.get(stoatClientProvider).peek();
        if (!client)
            throw std::runtime_error("no client");
        const QByteArray bytes = co_await client->downloadFile(url);
        if (!host)
            co_return false; // the window (and what it was built on) has gone
        if (bytes.isEmpty()) {
            notice(QStringLiteral("图片下载失败"));
            co_return false;
        }
        const QString ext = sniffImageExt(bytes, fileName);
        // The window may close during this wait, so `container` is not touched after it, and
        // `notice` checks the host itself.
        const std::optional<QString> path =
            co_await saveImageToDisk(container.plugins(), container.clock(), bytes, ext);
        if (!path)
            co_return false;
        notice(QStringLiteral("已保存到 ") + *path);
        co_return true;
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] saving a picture failed:" << e.what();
    }
    // Exceptions end here; an empty download and a missing path have returned above.
    notice(QStringLiteral("保存失败，请稍后重试"));
    co_return false;
}

} // namespace zuno
