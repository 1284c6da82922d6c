// Plug-in interfaces of the platform that the client reaches through the registry.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoroTask>

#include <optional>

namespace zuno {

// The system keychain: one item per key under one service name.
class KeychainPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "keychain";
    enum class Status { Ok, NotFound, Failed };
    struct ReadResult {
        Status status = Status::Failed;
        QString value;
        QString error;
    };
    virtual QCoro::Task<ReadResult> readItem(QString service, QString key) = 0;
    // Ok when written; Failed otherwise.
    virtual QCoro::Task<Status> writeItem(QString service, QString key, QString value) = 0;
    // Ok or NotFound when the item is gone afterwards.
    virtual QCoro::Task<Status> deleteItem(QString service, QString key) = 0;
};

// The preferences store: small non-secret values (QSettings on the desktop).
class PreferencesPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "preferences";
    virtual std::optional<QVariant> value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
};

// A file picked in an open dialog: its path, name and contents.
struct PickedFile {
    QString path;
    QString name;
    QByteArray readAll() const;
    qint64 size() const;
};

struct FileTypeGroup {
    QString label;          // shown in the dialog, e.g. "图片"
    QStringList extensions; // without dots
};

class FileDialogPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "file_dialogs";
    // Empty when cancelled.
    virtual QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> groups, bool multiple) = 0;
    // The chosen path, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup> groups, QString suggestedName) = 0;
};

struct DeviceContact {
    QString displayName;
    QStringList phones;
};

// The device's address book; the desktop build never yields an entry.
class ContactsPlugin : public PlatformPlugin {
public:
    static constexpr const char *kName = "device_contacts";
    virtual QCoro::Task<QList<DeviceContact>> readContacts() = 0;
};

} // namespace zuno
