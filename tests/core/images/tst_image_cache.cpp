/*
 * Checks how pictures get from an address to a decoded image. Size arithmetic and decoding are
 * tested directly on bytes, while the other tests load through a fake server that counts its
 * requests. A picture can come from memory, from a file on disk or from a download, and the tests
 * tell these apart by the cache's count, the disk's count and the server's count. Fixture joins
 * server, environment and cache, and a picture's size or a scripted answer has to be set on the
 * server before the load that should meet it.
 */
#include "core/api/http_error.h"
#include "core/images/image_cache.h"
#include "config/instance_config_provider.h"
#include "test_env.h"
#include "test_main.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QScopeGuard>

namespace fake {
// These helpers are declared by hand and not through a header, so the parameter types must match
// the definitions or the program does not link.
void installImageTestRoutes(FakeServer &server);
void setDefaultTestImageSize(FakeServer &server, int w, int h);
void setTestImageSize(FakeServer &server, const QString &id, int w, int h);
void markTestImageBroken(FakeServer &server, const QString &id);
QByteArray testPng(int w, int h, quint32 seed);
} // namespace fake

using namespace zuno;
using namespace zuno::test;

namespace {

// Starts every load at once (tasks are eager), then collects them in order.
QCoro::Task<QList<QImage>> loadAll(ImageCache &cache, QStringList urls, QSize maxSize)
{
    std::vector<QCoro::Task<QImage>> tasks;
    tasks.reserve(urls.size());
    // Starts all the loads before the first one is awaited. Awaiting inside this loop would run
    // them one after another, and the test for shared downloads would prove nothing.
    for (const QString &u : urls)
        tasks.push_back(cache.load(u, maxSize));
    QList<QImage> out;
    // Collecting in the order of starting keeps out[i] the picture of urls[i], whichever load
    // finishes first. A failed load throws here and ends the collection.
    for (auto &t : tasks)
        out.push_back(co_await std::move(t));
    co_return out;
}

// Loads in batches, so hundreds of pictures do not all wait on the same sockets.
QList<QImage> loadInBatches(ImageCache &cache, const QStringList &urls, QSize maxSize, int batch = 50)
{
    QList<QImage> all;
    // With 400 addresses and a batch of 50 this makes eight rounds. mid() returns a shorter list
    // when fewer than a full batch are left.
    for (int i = 0; i < urls.size(); i += batch)
        all += await(loadAll(cache, urls.mid(i, batch), maxSize));
    return all;
}

} // namespace

class TestImageCache : public QObject {
    Q_OBJECT

    struct Fixture {
        // Declared before env, so it is destroyed after it and the server outlives the cache that
        // talks to it.
        fake::FakeServer server;
        TestEnv env;
        Fixture()
        {
            // Ends the whole program, because the tests built on Fixture would otherwise fail one
            // by one for a reason that has nothing to do with the cache.
            if (!server.listen())
                qFatal("fake server did not start");
            fake::installImageTestRoutes(server);
            env.useServer(server, true);
        }
        ImageCache &cache() { return env.container().get(imageCacheProvider); }
        // Builds the address with InstanceConfig for the server's own name, so it belongs to the
        // service host. The certificate test depends on that.
        QString url(const QString &id) const
        {
            return InstanceConfig(server.namedHost()).fileUrl(QStringLiteral("attachments"), id);
        }
        // Counts requests for any tag and id since the server started, so tests compare totals or
        // the difference between two readings.
        int downloads() const { return server.count("GET", QStringLiteral("/autumn/:tag/:id")); }
    };

private slots:
    // One factor applies to both sides, taken from the tighter bound: 300 x 1200 within 120 x 120
    // gives 120 / 1200 = 0.1 and so 30 x 120.
    void decodeSizeKeepsAspectWithinBounds_data()
    {
        QTest::addColumn<QSize>("original");
        QTest::addColumn<QSize>("bound");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("unbounded") << QSize(1000, 500) << QSize() << QSize(1000, 500);
        QTest::newRow("both sides, wide picture") << QSize(1000, 500) << QSize(100, 100) << QSize(100, 50);
        QTest::newRow("both sides, tall picture") << QSize(300, 1200) << QSize(120, 120) << QSize(30, 120);
        // A bound of 0 leaves that side free: 400 / 1000 = 0.4, and 500 high becomes 200.
        QTest::newRow("width only") << QSize(1000, 500) << QSize(400, 0) << QSize(400, 200);
        // The factor stops at 1, as enlarging would cost memory without adding detail.
        QTest::newRow("never enlarged") << QSize(50, 40) << QSize(200, 200) << QSize(50, 40);
        // The factor 1/40 would make 2 rows into 0.05. The side is held at 1, since a picture with
        // no rows would be empty.
        QTest::newRow("thin picture keeps a pixel") << QSize(4000, 2) << QSize(100, 100) << QSize(100, 1);
    }
    void decodeSizeKeepsAspectWithinBounds()
    {
        QFETCH(QSize, original);
        QFETCH(QSize, bound);
        QFETCH(QSize, expected);
        QCOMPARE(ImageCache::decodeSize(original, bound), expected);
    }

