// String key-value storage for the session and the client's settings: the
// system keychain, or, after the keychain has failed once, a file that only the
// user can read. One instance per state container (safeStorageProvider).
#pragma once

#include "core/base/provider_container.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zuno {

class Clock;
class Latch;
class PluginRegistry;
struct AppSettings;

// A file-system error of the fallback file (no data directory, a failed write).
// Its text names the file, never a key's value.
class StorageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SafeStorage : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kFileName = "zuno_safe_storage.json";
    // A keychain call that has not answered by then counts as a failure.
    static constexpr std::chrono::milliseconds kKeychainTimeout{5000};

    // The registry is looked up at every call (the keychain plug-in may be
    // missing, which counts as a keychain failure). All three must outlive this.
    SafeStorage(PluginRegistry &plugins, const AppSettings &settings, Clock &clock, QObject *parent = nullptr);
    ~SafeStorage() override;

    // The value, or none. Keychain failures never reach the caller; file errors
    // in file mode do (StorageError).
    QCoro::Task<std::optional<QString>> read(QString key);
    // Stores the value; none removes the key.
    QCoro::Task<> write(QString key, std::optional<QString> value);
    QCoro::Task<> remove(QString key) { return write(std::move(key), std::nullopt); }

    // True once the keychain has failed in this instance; it never goes back.
    bool fileMode() const { return fileMode_; }
    // Where the fallback file is (or would be); empty without a data directory.
    QString filePath() const;

    void setKeychainTimeout(std::chrono::milliseconds t) { keychainTimeout_ = t; }

private:
    class KeyLock;
    struct KeyQueue {
        bool busy = false;
        std::deque<std::shared_ptr<Latch>> waiters;
    };

    // Operations on one key run one at a time, in the order they were asked for.
    QCoro::Task<> acquireKey(QString key);
    void releaseKey(const QString &key);

    // Keychain calls bounded by the time-out; none on failure, time-out or a missing plug-in.
    enum class KeychainOutcome { Done, NotFound, Failed };
    struct KeychainRead {
        KeychainOutcome outcome = KeychainOutcome::Failed;
        QString value;
        QString error; // why it failed; never a value
    };
    QCoro::Task<KeychainRead> keychainRead(QString key);
    QCoro::Task<KeychainOutcome> keychainWrite(QString key, std::optional<QString> value);
    void switchToFileMode(const QString &why);

    // Loads the fallback map once and returns the file's path; throws StorageError
    // when there is no data directory.
    QString _ensureFile();
    // Writes the whole map to the file atomically (0600 in a 0700 directory).
    void _persist();
    // Drops a key from the fallback map and file if it is there (keychain mode).
    void dropFromFile(const QString &key);

    PluginRegistry &plugins_;
    const AppSettings &settings_;
    Clock &clock_;
    std::chrono::milliseconds keychainTimeout_ = kKeychainTimeout;
    bool fileMode_ = false;
    bool loaded_ = false;
    QHash<QString, QString> map_;
    QHash<QString, KeyQueue> queues_;
};

inline const Provider<SafeStorage> safeStorageProvider{
    "safeStorageProvider",
    [](ProviderContainer &c) { return std::make_unique<SafeStorage>(c.plugins(), c.settings(), c.clock()); },
};

} // namespace zuno
