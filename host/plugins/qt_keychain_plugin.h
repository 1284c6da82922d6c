#pragma once

#include "core/platform/platform_interfaces.h"

// The system keychain through qtkeychain (Secret Service, macOS Keychain, Windows).
class QtKeychainPlugin final : public zuno::KeychainPlugin {
public:
    QCoro::Task<ReadResult> readItem(QString service, QString key) override;
    QCoro::Task<Status> writeItem(QString service, QString key, QString value) override;
    QCoro::Task<Status> deleteItem(QString service, QString key) override;

private:
    // Whether the Secret Service holds this item in a locked collection.
    QCoro::Task<bool> heldLocked(QString service, QString key);
};
