/*
 * Reads and writes one string per key in the keychain, and falls back to a JSON file held in
 * memory as map_ once a keychain call fails. An operation first takes its key's turn in queues_,
 * then tries the keychain under a time limit, and goes on to the file if fileMode_ is set by then.
 * Other keys may run during each wait, so fileMode_ and the storage's own existence are checked
 * again after it. A value found only in the file is moved into the keychain when it is read.
 */
#include "core/storage/safe_storage.h"

#include "config/app_settings.h"
#include "core/base/latch.h"
#include "core/platform/clock.h"
#include "core/platform/platform_interfaces.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace zuno {

namespace {

constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kDirPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The outcome of a call that may never finish: the value, or none after the time-out.
template<class T>
struct Bounded {
    // Stays empty when the task throws as well as when it is late, so callers treat both as one
    // failure.
    std::optional<T> value;
    Latch latch;
};

// Runs detached from its caller. It shares ownership of the state, so a late result lands in live
// memory after bounded() has returned, and keepAlive holds the plug-in until its call has ended.
template<class T>
QCoro::Task<> deliverInto(QCoro::Task<T> task, std::shared_ptr<Bounded<T>> state, std::shared_ptr<void> keepAlive)
{
    try {
        state->value.emplace(co_await task);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[SafeStorage] keychain call failed:" << e.what();
    } catch (...) {
        qWarning().noquote() << "[SafeStorage] keychain call failed";
    }
    // Opened after a failure too; otherwise the caller would sit out the whole time limit for an
    // error already known.
    state->latch.open();
}

// Waits for the task at most `limit` on the clock. A task that does not finish
// keeps running on its own; its late result is dropped.
template<class T>
QCoro::Task<std::optional<T>> bounded(QCoro::Task<T> task, std::shared_ptr<void> keepAlive, Clock &clock,
                                      std::chrono::milliseconds limit)
{
    auto state = std::make_shared<Bounded<T>>();
    (void)deliverInto<T>(std::move(task), state, std::move(keepAlive));
    // A task that finished without suspending has opened the latch already, so no timer is needed.
    if (!state->latch.isOpen()) {
        auto timer = clock.createTimer();
        timer->setSingleShot(true);
        Latch *latch = &state->latch;
        // The result and the timer open the same latch, and whichever comes first ends the wait.
        // The timer is local, so it goes away when this coroutine returns.
        QObject::connect(timer.get(), &ClockTimer::timeout, latch, [latch] { latch->open(); });
        timer->start(limit);
        co_await state->latch;
    }
    co_return state->value;
}

// _persist() writes strings only, but a file may hold other JSON types: 1 becomes "1" and [1, 2]
// becomes "[1,2]". They are saved as strings at the next write.
QString textOf(const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::String: return v.toString();
    case QJsonValue::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double: return v.toVariant().toString();
    case QJsonValue::Array: return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object: return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    default: return {};
    }
}

// Creates the missing folders of `path` owner-only and makes the last one owner-only.
void ensurePrivateDir(const QString &path)
{
    QStringList missing;
    // Climbs to the first folder that exists, putting each missing one in front so that parents
    // are created first. With only /a present, /a/b/c gives the list /a/b, /a/b/c.
    for (QString p = QDir::cleanPath(QDir(path).absolutePath()); !QFileInfo::exists(p);) {
        missing.prepend(p);
        const QString parent = QFileInfo(p).absolutePath();
        // A root is its own parent; without this stop a missing root would loop forever.
        if (parent == p)
            break;
        p = parent;
    }
    // A failed mkdir is accepted if the folder is there by now, for instance because another
    // process made it in between.
    for (const QString &p : std::as_const(missing))
        if (!QDir().mkdir(p, kDirPermissions) && !QFileInfo(p).isDir())
            throw StorageError("cannot create the folder " + p.toStdString());
    // Needed for a last folder that existed before with wider permissions; existing parents keep
    // theirs.
    QFile::setPermissions(path, kDirPermissions);
}

} // namespace

// Releases the key when the operation ends, however it ends.
class SafeStorage::KeyLock {
public:
    // Create it directly after acquireKey() returns, with no wait in between, or a turn could be
    // lost. The owner is a QPointer because the storage may be destroyed while the operation is
    // suspended; its queues are gone then and there is nothing to release.
    KeyLock(SafeStorage *owner, QString key) : owner_(owner), key_(std::move(key)) {}
    ~KeyLock()
    {
        if (owner_)
            owner_->releaseKey(key_);
    }
    KeyLock(const KeyLock &) = delete;
    KeyLock &operator=(const KeyLock &) = delete;

private:
    QPointer<SafeStorage> owner_;
    QString key_;
};

