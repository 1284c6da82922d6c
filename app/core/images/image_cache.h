// The cache of downloaded pictures: files on disk (ImageDiskStore), one download
// per address however many ask at once, and decoded images in memory bounded by
// a number of images and a number of bytes (least recently used out first).
// Pictures are decoded at the size they are shown at, never larger, on Qt's
// thread pool (two at a time, so large pictures never pile up in memory); the
// files themselves, downloaded or local, are read and written there too.
#pragma once

#include "config/instance_config.h"
#include "core/images/image_disk_store.h"
#include "core/base/completion.h"
#include "core/base/cell.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"

#include <QHash>
#include <QImage>
#include <QNetworkProxy>
#include <QObject>
#include <QSize>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <exception>
#include <list>
#include <memory>
#include <optional>
#include <stdexcept>

namespace zuno {

class Clock;
class HttpClient;

// A picture that could not be used: not a picture, an address that is not
// http(s), or nothing at the address.
class ImageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageCacheOptions {
    QString directory; // the files and their index; empty keeps nothing on disk
    int maxEntries = 300;
    qint64 maxBytes = 64LL * 1024 * 1024;
    int maxDiskFiles = 1000;
    QByteArray pinnedSha256; // admitted for the service host only
    std::optional<QNetworkProxy> proxy;
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds receiveTimeout{30000};

    static ImageCacheOptions fromSettings(const AppSettings &settings);
};

class ImageCache : public QObject {
    Q_OBJECT
public:
    // serviceHost: the current service host, for the certificate pin; may be null.
    ImageCache(ImageCacheOptions options, Clock &clock, const Cell<InstanceConfig> *serviceHost = nullptr,
               QObject *parent = nullptr);
    ~ImageCache() override;

    // Both bounds hold at once; lowering them evicts at once.
    void setLimits(int maxEntries, qint64 maxBytes);
    int maxEntries() const { return options_.maxEntries; }
    qint64 maxBytes() const { return options_.maxBytes; }

    // The picture at `url`, decoded no larger than maxSize (a side of 0 or less is
    // unbounded), from memory, disk or the network. Throws ImageError or HttpError.
    QCoro::Task<QImage> load(QString url, QSize maxSize = {});
    // The decoded picture when it is in memory now (and marks it used).
    std::optional<QImage> peek(const QString &url, QSize maxSize = {});
    // The same for a file of this machine (a picture being sent or picked):
    // read and decoded once per path and size, kept like downloaded ones.
    QCoro::Task<QImage> loadFile(QString path, QSize maxSize = {});
    std::optional<QImage> peekFile(const QString &path, QSize maxSize = {});
    // The file's bytes, from disk or downloaded (once for concurrent callers).
    QCoro::Task<QByteArray> fetch(QString url);

    // Drops every decoded picture from memory (the application was hidden);
    // files on disk stay.
    void clear();

    int count() const { return int(lru_.size()); }
    qint64 bytes() const { return bytes_; }
    int downloadsStarted() const { return downloadsStarted_; }
    // Pictures decoded so far (every load that missed memory).
    int decodesStarted() const { return decodesStarted_; }
    ImageDiskStore *disk() const { return disk_.get(); }

    // The size a picture of `original` size is decoded at under `maxSize`.
    static QSize decodeSize(QSize original, QSize maxSize);
    // Decodes at most maxSize; a null image when the bytes are not a picture.
    static QImage decode(const QByteArray &bytes, QSize maxSize);

private:
    struct Entry {
        QString key;
        QImage image;
        qint64 bytes;
    };
    // What a load or download that others may join ended with.
    template<class T>
    struct Outcome {
        T value;
        std::exception_ptr error;
        // The value, or the error thrown again for this waiter.
        T get() const
        {
            if (error)
                std::rethrow_exception(error);
            return value;
        }
    };
    using LoadOutcome = Outcome<QImage>;
    using FetchOutcome = Outcome<QByteArray>;

    static constexpr int kMaxDecodes = 2;

    static QString keyFor(const QString &url, QSize maxSize);
    static QString localUrl(const QString &path);
    // Joins a load of the same key or runs `produce` once and keeps its picture.
    QCoro::Task<QImage> loadKeyed(QString key, std::function<QCoro::Task<QImage>()> produce);
    QCoro::Task<QImage> produceFromWeb(QString url, QSize maxSize);
    QCoro::Task<QImage> produceFromFile(QString path, QSize maxSize);
    // Decodes on the pool: the file at `path` when given, else `bytes`.
    QCoro::Task<QImage> decodeOnPool(QString path, QByteArray bytes, QSize maxSize);
    QCoro::Task<QByteArray> download(QString url);
    void insert(const QString &key, const QImage &image);
    void trim();
    std::shared_ptr<HttpClient> clientFor();

    ImageCacheOptions options_;
    Clock &clock_;
    const Cell<InstanceConfig> *serviceHost_;
    std::unique_ptr<ImageDiskStore> disk_;
    std::list<Entry> lru_; // most recently used first
    QHash<QString, std::list<Entry>::iterator> index_;
    qint64 bytes_ = 0;
    QHash<QString, Completion<LoadOutcome>> loads_;
    QHash<QString, Completion<FetchOutcome>> downloads_;
    std::shared_ptr<HttpClient> client_;
    QString clientHost_;
    int downloadsStarted_ = 0;
    int decodesStarted_ = 0;
    int decoding_ = 0;
    std::deque<Completion<bool>> decodeTurns_; // false: the cache is gone
};

inline const Provider<ImageCache> imageCacheProvider{"imageCache", [](ProviderContainer &c) {
                                                         return std::make_unique<ImageCache>(
                                                             ImageCacheOptions::fromSettings(c.settings()), c.clock(),
                                                             &c.get(instanceConfigProvider));
                                                     }};
} // namespace zuno
