// Picking images and videos, saving a picture through a save dialog, and the
// device's contacts, through the platform plug-ins. A plug-in that is not
// registered behaves like a cancelled dialog (none, or an empty list).
#pragma once

#include "core/platform/platform_interfaces.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

namespace zuno {

class Clock;

// The type groups the dialogs offer.
FileTypeGroup imageFileTypes(); // "图片": jpg, jpeg, png, gif, webp, bmp
FileTypeGroup videoFileTypes(); // "视频": mp4, mov, mkv, webm, avi

// One image, or none when cancelled.
QCoro::Task<std::optional<PickedFile>> pickImageFile(PluginRegistry &plugins);
// Several images; empty when cancelled.
QCoro::Task<QList<PickedFile>> pickImageFiles(PluginRegistry &plugins);
// One video, or none when cancelled.
QCoro::Task<std::optional<PickedFile>> pickVideoFile(PluginRegistry &plugins);

// Asks where to save, suggesting "zuno_<now in ms><extension>" (extension with
// its dot, e.g. ".png"), and writes the bytes there, replacing a file that is
// there. Returns the path, or none when cancelled (nothing is written then).
// Throws StorageError when the file cannot be written.
QCoro::Task<std::optional<QString>> saveImageToDisk(PluginRegistry &plugins, Clock &clock, QByteArray bytes,
                                                    QString extension);

// The device's address book; the desktop has none, so this is empty there.
QCoro::Task<QList<DeviceContact>> readDeviceContacts(PluginRegistry &plugins);
// The contacts' phone numbers, duplicates and blanks removed, in first-seen order.
QCoro::Task<QStringList> readDeviceContactPhones(PluginRegistry &plugins);

} // namespace zuno
