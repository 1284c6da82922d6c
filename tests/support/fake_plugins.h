// In-memory stand-ins for the platform plug-ins.
#pragma once

#include "core/platform/platform_interfaces.h"

#include <QHash>
#include <QMap>
#include <QStringList>

namespace zuno::test {

// A keychain in memory. It can fail from the N-th call on, or never answer.
class FakeKeychain final : public KeychainPlugin {
public:
    QCoro::Task<ReadResult> readItem(QString service, QString key) override;
    QCoro::Task<Status> writeItem(QString service, QString key, QString value) override;
    QCoro::Task<Status> deleteItem(QString service, QString key) override;

    QHash<QString, QString> items; // key -> value (service ignored)
    int calls = 0;
    int failFromCall = 0;          // 1-based; 0 never fails
    bool hang = false;             // calls never complete (a keychain that does not answer)
    QStringList log;               // "read k", "write k", "delete k"

private:
    bool failNow();
};

class MemoryPreferences final : public PreferencesPlugin {
public:
    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override { values[key] = value; }
    void remove(const QString &key) override { values.remove(key); }
    QMap<QString, QVariant> values;
};

// Dialogs that answer what the test queued (an empty answer is a cancel).
class FakeFileDialogs final : public FileDialogPlugin {
public:
    QCoro::Task<QStringList> openFiles(QList<FileTypeGroup> groups, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveFile(QList<FileTypeGroup> groups, QString suggestedName) override;

    QList<QStringList> openAnswers;
    QList<std::optional<QString>> saveAnswers;
    QList<QList<FileTypeGroup>> groupsSeen;
    QStringList suggestedNames;
    QList<bool> multipleSeen;
};

class FakeContacts final : public ContactsPlugin {
public:
    // A copy: QCoro 0.8 moves from a member named in co_return.
    QCoro::Task<QList<DeviceContact>> readContacts() override { co_return QList<DeviceContact>(contacts); }
    QList<DeviceContact> contacts;
};

} // namespace zuno::test
