/*
 * Connects the file pickers, the picture save and the contacts to the registered plug-ins. Each
 * task looks its plug-in up when called and, when there is none, returns the same empty result as
 * a cancel. The image and video pickers share one local openFiles and differ only in the type
 * group and in whether several files may be chosen. Picked files are handed back as paths, with no
 * contents read here.
 */
#include "core/platform_utils.h"

#include "core/platform/clock.h"
#include "core/storage/safe_storage.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSet>

namespace zuno {

namespace {

PickedFile picked(const QString &path)
{
    return PickedFile{path, QFileInfo(path).fileName()};
}

QCoro::Task<QStringList> openFiles(PluginRegistry &plugins, FileTypeGroup group, bool multiple)
{
    // The local shared pointer keeps the plug-in alive while its dialog is open, even if it is
    // unregistered meanwhile.
    auto dialogs = plugins.find<FileDialogPlugin>();
    if (!dialogs)
        co_return QStringList();
    QList<FileTypeGroup> groups;
    groups << group;
    co_return co_await dialogs->openFiles(groups, multiple);
}

} // namespace

FileTypeGroup imageFileTypes()
{
    return {QStringLiteral("图片"),
            {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("gif"),
             QStringLiteral("webp"), QStringLiteral("bmp")}};
}

FileTypeGroup videoFileTypes()
{
    return {QStringLiteral("视频"),
            {QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("mkv"), QStringLiteral("webm"),
             QStringLiteral("avi")}};
}

QCoro::Task<std::optional<PickedFile>> pickImageFile(PluginRegistry &plugins)
{
    const QStringList paths = co_await openFiles(plugins, imageFileTypes(), false);
    if (paths.isEmpty())
        co_return std::nullopt;
    // The dialog was asked for a single file, so only the first path counts.
    co_return picked(paths.constFirst());
}

QCoro::Task<QList<PickedFile>> pickImageFiles(PluginRegistry &plugins)
{
    const QStringList paths = co_await openFiles(plugins, imageFileTypes(), true);
    QList<PickedFile> files;
    for (const QString &p : paths)
        files << picked(p);
    co_return files;
}

QCoro::Task<std::optional<PickedFile>> pickVideoFile(PluginRegistry &plugins)
{
    const QStringList paths = co_await openFiles(plugins, videoFileTypes(), false);
    if (paths.isEmpty())
        co_return std::nullopt;
    co_return picked(paths.constFirst());
}

QCoro::Task<std::optional<QString>> saveImageToDisk(PluginRegistry &plugins, Clock &clock, QByteArray bytes,
                                                    QString extension)
{
    auto dialogs = plugins.find<FileDialogPlugin>();
    if (!dialogs)
        co_return std::nullopt;
    // At clock time 5000 with ".png" this gives zuno_5000.png.
    const QString suggested = QStringLiteral("zuno_") + QString::number(clock.nowMs()) + extension;
    QList<FileTypeGroup> groups;
    groups << imageFileTypes();
    const std::optional<QString> path = co_await dialogs->saveFile(groups, suggested);
    if (!path || path->isEmpty())
        co_return std::nullopt;
    // Replaced whole, so an old picture at that path is never left half overwritten.
    QSaveFile file(*path);
    // The steps run in this order and stop at the first failure: a short write skips commit, and
    // without commit QSaveFile leaves the target as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw StorageError("cannot save the picture to " + path->toStdString() + ": " +
                           file.errorString().toStdString());
    co_return path;
}

QCoro::Task<QList<DeviceContact>> readDeviceContacts(PluginRegistry &plugins)
{
    auto contacts = plugins.find<ContactsPlugin>();
    if (!contacts)
        co_return QList<DeviceContact>();
    co_return co_await contacts->readContacts();
}

QCoro::Task<QStringList> readDeviceContactPhones(PluginRegistry &plugins)
{
    const QList<DeviceContact> contacts = co_await readDeviceContacts(plugins);
    QStringList phones;
    QSet<QString> seen;
    // Numbers are compared as stored, so "12 34" and "1234" both stay. Trimming only serves the
    // blank test; the number that is kept retains its spaces.
    for (const DeviceContact &c : contacts)
        for (const QString &phone : c.phones)
            if (!phone.trimmed().isEmpty() && !seen.contains(phone)) {
                seen.insert(phone);
                phones << phone;
            }
    co_return phones;
}

} // namespace zuno
