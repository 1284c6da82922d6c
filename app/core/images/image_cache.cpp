/*
 * Loads pictures through three stages: decoded images in memory, files in the disk store, and the
 * network. `load` tries `peek`, then `loadKeyed` joins a running load of the same key or starts
 * `produceFromWeb`, which takes bytes from disk or `download` and decodes them with
 * `decodeOnPool`; `loadFile` goes the same way without disk store or network. Pool jobs work on
 * copies and call static functions, so they touch no member. A coroutine can outlive the cache,
 * which is why a QPointer is checked after a suspension before members are used again.
 */
#include "core/images/image_cache.h"

#include "config/app_settings.h"
#include "core/api/http_client.h"
#include "core/images/picture_pool.h"
#include "core/platform/clock.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QPointer>
#include <QStandardPaths>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <png.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace zuno {

ImageCacheOptions ImageCacheOptions::fromSettings(const AppSettings &settings)
{
    // Only the directory, pin and proxy come from the settings; limits and timeouts keep their
    // defaults. A data directory of "/d" gives "/d/cache/images".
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
    // An empty directory leaves `disk_` null, so code that uses it must test it first. Files
    // expire after 30 days.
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
    for (auto &turn : decodeTurns_)
        turn.complete(false);
}

void ImageCache::setLimits(int maxEntries, qint64 maxBytes)
{
    // Negative limits count as 0, and either limit at 0 empties the memory cache.
    options_.maxEntries = std::max(0, maxEntries);
    options_.maxBytes = std::max<qint64>(0, maxBytes);
    trim();
}

QString ImageCache::keyFor(const QString &url, QSize maxSize)
{
    // Sides of 0 or less give the same key, as both mean unbounded: 200 by -1 becomes "200x0 " and
    // the address. Each size asked for is an entry of its own.
    const int w = std::max(0, maxSize.width());
    const int h = std::max(0, maxSize.height());
    return QString::number(w) + QLatin1Char('x') + QString::number(h) + QLatin1Char(' ') + url;
}

QSize ImageCache::decodeSize(QSize original, QSize maxSize)
{
    if (original.isEmpty())
        return original;
    // The smaller of the two ratios wins, and starting at 1.0 rules out enlarging. 4000x3000 under
    // 200x200 gives min(0.05, 0.067) = 0.05, so 200x150.
    double f = 1.0;
    if (maxSize.width() > 0)
        f = std::min(f, double(maxSize.width()) / original.width());
    if (maxSize.height() > 0)
        f = std::min(f, double(maxSize.height()) / original.height());
    if (f >= 1.0)
        return original;
    // A thin picture must keep at least one pixel a side: 5000x2 under 100x100 has a factor of
    // 0.02, and its height of 0.04 would round to 0.
    return QSize(std::max(1, int(std::lround(original.width() * f))),
                 std::max(1, int(std::lround(original.height() * f))));
}

namespace {

// What a row-by-row PNG decode works with. It lives outside the function that
// calls setjmp, so a libpng error jumps back past no C++ object.
struct PngScaling {
    const QByteArray *bytes = nullptr;
    qsizetype at = 0;
    QSize target;
    QImage out;
    std::vector<png_byte> row;
    std::vector<quint32> sums;   // premultiplied channel sums of the output row being built
    std::vector<int> columnOf;   // the output column of each input column
    std::vector<int> columnCount;
    int outRow = 0;
    int rowsIn = 0;

    // Writes the finished output row as rounded averages and starts the next. Each pixel divides
    // by its own box size, input columns times input rows, because boxes differ by one where the
    // sizes do not divide evenly. `rowsIn` must be above 0 here, or the divisor is 0.
    void flush()
    {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(outRow));
        for (int ox = 0; ox < target.width(); ++ox) {
            const quint32 n = quint32(columnCount[size_t(ox)]) * quint32(rowsIn);
            const quint32 *c = &sums[size_t(ox) * 4];
            const quint32 half = n / 2;
            line[ox] = qRgba(int((c[0] + half) / n), int((c[1] + half) / n), int((c[2] + half) / n),
                             int((c[3] + half) / n));
        }
        std::fill(sums.begin(), sums.end(), 0);
        rowsIn = 0;
        ++outRow;
    }
    void add(const png_byte *px, png_uint_32 width)
    {
        for (png_uint_32 x = 0; x < width; ++x, px += 4) {
            quint32 *c = &sums[size_t(columnOf[x]) * 4];
            const quint32 alpha = px[3];
            // Colour is weighted by alpha before it is summed, so transparent pixels do not tint
            // the average. A channel of 200 at alpha 128 adds (25600 + 127) / 255 = 100.
            c[0] += (px[0] * alpha + 127) / 255;
            c[1] += (px[1] * alpha + 127) / 255;
            c[2] += (px[2] * alpha + 127) / 255;
            c[3] += alpha;
        }
        ++rowsIn;
    }
};