SafeStorage::SafeStorage(PluginRegistry &plugins, const AppSettings &settings, Clock &clock, QObject *parent)
    : QObject(parent), plugins_(plugins), settings_(settings), clock_(clock)
{
}

SafeStorage::~SafeStorage() = default;

QString SafeStorage::filePath() const
{
    const QString dir = settings_.resolvedDataDir();
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QString::fromLatin1(kFileName));
}

// The reference into queues_ is used only before the wait, since other keys added meanwhile may
// move the hash's entries.
QCoro::Task<> SafeStorage::acquireKey(QString key)
{
    KeyQueue &queue = queues_[key];
    if (!queue.busy) {
        queue.busy = true;
        co_return;
    }
    // Shared between the queue and this coroutine, so the latch outlives its removal from the
    // queue in releaseKey().
    auto turn = std::make_shared<Latch>();
    queue.waiters.push_back(turn);
    co_await *turn;
}

void SafeStorage::releaseKey(const QString &key)
{
    auto it = queues_.find(key);
    if (it == queues_.end())
        return;
    // Idle keys are erased, so queues_ holds only keys with an operation under way.
    if (it->waiters.empty()) {
        queues_.erase(it);
        return;
    }
    // The key stays busy; the next operation takes it over.
    auto next = std::move(it->waiters.front());
    it->waiters.pop_front();
    // Opened last, when the queue is already consistent. With A running and B and C waiting, A's
    // release wakes B while busy stays true, so a newcomer D lines up behind C.
    next->open();
}

// Several calls may fail around the same time; only the first reason is logged.
void SafeStorage::switchToFileMode(const QString &why)
{
    if (fileMode_)
        return;
    fileMode_ = true;
    qWarning().noquote() << "[SafeStorage] keychain unavailable (" + why + "); using the fallback file";
}

// The outcome starts as Failed, so the early exits need to set only the reason. After the wait
// only locals are used, so the storage may have been destroyed by then.
QCoro::Task<SafeStorage::KeychainRead> SafeStorage::keychainRead(QString key)
{
    KeychainRead out;
    auto keychain = plugins_.find<KeychainPlugin>();
    if (!keychain) {
        out.error = QStringLiteral("no keychain plug-in");
        co_return out;
    }
    // The plug-in is passed a second time as the keep-alive, because a call that has timed out
    // still runs inside it.
    auto result = co_await bounded(keychain->readItem(settings_.keychainService, key), keychain, clock_,
                                   keychainTimeout_);
    if (!result) {
        out.error = QStringLiteral("no answer in time");
        co_return out;
    }
    switch (result->status) {
    case KeychainPlugin::Status::Ok:
        out.outcome = KeychainOutcome::Done;
        out.value = result->value;
        break;
    case KeychainPlugin::Status::NotFound: out.outcome = KeychainOutcome::NotFound; break;
    case KeychainPlugin::Status::Failed: out.error = result->error; break;
    }
    co_return out;
}

QCoro::Task<SafeStorage::KeychainOutcome> SafeStorage::keychainWrite(QString key, std::optional<QString> value)
{
    auto keychain = plugins_.find<KeychainPlugin>();
    if (!keychain)
        co_return KeychainOutcome::Failed;
    if (value) {
        auto status = co_await bounded(keychain->writeItem(settings_.keychainService, key, *value), keychain, clock_,
                                       keychainTimeout_);
        // After a time-out the optional is empty, which does not equal Ok and so counts as Failed.
        co_return status == KeychainPlugin::Status::Ok ? KeychainOutcome::Done : KeychainOutcome::Failed;
    }
    auto status =
        co_await bounded(keychain->deleteItem(settings_.keychainService, key), keychain, clock_, keychainTimeout_);
    // Deleting an item that is not there leaves the key absent, as asked.
    co_return status && *status != KeychainPlugin::Status::Failed ? KeychainOutcome::Done : KeychainOutcome::Failed;
}

