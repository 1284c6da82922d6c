#pragma once

#include "core/platform/platform_interfaces.h"

#include <QPointer>
#include <QSettings>

class QWidget;

// Preferences in the platform's settings store (QSettings).
class QtPreferencesPlugin final : public zuno::PreferencesPlugin {
public:
    std::optional<QVariant> value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;

private:
    mutable QSettings settings_;
};

// Open and save dialogs, shown window-modal without a nested event loop.
class QtFileDialogPlugin final : public zuno::FileDialogPlugin {
public:
    explicit QtFileDialogPlugin(QWidget *parent) : parent_(parent) {}
    QCoro::Task<QStringList> openFiles(QList<zuno::FileTypeGroup> groups, bool multiple) override;
    QCoro::Task<std::optional<QString>> saveFile(QList<zuno::FileTypeGroup> groups, QString suggestedName) override;

private:
    QPointer<QWidget> parent_;
};

// The desktop has no address book to offer.
class EmptyContactsPlugin final : public zuno::ContactsPlugin {
public:
    QCoro::Task<QList<zuno::DeviceContact>> readContacts() override { co_return {}; }
};