    void decodesAtTheSizeShown()
    {
        Fixture f;
        fake::setTestImageSize(f.server, QStringLiteral("big"), 1000, 500);
        ImageCache &cache = f.cache();
        const QImage small = await(cache.load(f.url(QStringLiteral("big")), QSize(100, 100)));
        QCOMPARE(small.size(), QSize(100, 50));
        const QImage wide = await(cache.load(f.url(QStringLiteral("big")), QSize(400, 0)));
        QCOMPARE(wide.size(), QSize(400, 200));
        // Without a size the picture is decoded whole and kept as an entry of its own beside the
        // two smaller ones.
        const QImage full = await(cache.load(f.url(QStringLiteral("big"))));
        QCOMPARE(full.size(), QSize(1000, 500));
        // Three sizes in memory, one download (the others came from disk).
        QCOMPARE(cache.count(), 3);
        QCOMPARE(f.downloads(), 1);
    }

    // Pictures common in chats and clipboards beside PNG and JPEG (their Qt
    // plug-ins come from qt6-image-formats-plugins): 6 x 4, a red first column
    // on blue, stored losslessly.
    void commonFormatsDecode_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("webp") << QByteArray::fromHex(
            "5249464622000000574542505650384c160000002f05c000000f7018a803811f027afe430bf589e87f00");
        QTest::newRow("tiff") << QByteArray::fromHex(
            "49492a002800000080380601010201c10583c1a110881412150f84c461b0b88451c1138ac65c10100e0000010300010000"
            "00060000000101030001000000040000000201030003000000e6000000030103000100000005000000060103000100000002"
            "0000001101040001000000080000001201030001000000010000001501030001000000030000001601040001000000388e03"
            "001701040001000000200000001a01050001000000d60000001b01050001000000de0000001c010300010000000100000028"
            "01030001000000020000000000000060000000010000006000000001000000080008000800");
    }
    void commonFormatsDecode()
    {
        QFETCH(QByteArray, bytes);
        const QImage image = ImageCache::decode(bytes, QSize());
        QVERIFY(!image.isNull());
        QCOMPARE(image.size(), QSize(6, 4));
        // Column 0 is the red one and column 4 lies in the blue. Exact colours can be expected
        // because nothing was lost in storing.
        QCOMPARE(image.pixelColor(0, 1), QColor(0xE0, 0x30, 0x10));
        QCOMPARE(image.pixelColor(4, 2), QColor(0x20, 0x80, 0xE0));
        // 3 is half of the width 6, so the height 4 becomes 2.
        QCOMPARE(ImageCache::decode(bytes, QSize(3, 0)).size(), QSize(3, 2));
    }

    // A PNG shown smaller than it is: decoded row by row to the shown size, the
    // same picture as Qt's decode scaled down, for every kind of PNG.
    void pngShrinksLikeAScaledDecode_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("opaque");
        QTest::newRow("rgb") << int(QImage::Format_RGB32) << true;
        QTest::newRow("rgb with alpha") << int(QImage::Format_ARGB32) << false;
        QTest::newRow("palette") << int(QImage::Format_Indexed8) << true;
        QTest::newRow("grey") << int(QImage::Format_Grayscale8) << true;
        QTest::newRow("16 bits a channel") << int(QImage::Format_RGBA64) << false;
    }
    void pngShrinksLikeAScaledDecode()
    {
        QFETCH(int, format);
        QFETCH(bool, opaque);
        // Smooth gradients: the two ways of averaging differ only at sharp edges.
        QImage source(403, 301, QImage::Format_ARGB32);
        for (int y = 0; y < source.height(); ++y)
            for (int x = 0; x < source.width(); ++x) {
                // Spreads 0 to 255 over the 403 columns: x = 0 gives 0, x = 201 gives 127 and x =
                // 402 gives 255.
                const int v = x * 255 / 402;
                // Where alpha is wanted it runs from 80 in the top row to 230 in the bottom one,
                // so the rows are neither fully clear nor fully opaque.
                source.setPixel(x, y, qRgba(v, 255 - v, v / 2, opaque ? 255 : 80 + y / 2));
            }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImage stored = source.convertToFormat(QImage::Format(format));
        if (format == QImage::Format_Indexed8) {
            // Qt's own conversion dithers to a fixed palette; this one is exact.
            QList<QRgb> colours;
            for (int v = 0; v < 256; ++v)
                colours << qRgb(v, 255 - v, v / 2);
            // The colours and then the indices are replaced. For an indexed image setPixel() takes
            // an index, and entry v holds the gradient's colour for v: x = 201 stores 127, which
            // stands for (127, 128, 63).
            stored.setColorTable(colours);
            for (int y = 0; y < stored.height(); ++y)
                for (int x = 0; x < stored.width(); ++x)
                    stored.setPixel(x, y, uint(x * 255 / 402));
        }
        QVERIFY(stored.save(&buffer, "PNG"));
        const QImage shrunk = ImageCache::decode(bytes, QSize(100, 0));
        // 301 * 100 / 403 is about 74.7, which is rounded to 75 rows.
        QCOMPARE(shrunk.size(), QSize(100, 75));
        const QImage whole = QImage::fromData(bytes);
        // An opaque PNG must not gain an alpha channel by being shrunk, nor a transparent one lose
        // it.
        QCOMPARE(shrunk.hasAlphaChannel(), whole.hasAlphaChannel());
        // Both pictures are compared premultiplied, so a colour difference weighs less where the
        // pixel is nearly clear. The aspect ratio can be ignored because 100 x 75 is already the
        // exact target.
        const QImage expected = whole.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                     .scaled(100, 75, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage got = shrunk.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Keeps the largest difference found in any one channel of any pixel, so a single bad spot
        // cannot hide in an average.
        int worst = 0;
        for (int y = 0; y < 75; ++y)
            for (int x = 0; x < 100; ++x) {
                const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                  std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        // Allows 6 steps out of 255, because the two ways of averaging round differently.
        QVERIFY2(worst <= 6, qPrintable(QStringLiteral("off by %1").arg(worst)));
    }

    // A camera-sized PNG never exists at full size in memory: it decodes under
    // an allocation limit that Qt's whole-picture decode cannot meet.
    void largePngNeverDecodedAtFullSize()
    {
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(QColor(30, 120, 200));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(photo.save(&buffer, "PNG"));
        // Lets go of the full-size picture; the PNG in bytes is all that the rest needs.
        photo = QImage();
        const int limit = QImageReader::allocationLimit();
        // The limit applies to the whole program. The guard puts it back even when a QVERIFY below
        // leaves the function early, so later tests are not affected.
        const auto restore = qScopeGuard([limit] { QImageReader::setAllocationLimit(limit); });
        QImageReader::setAllocationLimit(16); // MB; the whole picture is 48
        // Shows that the limit really bites: 4000 * 3000 * 4 bytes is about three times as much as
        // allowed. Without this, a whole-picture decode could pass the next checks unnoticed.
        QVERIFY(QImage::fromData(bytes).isNull());
        const QImage shown = ImageCache::decode(bytes, QSize(400, 0));
        QCOMPARE(shown.size(), QSize(400, 300));
        QCOMPARE(shown.pixelColor(200, 150), QColor(30, 120, 200));
        // Cut short: no picture (Qt's decode, tried next, is over the limit too), and no crash.
        QVERIFY(ImageCache::decode(bytes.left(bytes.size() / 2), QSize(400, 0)).isNull());
        // 60 bytes hold the PNG signature and header, 33 bytes together, and little more, so the
        // size can be read but the picture cannot.
        QVERIFY(ImageCache::decode(bytes.left(60), QSize(400, 0)).isNull());
    }

    void memoryHoldsAtMost300Pictures()
    {
        Fixture f;
        fake::setDefaultTestImageSize(f.server, 32, 32);
        ImageCache &cache = f.cache();
        QCOMPARE(cache.maxEntries(), 300);
        QCOMPARE(cache.maxBytes(), 64LL * 1024 * 1024);
        QStringList urls;
        for (int i = 0; i < 400; ++i)
            urls << f.url(QStringLiteral("small-%1").arg(i));
        // The caller keeps every picture alive; they still count and still go.
        const QList<QImage> live = loadInBatches(cache, urls, QSize());
        QCOMPARE(live.size(), 400);
        QCOMPARE(cache.count(), 300);
        // A picture takes 32 * 32 * 4 = 4096 bytes, so 300 of them stay far below 64 MiB and the
        // limit on the number is the one at work.
        QCOMPARE(cache.bytes(), 300LL * 32 * 32 * 4);
        // Least recently used out first.
        QVERIFY(!cache.peek(urls.first()));
        QVERIFY(cache.peek(urls.last()));
        // Of 400 pictures the first 100 had to go. They are exactly the first two batches, so it
        // does not matter in which order pictures finished within a batch.
        QVERIFY(cache.peek(urls[100]));
    }

    void memoryHoldsAtMost64MiB()
    {
        Fixture f;
        // Large enough that the limit on bytes is reached before the limit of 300 pictures.
        fake::setDefaultTestImageSize(f.server, 256, 256); // 256 KiB decoded each
        ImageCache &cache = f.cache();
        QStringList urls;
        for (int i = 0; i < 400; ++i)
            urls << f.url(QStringLiteral("large-%1").arg(i));
        const QList<QImage> live = loadInBatches(cache, urls, QSize());
        QCOMPARE(live.size(), 400);
        QVERIFY(cache.bytes() <= 64LL * 1024 * 1024);
        // 256 * 256 * 4 bytes is 256 KiB, and 64 MiB / 256 KiB = 256 pictures.
        QCOMPARE(cache.count(), 256);
        // A recently used picture survives newer ones.
        QVERIFY(cache.peek(urls[300]));
        for (int i = 0; i < 20; ++i)
            await(cache.load(f.url(QStringLiteral("extra-%1").arg(i))));
        QVERIFY(cache.peek(urls[300]));
        // 144 of the 400 were already gone, and twenty newer pictures push out about the next
        // twenty. Number 145 is among those, while 300 is far from the end of the queue.
        QVERIFY(!cache.peek(urls[145]));

        // Lower limits apply at once; clear() empties memory but not the disk.
        cache.setLimits(10, 64LL * 1024 * 1024);
        // The surplus goes inside setLimits() itself, without waiting for the next load.
        QCOMPARE(cache.count(), 10);
        cache.clear();
        QCOMPARE(cache.count(), 0);
        QCOMPARE(cache.bytes(), 0);
        const int before = f.downloads();
        await(cache.load(urls.last()));
        QCOMPARE(f.downloads(), before);
    }

    void concurrentRequestsShareOneDownload()
    {
        Fixture f;
        fake::RouteScript slow;
        // Holds the first answer back long enough for the other loads to arrive while it is still
        // under way.
        slow.delayMs = 300;
        f.server.script("GET", QStringLiteral("/autumn/:tag/:id"), slow);
        fake::setTestImageSize(f.server, QStringLiteral("shared"), 200, 100);
        ImageCache &cache = f.cache();
        const QString u = f.url(QStringLiteral("shared"));
        const QList<QImage> images =
            await(loadAll(cache, {u, u, u}, QSize(50, 50)));
        for (const QImage &img : images)
            QCOMPARE(img.size(), QSize(50, 25));
        QCOMPARE(f.downloads(), 1);

        // Another size of the same address waiting on the same download.
        cache.clear();
        const QString v = f.url(QStringLiteral("other"));
        // Both loads start here, before either is awaited, so they overlap. The bytes are fetched
        // once and decoded for each size.
        auto a = cache.load(v, QSize(10, 10));
        auto b = cache.load(v, QSize(20, 20));
        QCOMPARE(await(std::move(a)).size(), QSize(10, 10));
        QCOMPARE(await(std::move(b)).size(), QSize(20, 20));
        // One for each of the two addresses. The cache's own counter below must agree with what
        // the server saw.
        QCOMPARE(f.downloads(), 2);
        QCOMPARE(cache.downloadsStarted(), 2);
    }

    void filesOnDiskServeAFreshCacheAndStayBounded()
    {
        Fixture f;
        const QString u = f.url(QStringLiteral("kept"));
        await(f.cache().load(u));
        QCOMPARE(f.downloads(), 1);
        QCOMPARE(f.cache().disk()->count(), 1);

        // A new cache on the same folder (the next start of the program).
        ImageCacheOptions o = ImageCacheOptions::fromSettings(f.env.settings);
        o.maxDiskFiles = 3;
        ImageCache second(o, f.env.clock(), &f.env.container().get(instanceConfigProvider));
        QVERIFY(second.disk()->isOpen());
        QCOMPARE(await(second.load(u)).size(), QSize(64, 64));
        // Still one request: the new cache has nothing in memory, so the picture came from disk.
        QCOMPARE(f.downloads(), 1);

        for (int i = 0; i < 5; ++i)
            await(second.load(f.url(QStringLiteral("more-%1").arg(i))));
        // Five more files beside the kept one would make six, and the limit brings them down to
        // three.
        QCOMPARE(second.disk()->count(), 3);
        const QStringList files = QDir(o.directory).entryList(QDir::Files);
        // Also counts the files in the folder itself, by their names of 64 hex digits, so a file
        // that was dropped from the count but left on disk would show up.
        QCOMPARE(files.filter(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))).size(), 3);
    }

    void failuresAreReportedAndNeverKept()
    {
        Fixture f;
        ImageCache &cache = f.cache();

        fake::markTestImageBroken(f.server, QStringLiteral("broken"));
        const QString broken = f.url(QStringLiteral("broken"));
        QVERIFY_THROWS_EXCEPTION(ImageError, await(cache.load(broken)));
        // The bytes did arrive, but a picture that cannot be decoded must not reach the disk, or
        // later starts would go on serving it.
        QCOMPARE(cache.disk()->count(), 0);
        QVERIFY_THROWS_EXCEPTION(ImageError, await(cache.load(broken)));
        QCOMPARE(f.downloads(), 2); // tried again, nothing stale was kept

        fake::RouteScript missing;
        missing.status = 404;
        missing.body = R"({"type":"NotFound"})";
        // The scripted answer is used up by one request.
        missing.times = 1;
        f.server.script("GET", QStringLiteral("/autumn/:tag/:id"), missing);
        // Caught by hand because the status is inspected too. QFAIL covers the case that nothing
        // is thrown at all.
        try {
            await(cache.load(f.url(QStringLiteral("gone"))));
            QFAIL("expected an error");
        } catch (const HttpError &e) {
            QCOMPARE(e.status(), 404);
        }
        QCOMPARE(cache.count(), 0);
    }

    // A file path, inline data, an address without a host and a bare path: none of them names a
    // web server to ask.
    void onlyWebAddressesAreFetched_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("local file") << QStringLiteral("file:///etc/passwd");
        QTest::newRow("data") << QStringLiteral("data:image/png;base64,AAAA");
        QTest::newRow("no host") << QStringLiteral("https:///autumn/x");
        QTest::newRow("not an address") << QStringLiteral("avatars/abc");
    }
    void onlyWebAddressesAreFetched()
    {
        QFETCH(QString, url);
        Fixture f;
        QVERIFY_THROWS_EXCEPTION(ImageError, await(f.cache().load(url)));
        // No request at all, so the address was refused before the network was used.
        QCOMPARE(f.server.requests().size(), 0);
    }

    void pinnedCertificateOnlyForTheServiceHost()
    {
        Fixture f;
        // The same fake service under another name: its certificate is the pinned
        // one, but the pin belongs to the service host only, so this fails.
        const QString other = QStringLiteral("https://elsewhere.test:%1/autumn/attachments/x").arg(f.server.port());
        try {
            await(f.cache().load(other));
            QFAIL("expected a TLS failure");
        } catch (const HttpError &e) {
            // Status 0 means that no HTTP answer came: the connection failed before a request
            // could be sent, which the count of downloads confirms.
            QCOMPARE(e.status(), 0);
        }
        QCOMPARE(f.downloads(), 0);
        // The service host itself is admitted.
        QCOMPARE(await(f.cache().load(f.url(QStringLiteral("x")))).size(), QSize(64, 64));
    }
};

ZUNO_TEST_MAIN(TestImageCache)
#include "tst_image_cache.moc"
