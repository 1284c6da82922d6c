// Pictures of the file server for the image cache's tests: every file id under
// "/autumn/<tag>/<id>" answers a PNG made on the spot (its colour follows the id).
// Installed explicitly by the tests that need it, not by installModules.
#include "fake_server.h"

#include <QHash>
#include <QSet>
#include <QSize>
#include <QtEndian>

#include <array>

namespace fake {

namespace {

struct ImageFiles {
    QSize defaultSize{64, 64};
    QHash<QString, QSize> sizes;
    QSet<QString> broken;
    QHash<QString, QByteArray> encoded;
};

quint32 crc32(const QByteArray &data)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    quint32 c = 0xFFFFFFFFu;
    for (const char ch : data)
        c = table[(c ^ quint8(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

void chunk(QByteArray &out, const char *type, const QByteArray &payload)
{
    char len[4];
    qToBigEndian<quint32>(quint32(payload.size()), len);
    out.append(len, 4);
    QByteArray body(type, 4);
    body.append(payload);
    out.append(body);
    char crc[4];
    qToBigEndian<quint32>(crc32(body), crc);
    out.append(crc, 4);
}

} // namespace

// An RGB PNG of w x h in a colour taken from `seed`, with a light gradient.
QByteArray testPng(int w, int h, quint32 seed)
{
    QByteArray out("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr(13, '\0');
    qToBigEndian<quint32>(quint32(w), ihdr.data());
    qToBigEndian<quint32>(quint32(h), ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 2; // truecolour
    chunk(out, "IHDR", ihdr);
    QByteArray raw;
    raw.reserve((w * 3 + 1) * h);
    const int r = int(seed & 0xFF), g = int((seed >> 8) & 0xFF), b = int((seed >> 16) & 0xFF);
    for (int y = 0; y < h; ++y) {
        raw.append('\0'); // no filter
        for (int x = 0; x < w; ++x) {
            raw.append(char((r + x) & 0xFF));
            raw.append(char((g + y) & 0xFF));
            raw.append(char(b));
        }
    }
    chunk(out, "IDAT", qCompress(raw, 6).mid(4)); // qCompress prefixes the length
    chunk(out, "IEND", QByteArray());
    return out;
}

void setDefaultTestImageSize(FakeServer &server, int w, int h)
{
    server.ext<ImageFiles>().defaultSize = QSize(w, h);
    server.ext<ImageFiles>().encoded.clear();
}

void setTestImageSize(FakeServer &server, const QString &id, int w, int h)
{
    server.ext<ImageFiles>().sizes.insert(id, QSize(w, h));
    server.ext<ImageFiles>().encoded.remove(id);
}

void markTestImageBroken(FakeServer &server, const QString &id)
{
    server.ext<ImageFiles>().broken.insert(id);
}

void installImageTestRoutes(FakeServer &server)
{
    server.route("GET", QStringLiteral("/autumn/:tag/:id"), [&server](FakeRequest &req) {
        ImageFiles &files = server.ext<ImageFiles>();
        const QString id = req.param(QStringLiteral("id"));
        if (files.broken.contains(id))
            return FakeResponse::text("this is not a picture", 200, "image/png");
        auto it = files.encoded.find(id);
        if (it == files.encoded.end()) {
            const QSize size = files.sizes.value(id, files.defaultSize);
            it = files.encoded.insert(id, testPng(size.width(), size.height(), quint32(qHash(id))));
        }
        FakeResponse r;
        r.status = 200;
        r.headers = {{"Content-Type", "image/png"}};
        r.body = it.value();
        return r;
    });
}

} // namespace fake
