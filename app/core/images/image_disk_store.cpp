/*
 * Stores downloaded pictures as files named by a hash of their address, with an SQLite index of
 * when each was stored and last used. `lookup` finds a file and marks it used, `record` enters a
 * written one and has `prune` delete those unused longest. `readFile` and `writeFile` are separate
 * from the index, so a caller can run them on another thread; the file must be complete before
 * `record` is called. Index methods go through `ensureOpen` and act as an empty store when it
 * fails.
 */
#include "core/images/image_disk_store.h"

#include "core/platform/clock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <atomic>

namespace zuno {

namespace {
QString nextConnectionName()
{
    // Qt keeps connections in one process-wide table by name, and adding a name again replaces the
    // earlier connection. A fresh number per store keeps two stores apart.
    static std::atomic<int> counter{0};
    return QStringLiteral("zuno-image-cache-%1").arg(++counter);
}
} // namespace

ImageDiskStore::ImageDiskStore(Options options, Clock &clock)
    : options_(std::move(options)), clock_(clock), connection_(nextConnectionName())
{
}

// Opened on first use: start-up shows its first screen without touching SQLite.
bool ImageDiskStore::ensureOpen() const
{
    // The first result stands for the life of the object: after a failure later calls return false
    // at once, without another attempt or warning.
    if (tried_)
        return open_;
    tried_ = true;
    if (options_.directory.isEmpty() || !QDir().mkpath(options_.directory)) {
        qWarning() << "[images] no cache directory; pictures are kept in memory only";
        return false;
    }
    const QString file = QDir(options_.directory).filePath(QStringLiteral("index.sqlite"));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(file);
    // Two rounds at most. If the tables cannot be made, the index files are deleted and the second
    // round starts empty; a database that does not open at all ends the attempt at once.
    for (int attempt = 0;; ++attempt) {
        if (!db.open()) {
            qWarning() << "[images] cache index unavailable:" << db.lastError().text();
            return false;
        }
        QSqlQuery q(db);
        // The index runs on the UI thread: a commit must never wait for the disk
        // (an fsync takes tens of milliseconds on a busy machine). It is only a
        // cache, so an index spoilt by a power cut is started anew below.
        q.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        if (q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS entries ("
                                  " url TEXT PRIMARY KEY,"
                                  " file TEXT NOT NULL,"
                                  " bytes INTEGER NOT NULL,"
                                  " stored_at INTEGER NOT NULL,"
                                  " used_at INTEGER NOT NULL)")) &&
            q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS entries_used ON entries(used_at)")))
            break;
        qWarning() << "[images] cache index unusable:" << q.lastError().text();
        // The query and the connection must let go of the database before its files are removed.
        q.finish();
        db.close();
        if (attempt > 0)
            return false;
        // Files no index names are never read, so they may stay.
        for (const char *suffix : {"", "-wal", "-shm", "-journal"})
            QFile::remove(file + QLatin1String(suffix));
    }
    open_ = true;
    return true;
}

ImageDiskStore::~ImageDiskStore()
{
    {
        // The inner scope ends this handle before `removeDatabase`, which needs that no
        // QSqlDatabase object still uses the connection. The `false` keeps the call from opening
        // it.
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        if (db.isValid())
            db.close();
    }
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::removeDatabase(connection_);
}

QString ImageDiskStore::filePath(const QString &url) const
{
    // The digest is always 64 hex characters, so an address of any length or with characters such
    // as "/" gives a valid name. The path can also be worked out without the index.
    const QByteArray digest = QCryptographicHash::hash(url.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(options_.directory).filePath(QString::fromLatin1(digest));
}

std::optional<QString> ImageDiskStore::lookup(const QString &url)
{
    if (!ensureOpen())
        return std::nullopt;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT file, stored_at FROM entries WHERE url = ?"));
    q.addBindValue(url);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const QString file = q.value(0).toString();
    const qint64 storedAt = q.value(1).toLongLong();
    // Ends the SELECT before `remove` or the UPDATE writes to the same table.
    q.finish();
    const qint64 now = clock_.nowMs();
    // Age counts from `stored_at`, which use does not renew, so even a picture shown daily is
    // fetched again in time. At 30 days the limit is 2,592,000,000 ms, and a file of exactly that
    // age still passes.
    const qint64 maxAgeMs = std::chrono::duration_cast<std::chrono::milliseconds>(options_.maxAge).count();
    // Only files we named ourselves are read.
    if (file != QFileInfo(filePath(url)).fileName() || now - storedAt > maxAgeMs) {
        remove(url);
        return std::nullopt;
    }
    QSqlQuery touch(db);
    touch.prepare(QStringLiteral("UPDATE entries SET used_at = ? WHERE url = ?"));
    touch.addBindValue(now);
    touch.addBindValue(url);
    touch.exec();
    // The file itself is not checked; a caller that cannot read it is expected to call `remove`,
    // as `read` does.
    return QDir(options_.directory).filePath(file);
}

namespace {
// Files move a slice per system call: one call of many megabytes stays in the
// kernel, where a kernel that does not preempt keeps a woken UI thread waiting
// for the core.
constexpr qsizetype kSlice = 256 * 1024;
} // namespace

std::optional<QByteArray> ImageDiskStore::readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray out;
    // Room for the last, empty read too, so the bytes are never moved.
    out.reserve(qsizetype(std::max<qint64>(0, f.size())) + kSlice);
    for (;;) {
        const qsizetype at = out.size();
        out.resize(at + kSlice);
        const qint64 got = f.read(out.data() + at, kSlice);
        // Cuts the slice back to what arrived. A file of 600,000 bytes comes as 262,144, 262,144
        // and 75,712, and a read of 0 ends the loop. An empty file gives an empty array, while an
        // error gives none and drops what was read.
        out.resize(at + qsizetype(std::max<qint64>(0, got)));
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return out;
    }
}

bool ImageDiskStore::writeFile(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes to a temporary file that `commit` renames into place, so a reader sees the
    // old file or the whole new one. Leaving without a commit discards the partial file.
    QSaveFile f(path);
    bool ok = f.open(QIODevice::WriteOnly);
    for (qsizetype at = 0; ok && at < bytes.size(); at += kSlice) {
        const qsizetype n = std::min<qsizetype>(kSlice, bytes.size() - at);
        ok = f.write(bytes.constData() + at, n) == n;
    }
    if (!ok || !f.commit()) {
        qWarning() << "[images] could not store a picture:" << f.errorString();
        return false;
    }
    return true;
}

std::optional<QByteArray> ImageDiskStore::read(const QString &url)
{
    const std::optional<QString> path = lookup(url);
    if (!path)
        return std::nullopt;
    std::optional<QByteArray> bytes = readFile(*path);
    if (!bytes)
        remove(url);
    return bytes;
}

void ImageDiskStore::write(const QString &url, const QByteArray &bytes)
{
    // Also creates the directory, so it has to come before the file is written.
    if (!ensureOpen())
        return;
    if (writeFile(filePath(url), bytes))
        record(url, bytes.size());
}

void ImageDiskStore::record(const QString &url, qint64 bytes)
{
    if (!ensureOpen())
        return;
    const QString path = filePath(url);
    const qint64 now = clock_.nowMs();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // Storing an address again replaces its row and restarts both times.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO entries (url, file, bytes, stored_at, used_at) VALUES (?, ?, ?, ?, ?)"));
    q.addBindValue(url);
    q.addBindValue(QFileInfo(path).fileName());
    q.addBindValue(bytes);
    q.addBindValue(now);
    q.addBindValue(now);
    if (!q.exec()) {
        qWarning() << "[images] cache index write failed:" << q.lastError().text();
        // Without a row the file would never be found or counted by `prune`, so it is not left
        // behind.
        QFile::remove(path);
        return;
    }
    prune();
}

void ImageDiskStore::remove(const QString &url)
{
    if (!ensureOpen())
        return;
    QFile::remove(filePath(url));
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("DELETE FROM entries WHERE url = ?"));
    q.addBindValue(url);
    q.exec();
}

int ImageDiskStore::count() const
{
    if (!ensureOpen())
        return 0;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    // A failed count reads as 0, which makes `prune` delete nothing.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM entries")) || !q.next())
        return 0;
    return q.value(0).toInt();
}

void ImageDiskStore::prune()
{
    const int excess = count() - options_.maxFiles;
    if (excess <= 0)
        return;
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // With 1003 rows and a limit of 1000, the three used longest ago go. Rows with equal times
    // leave in order of insertion, so the one just recorded is the last choice.
    q.prepare(QStringLiteral("SELECT url FROM entries ORDER BY used_at ASC, rowid ASC LIMIT ?"));
    q.addBindValue(excess);
    if (!q.exec())
        return;
    // Collected first, so that the SELECT is finished before rows are deleted from the table it
    // reads.
    QStringList urls;
    while (q.next()) {
        urls << q.value(0).toString();
        QFile::remove(filePath(urls.back()));
    }
    q.finish();
    QSqlQuery del(db);
    del.prepare(QStringLiteral("DELETE FROM entries WHERE url = ?"));
    for (const QString &u : urls) {
        del.addBindValue(u);
        del.exec();
    }
}

} // namespace zuno
