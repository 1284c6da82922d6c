// Downloaded picture files on disk, indexed in SQLite: one file per address,
// named by the SHA-256 of the address (never by anything the server sent), the
// least recently used removed past a number of files, and files older than a
// maximum age fetched again. Without a usable database it stores nothing.
#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace zuno {

class Clock;

class ImageDiskStore {
public:
    struct Options {
        QString directory;
        int maxFiles = 1000;
        std::chrono::hours maxAge{24 * 30};
    };

    ImageDiskStore(Options options, Clock &clock);
    ~ImageDiskStore();
    ImageDiskStore(const ImageDiskStore &) = delete;
    ImageDiskStore &operator=(const ImageDiskStore &) = delete;

    bool isOpen() const { return ensureOpen(); }
    // The file that holds `url` (marked used), none when absent or too old.
    // The index lives on the UI thread; the file itself is read elsewhere.
    std::optional<QString> lookup(const QString &url);
    // The stored bytes of `url`, none when absent, unreadable or too old.
    std::optional<QByteArray> read(const QString &url);
    void write(const QString &url, const QByteArray &bytes);
    // Enters a file already written at filePath(url) into the index.
    void record(const QString &url, qint64 bytes);
    // File work that touches no index, so it may run on the thread pool.
    static bool writeFile(const QString &path, const QByteArray &bytes);
    static std::optional<QByteArray> readFile(const QString &path);
    void remove(const QString &url);
    int count() const;
    QString directory() const { return options_.directory; }
    // The file that holds (or would hold) `url`.
    QString filePath(const QString &url) const;

private:
    bool ensureOpen() const;
    void prune();

    Options options_;
    Clock &clock_;
    QString connection_;
    mutable bool tried_ = false;
    mutable bool open_ = false;
};

} // namespace zuno