// False on any libpng error, or where a row-by-row decode does not apply.
bool readPngScaled(png_structp png, png_infop info, PngScaling *s)
{
    // A libpng error further down, "truncated" from the read callback included, comes back here
    // with a nonzero value and ends the decode.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_read_fn(png, s, [](png_structp p, png_bytep data, png_size_t length) {
        auto *r = static_cast<PngScaling *>(png_get_io_ptr(p));
        if (qsizetype(length) > r->bytes->size() - r->at)
            png_error(p, "truncated");
        std::memcpy(data, r->bytes->constData() + r->at, length);
        r->at += qsizetype(length);
    });
    png_read_info(png, info);
    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    // Interlaced rows come in passes over the whole picture: left to Qt.
    if (png_get_interlace_type(png, info) != PNG_INTERLACE_NONE || w == 0 || h == 0 ||
        quint64(w) * h > (quint64(1) << 28) || w < png_uint_32(s->target.width()) ||
        h < png_uint_32(s->target.height()))
        return false;
    // Asked before the transformations below, which give every picture an alpha channel and would
    // hide that the source had none.
    const bool opaque =
        !(png_get_color_type(png, info) & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS);
    // Palette, grey, low-depth and 16-bit pictures all become 8-bit RGBA, since `add` steps four
    // bytes a pixel. The row size is checked afterwards to confirm it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != png_size_t(w) * 4)
        return false;
    const int tw = s->target.width(), th = s->target.height();
    s->out = QImage(tw, th, opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    if (s->out.isNull())
        return false;
    s->row.resize(size_t(w) * 4);
    s->sums.assign(size_t(tw) * 4, 0);
    s->columnOf.resize(w);
    s->columnCount.assign(size_t(tw), 0);
    // Five input columns onto two give 0, 0, 0, 1, 1 and counts of 3 and 2. As the input is at
    // least as wide as the target, no output column is left with a count of 0.
    for (png_uint_32 x = 0; x < w; ++x) {
        s->columnOf[x] = int(quint64(x) * quint64(tw) / w);
        ++s->columnCount[size_t(s->columnOf[x])];
    }
    for (png_uint_32 y = 0; y < h; ++y) {
        png_read_row(png, s->row.data(), nullptr);
        // The first input row of the next output row closes the one before, so the flush must come
        // ahead of `add`. With five rows onto two, row 3 maps to 1 and flushes rows 0 to 2; the
        // flush after the loop writes rows 3 and 4.
        if (int(quint64(y) * quint64(th) / h) != s->outRow && s->rowsIn > 0)
            s->flush();
        s->add(s->row.data(), w);
    }
    if (s->rowsIn > 0)
        s->flush();
    png_read_end(png, nullptr);
    return true;
}

// A PNG decoded row by row straight to `target` (an area average), so a large
// picture never sits in memory at full size; null where that does not apply
// and the caller decodes as usual.
QImage decodePngScaled(const QByteArray &bytes, QSize target)
{
    if (target.isEmpty())
        return {};
    // Quiet: a picture that is not what it claims ends as a null image, not as lines on stderr.
    png_structp png = png_create_read_struct(
        PNG_LIBPNG_VER_STRING, nullptr, [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
        [](png_structp, png_const_charp) {});
    if (!png)
        return {};
    // May be null; the short-circuit below then skips the decode, and the read struct is still
    // freed.
    png_infop info = png_create_info_struct(png);
    PngScaling s;
    s.bytes = &bytes;
    s.target = target;
    const bool ok = info && readPngScaled(png, info, &s);
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return ok ? std::move(s.out) : QImage();
}

} // namespace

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
        if (target != original) {
            // Qt decodes a PNG whole before scaling it: 48 MB for a photo.
            if (reader.format() == "png" && reader.transformation() == QImageIOHandler::TransformationNone) {
                // This path applies no orientation, hence the test for a transformation. It reads
                // `bytes` directly, so if it gives up, the reader can still decode from the start.
                QImage scaled = decodePngScaled(bytes, target);
                if (!scaled.isNull())
                    return scaled;
            }
            reader.setScaledSize(target);
        }
    }
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // The reader could not tell the size beforehand, so the picture was read whole and is scaled
    // only now.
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
    // Splicing moves the list node without invalidating iterators, so those held in `index_` stay
    // good.
    lru_.splice(lru_.begin(), lru_, it.value());
    return lru_.front().image;
}

