#include "core/images/image_cache.h"

#include "config/app_settings.h"
#include "core/api/http_client.h"
#include "core/platform/clock.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>

#include <cmath>

namespace zuno {

ImageCacheOptions ImageCacheOptions::fromSettings(const AppSettings &settings)
{
    ImageCacheOptions o;
    if (!settings.dataDir.isEmpty())
        o.directory = QDir(settings.dataDir).filePath(QStringLiteral("cache/images"));
    else
        o.directory = QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation))
                          .filePath(QStringLiteral("images"));
    o.pinnedSha256 = settings.pinnedDigest();
    o.proxy = settings.proxy;
    return o;
}

ImageCache::ImageCache(ImageCacheOptions options, Clock &clock, const Cell<InstanceConfig> *serviceHost,
                       QObject *parent)
    : QObject(parent), options_(std::move(options)), clock_(clock), serviceHost_(serviceHost)
{
    if (!options_.directory.isEmpty())
        disk_ = std::make_unique<ImageDiskStore>(
            ImageDiskStore::Options{options_.directory, options_.maxDiskFiles, std::chrono::hours(24 * 30)}, clock_);
}

ImageCache::~ImageCache()
{
    // Waiters of loads still running learn that the cache is gone.
    const auto error = std::make_exception_ptr(ImageError("image cache closed"));
    for (auto &c : loads_)
        c.complete(LoadOutcome{QImage(), error});
    for (auto &c : downloads_)
        c.complete(FetchOutcome{QByteArray(), error});
}

void ImageCache::setLimits(int maxEntries, qint64 maxBytes)
{
    options_.maxEntries = std::max(0, maxEntries);
    options_.maxBytes = std::max<qint64>(0, maxBytes);
    trim();
}

QString ImageCache::keyFor(const QString &url, QSize maxSize)
{
    const int w = std::max(0, maxSize.width());
    const int h = std::max(0, maxSize.height());
    return QString::number(w) + QLatin1Char('x') + QString::number(h) + QLatin1Char(' ') + url;
}

QSize ImageCache::decodeSize(QSize original, QSize maxSize)
{
    if (original.isEmpty())
        return original;
    double f = 1.0;
    if (maxSize.width() > 0)
        f = std::min(f, double(maxSize.width()) / original.width());
    if (maxSize.height() > 0)
        f = std::min(f, double(maxSize.height()) / original.height());
    if (f >= 1.0)
        return original;
    return QSize(std::max(1, int(std::lround(original.width() * f))),
                 std::max(1, int(std::lround(original.height() * f))));
}

QImage ImageCache::decode(const QByteArray &bytes, QSize maxSize)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid()) {
        // Scaled while decoding, so the full-size picture never sits in memory
        // where the format allows it.
        const QSize target = decodeSize(original, maxSize);
        if (target != original)
            reader.setScaledSize(target);
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    if (!original.isValid()) {
        const QSize target = decodeSize(image.size(), maxSize);
        if (target != image.size())
            image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

std::optional<QImage> ImageCache::peek(const QString &url, QSize maxSize)
{
    auto it = index_.find(keyFor(url, maxSize));
    if (it == index_.end())
        return std::nullopt;
    lru_.splice(lru_.begin(), lru_, it.value());
    return lru_.front().image;
}

void ImageCache::insert(const QString &key, const QImage &image)
{
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it.value()->bytes;
        lru_.erase(it.value());
        index_.erase(it);
    }
    const qint64 size = image.sizeInBytes();
    // A picture larger than the whole budget is handed out but not kept.
    if (size > options_.maxBytes || options_.maxEntries == 0)
        return;
    lru_.push_front(Entry{key, image, size});
    index_.insert(key, lru_.begin());
    bytes_ += size;
    trim();
}

void ImageCache::trim()
{
    while (!lru_.empty() && (int(lru_.size()) > options_.maxEntries || bytes_ > options_.maxBytes)) {
        const Entry &last = lru_.back();
        bytes_ -= last.bytes;
        index_.remove(last.key);
        lru_.pop_back();
    }
}

void ImageCache::clear()
{
    lru_.clear();
    index_.clear();
    bytes_ = 0;
}

std::shared_ptr<HttpClient> ImageCache::clientFor()
{
    const QString host = serviceHost_ ? serviceHost_->peek().host() : QString();
    if (!client_ || host != clientHost_) {
        HttpClientOptions o;
        o.connectTimeout = options_.connectTimeout;
        o.receiveTimeout = options_.receiveTimeout;
        o.proxy = options_.proxy;
        if (!host.isEmpty())
            o.tls = TlsPolicy::forServiceHost(options_.pinnedSha256, host);
        // Requests still running keep the old client alive through their copy.
        client_ = std::make_shared<HttpClient>(o, clock_);
        clientHost_ = host;
    }
    return client_;
}

QCoro::Task<QByteArray> ImageCache::fetch(QString url)
{
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    // Only web addresses: a "file:" or other address from a message must not
    // read anything from this machine.
    if (!parsed.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        parsed.host().isEmpty())
        throw ImageError("not a web address");

    if (disk_)
        if (auto stored = disk_->read(url))
            co_return *stored;

    if (auto it = downloads_.find(url); it != downloads_.end()) {
        Completion<FetchOutcome> pending = it.value();
        FetchOutcome out = co_await pending.wait();
        co_return out.get();
    }

    Completion<FetchOutcome> done;
    downloads_.insert(url, done);
    ++downloadsStarted_;
    QPointer<ImageCache> self(this);
    std::shared_ptr<HttpClient> client = clientFor();
    FetchOutcome out;
    try {
        HttpRequest request = HttpRequest::get(parsed.toString(QUrl::FullyEncoded));
        HttpResponse response = co_await client->send(std::move(request));
        out.value = std::move(response.body);
    } catch (...) {
        out.error = std::current_exception();
    }
    if (self) {
        if (!out.error && disk_)
            disk_->write(url, out.value);
        downloads_.remove(url);
    }
    done.complete(out);
    co_return out.get();
}

QCoro::Task<QImage> ImageCache::load(QString url, QSize maxSize)
{
    const QString key = keyFor(url, maxSize);
    if (auto hit = peek(url, maxSize))
        co_return *hit;

    if (auto it = loads_.find(key); it != loads_.end()) {
        Completion<LoadOutcome> pending = it.value();
        LoadOutcome out = co_await pending.wait();
        co_return out.get();
    }

    Completion<LoadOutcome> done;
    loads_.insert(key, done);
    QPointer<ImageCache> self(this);
    LoadOutcome out;
    try {
        const QByteArray bytes = co_await fetch(url);
        out.value = decode(bytes, maxSize);
        if (out.value.isNull()) {
            // Never keep what cannot be decoded; the next attempt downloads again.
            if (self && disk_)
                disk_->remove(url);
            throw ImageError("not a picture");
        }
        if (self)
            insert(key, out.value);
    } catch (...) {
        out.error = std::current_exception();
    }
    if (self)
        loads_.remove(key);
    done.complete(out);
    co_return out.get();
}

} // namespace zuno