QCoro::Task<std::optional<QString>> SafeStorage::read(QString key)
{
    QPointer<SafeStorage> self(this);
    co_await acquireKey(key);
    // The storage may have been destroyed while this call queued, so this check must come before
    // the lock or any member is used.
    if (!self)
        throw StorageError("storage closed");
    KeyLock lock(this, key);

    if (!fileMode_) {
        const KeychainRead r = co_await keychainRead(key);
        if (!self)
            throw StorageError("storage closed");
        if (r.outcome == KeychainOutcome::Done)
            co_return r.value;
        // NotFound counts only while the keychain is still in use. If another key's call switched
        // to the file during the wait, the read goes on to the file below.
        if (r.outcome == KeychainOutcome::NotFound && !fileMode_) {
            // An earlier process may have fallen back to the file; its value
            // moves into the keychain now that the keychain works.
            std::optional<QString> fromFile;
            // Without a data folder there is no older value to move, so the answer is simply none.
            try {
                _ensureFile();
                if (auto it = map_.constFind(key); it != map_.constEnd())
                    fromFile = *it;
            } catch (const StorageError &) {
            }
            if (!fromFile)
                co_return std::nullopt;
            // Copied to the keychain before it is dropped from the file, so an interruption leaves
            // the value in at least one place.
            const KeychainOutcome moved = co_await keychainWrite(key, *fromFile);
            if (!self)
                throw StorageError("storage closed");
            if (moved == KeychainOutcome::Failed) {
                switchToFileMode(QStringLiteral("write failed"));
            } else if (!fileMode_) {
                // The value is already in hand and in the keychain, so a file that cannot be
                // rewritten costs a warning, not the read.
                try {
                    dropFromFile(key);
                } catch (const StorageError &e) {
                    qWarning().noquote() << "[SafeStorage]" << e.what();
                }
            }
            co_return fromFile;
        }
        if (r.outcome == KeychainOutcome::Failed)
            switchToFileMode(r.error);
    }

    _ensureFile();
    if (auto it = map_.constFind(key); it != map_.constEnd())
        co_return *it;
    co_return std::nullopt;
}

// The keychain goes first. If it fails, the same change is applied to the file instead, so a
// keychain fault stays hidden from the caller while a file error is thrown.
QCoro::Task<> SafeStorage::write(QString key, std::optional<QString> value)
{
    QPointer<SafeStorage> self(this);
    co_await acquireKey(key);
    if (!self)
        throw StorageError("storage closed");
    KeyLock lock(this, key);

    if (!fileMode_) {
        const KeychainOutcome outcome = co_await keychainWrite(key, value);
        if (!self)
            throw StorageError("storage closed");
        if (outcome == KeychainOutcome::Failed) {
            switchToFileMode(value ? QStringLiteral("write failed") : QStringLiteral("delete failed"));
        } else if (!fileMode_) {
            // A stale copy in the file would come back after a later fallback.
            dropFromFile(key);
            co_return;
        }
        // Else another call failed while this one ran: the file holds the truth now.
    }

    // Reached only in file mode. A removal is saved as well, or the key would return with the next
    // load.
    _ensureFile();
    if (value)
        map_.insert(key, *value);
    else
        map_.remove(key);
    _persist();
}

QString SafeStorage::_ensureFile()
{
    const QString path = filePath();
    if (path.isEmpty())
        throw StorageError("no application data folder for the storage file");
    // Tested after the path, so a call made without a data folder throws before loaded_ is set and
    // a later call can still load the file.
    if (loaded_)
        return path;
    // Set before opening: a missing file means an empty map and is not looked for again. From here
    // on map_ is what reads use and what _persist() writes out.
    loaded_ = true;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return path;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        qWarning().noquote() << "[SafeStorage] the storage file is not a JSON object; starting empty";
        return path;
    }
    const QJsonObject object = doc.object();
    // A null entry counts as an absent key; textOf() would turn it into an empty string, which is
    // a value.
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!it.value().isNull() && !it.value().isUndefined())
            map_.insert(it.key(), textOf(it.value()));
    return path;
}

void SafeStorage::_persist()
{
    const QString path = _ensureFile();
    ensurePrivateDir(QFileInfo(path).absolutePath());

    QJsonObject object;
    for (auto it = map_.constBegin(); it != map_.constEnd(); ++it)
        object.insert(it.key(), it.value());
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);

    // Written beside the file and renamed over it, so a crash leaves the old or
    // the new content, never a mix.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw StorageError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    // The permissions are narrowed before the first byte is written, so the content does not sit
    // in a file others can read.
    if (!file.setPermissions(kFilePermissions) || file.write(bytes) != bytes.size()) {
        // Copied first, because cancelling may change the file's error text.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw StorageError("cannot write " + path.toStdString() + ": " + reason);
    }
    if (!file.commit())
        throw StorageError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void SafeStorage::dropFromFile(const QString &key)
{
    try {
        _ensureFile();
    } catch (const StorageError &) {
        return; // no data folder, so no file that could hold the key
    }
    // Saves only when something was removed, so a working keychain does not cause a file to be
    // created.
    if (map_.remove(key) > 0)
        _persist();
}

} // namespace zuno