void ImageCache::insert(const QString &key, const QImage &image)
{
    // The old entry goes first, or its bytes would be counted twice. It is dropped even if the new
    // picture turns out too large to keep.
    if (auto it = index_.find(key); it != index_.end()) {
        bytes_ -= it.value()->bytes;
        lru_.erase(it.value());
        index_.erase(it);
    }
    // Decoded size, not file size: 200x150 at 32 bits takes 120,000 bytes. About 559 of those fit
    // in the default 64 MiB, so the limit of 300 entries is reached first.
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
        // A reference into the list, so its key and size must be used before `pop_back`.
        const Entry &last = lru_.back();
        bytes_ -= last.bytes;
        index_.remove(last.key);
        lru_.pop_back();
    }
}

void ImageCache::clear()
{
    // Loads still running are not cancelled and put their pictures in afterwards.
    lru_.clear();
    index_.clear();
    bytes_ = 0;
}

std::shared_ptr<HttpClient> ImageCache::clientFor()
{
    // The TLS policy is tied to the host, so a client built for another host cannot be reused. The
    // check runs for each new download, which lets a changed host take effect without a signal.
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

namespace {
void requireWebAddress(const QUrl &parsed)
{
    const QString scheme = parsed.scheme().toLower();
    // Only web addresses: a "file:" or other address from a message must not
    // read anything from this machine.
    if (!parsed.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")) ||
        parsed.host().isEmpty())
        throw ImageError("not a web address");
}
} // namespace

QString ImageCache::localUrl(const QString &path)
{
    // Never an http(s) address, so no download shares its key.
    return QStringLiteral("local:") + path;
}

std::optional<QImage> ImageCache::peekFile(const QString &path, QSize maxSize)
{
    return peek(localUrl(path), maxSize);
}

QCoro::Task<QImage> ImageCache::decodeOnPool(QString path, QByteArray bytes, QSize maxSize)
{
    // At most `kMaxDecodes` run at once. A call that finds both slots taken queues a turn and does
    // not raise `decoding_` when woken, because the finished decode passes its slot on without
    // lowering the count. With two running and a third waiting, the count stays 2 throughout, and
    // no newcomer can slip in between.
    QPointer<ImageCache> self(this);
    if (decoding_ >= kMaxDecodes) {
        Completion<bool> turn;
        decodeTurns_.push_back(turn);
        const bool mine = co_await turn.wait();
        if (!mine || !self)
            throw ImageError("image cache closed");
    } else {
        ++decoding_;
    }
    ++decodesStarted_;
    QFuture<QImage> job = QtConcurrent::run(&picturePool(), [path = std::move(path), bytes = std::move(bytes),
                                                             maxSize]() {
        if (path.isEmpty())
            return decode(bytes, maxSize);
        const std::optional<QByteArray> read = ImageDiskStore::readFile(path);
        return read ? decode(*read, maxSize) : QImage();
    });
    QImage image = co_await job;
    if (self) {
        // The slot goes to the next waiter, if any.
        if (!decodeTurns_.empty()) {
            // Taken off the queue before it is completed, so the queue is already right for
            // whatever the woken waiter does.
            Completion<bool> next = decodeTurns_.front();
            decodeTurns_.pop_front();
            next.complete(true);
        } else {
            --decoding_;
        }
    }
    co_return image;
}

QCoro::Task<QByteArray> ImageCache::fetch(QString url)
{
    const QUrl parsed(url);
    requireWebAddress(parsed);
    QPointer<ImageCache> self(this);
    if (disk_) {
        if (auto path = disk_->lookup(url)) {
            QFuture<std::optional<QByteArray>> reading =
                QtConcurrent::run(&picturePool(), [p = *path] { return ImageDiskStore::readFile(p); });
            std::optional<QByteArray> stored = co_await reading;
            if (stored)
                co_return *stored;
            // The index named a file that cannot be read; without this the next lookup would find
            // it again.
            if (self && disk_)
                disk_->remove(url);
        }
    }
    if (!self)
        throw ImageError("image cache closed");
    co_return co_await download(url);
}

QCoro::Task<QByteArray> ImageCache::download(QString url)
{
    if (auto it = downloads_.find(url); it != downloads_.end()) {
        // Copied, because the map entry is removed before the outcome is delivered.
        Completion<FetchOutcome> pending = it.value();
        FetchOutcome out = co_await pending.wait();
        co_return out.get();
    }

    Completion<FetchOutcome> done;
    // Nothing suspends between the search above and this insert, so two callers cannot both start
    // a download of one address.
    downloads_.insert(url, done);
    ++downloadsStarted_;
    QPointer<ImageCache> self(this);
    std::shared_ptr<HttpClient> client = clientFor();
    FetchOutcome out;
    try {
        HttpRequest request = HttpRequest::get(QUrl(url).toString(QUrl::FullyEncoded));
        HttpResponse response = co_await client->send(std::move(request));
        out.value = std::move(response.body);
    } catch (...) {
        // Kept rather than thrown, so that the map is cleaned up and callers who joined get the
        // same error.
        out.error = std::current_exception();
    }
    if (self && !out.error && disk_) {
        // Written on the pool; the index learns of it once the file is whole.
        const QString path = disk_->filePath(url);
        QFuture<bool> writing = QtConcurrent::run(&picturePool(), [path, bytes = out.value] {
            return ImageDiskStore::writeFile(path, bytes);
        });
        // A failed write does not fail the download: the bytes are returned all the same, and only
        // the index entry is left out.
        const bool written = co_await writing;
        if (written && self && disk_)
            disk_->record(url, out.value.size());
    }
    // Removed before completion, so a later caller starts afresh instead of joining a finished
    // download.
    if (self)
        downloads_.remove(url);
    done.complete(out);
    co_return out.get();
}

QCoro::Task<QImage> ImageCache::loadKeyed(QString key, std::function<QCoro::Task<QImage>()> produce)
{
    // The key includes the size, so two sizes of one address are decoded separately, yet they
    // still share a running download through `download`.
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
        out.value = co_await produce();
        // Reached only on success, so failures are never remembered and the next call tries again.
        // Nothing suspends between this and the removal from `loads_`, so a caller finds the load
        // or, if it was kept, the picture.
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

QCoro::Task<QImage> ImageCache::produceFromWeb(QString url, QSize maxSize)
{
    QPointer<ImageCache> self(this);
    if (disk_) {
        if (auto path = disk_->lookup(url)) {
            // A stored file is read and decoded in one pool job, so its bytes never pass through
            // this coroutine.
            QImage stored = co_await decodeOnPool(*path, {}, maxSize);
            if (!stored.isNull())
                co_return stored;
            // Unreadable or not a picture: fetched again below.
            if (self && disk_)
                disk_->remove(url);
        }
    }
    if (!self)
        throw ImageError("image cache closed");
    const QByteArray bytes = co_await download(url);
    if (!self)
        throw ImageError("image cache closed");
    QImage image = co_await decodeOnPool({}, bytes, maxSize);
    if (image.isNull()) {
        // Never keep what cannot be decoded; the next attempt downloads again.
        if (self && disk_)
            disk_->remove(url);
        throw ImageError("not a picture");
    }
    co_return image;
}

QCoro::Task<QImage> ImageCache::load(QString url, QSize maxSize)
{
    if (auto hit = peek(url, maxSize))
        co_return *hit;
    // Checked before the load is registered; a bad address therefore throws without touching
    // `loads_`, the disk or the network.
    requireWebAddress(QUrl(url));
    // Named, not a temporary of the co_await: g++ 12 would destroy it twice.
    std::function<QCoro::Task<QImage>()> produce = [this, url, maxSize] { return produceFromWeb(url, maxSize); };
    co_return co_await loadKeyed(keyFor(url, maxSize), std::move(produce));
}

QCoro::Task<QImage> ImageCache::loadFile(QString path, QSize maxSize)
{
    const QString url = localUrl(path);
    if (auto hit = peek(url, maxSize))
        co_return *hit;
    std::function<QCoro::Task<QImage>()> produce = [this, path, maxSize] { return produceFromFile(path, maxSize); };
    co_return co_await loadKeyed(keyFor(url, maxSize), std::move(produce));
}

QCoro::Task<QImage> ImageCache::produceFromFile(QString path, QSize maxSize)
{
    // An unreadable file and one that is no picture both come back null, and the throw keeps that
    // null image out of the memory cache.
    QImage image = co_await decodeOnPool(path, {}, maxSize);
    if (image.isNull())
        throw ImageError("not a picture");
    co_return image;
}

} // namespace zuno
