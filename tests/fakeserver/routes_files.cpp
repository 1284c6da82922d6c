// The file server ("/autumn": uploads by tag, downloads) and the link-preview
// service ("/january").
#include "routes_rest.h"

#include <QUrl>

using namespace Qt::Literals::StringLiterals;

namespace fake::rest {

namespace {

// The upload route compares the tag from the path with these, case included; any other tag is
// refused with 400.
const QStringList kTags{u"attachments"_s, u"avatars"_s, u"backgrounds"_s, u"icons"_s, u"banners"_s, u"emojis"_s};

// Finds the name in a lowercase copy but cuts the value from the original header, so the value
// keeps its case. The name must therefore be passed in lowercase. A missing parameter gives an
// empty array.
QByteArray headerParam(const QByteArray &header, const QByteArray &name)
{
    // name="value" (quoted, with the browser escapes %22, %0D, %0A) or name=value.
    const QByteArray lower = header.toLower();
    qsizetype from = 0;
    while ((from = lower.indexOf(name + '=', from)) >= 0) {
        // A hit inside a longer word is passed over: looking for "name" in form-data;
        // filename="a"; name="file" first meets the end of "filename", where the character before
        // is "e", and goes on to the real one.
        if (from > 0 && lower[from - 1] != ' ' && lower[from - 1] != ';') {
            from += name.size();
            continue;
        }
        qsizetype start = from + name.size() + 1;
        if (start < header.size() && header[start] == '"') {
            // Without a closing quote the value runs to the end of the header.
            const qsizetype end = header.indexOf('"', start + 1);
            QByteArray v = header.mid(start + 1, end < 0 ? -1 : end - start - 1);
            v.replace("%22", "\"").replace("%0D", "\r").replace("%0A", "\n");
            return v;
        }
        const qsizetype end = header.indexOf(';', start);
        return header.mid(start, end < 0 ? -1 : end - start).trimmed();
    }
    return {};
}

// One part of the form. When complete is false, data stays empty and only size tells how long the
// content was.
struct Part {
    QByteArray name;
    QString filename;
    QByteArray contentType;
    QByteArray data;
    qint64 size = 0;
    bool complete = true;
};

// The parts of a multipart/form-data body. When only the start of the body was
// kept (a large upload), the last part's size comes from the full body size.
QList<Part> parseMultipart(const FakeRequest &r)
{
    QList<Part> parts;
    const QByteArray boundary = headerParam(r.header("Content-Type"), "boundary");
    // Without a boundary there is nothing to split; the empty list makes the upload answer
    // MissingData.
    if (boundary.isEmpty())
        return parts;
    const QByteArray delimiter = "--" + boundary;
    const QByteArray &body = r.body;
    qsizetype pos = body.indexOf(delimiter);
    while (pos >= 0) {
        pos += delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole form.
        if (body.mid(pos, 2) == "--")
            break;
        pos += 2; // CRLF
        const qsizetype headEnd = body.indexOf("\r\n\r\n", pos);
        if (headEnd < 0)
            break;
        Part part;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed() takes
        // off the value.
        for (const QByteArray &line : body.mid(pos, headEnd - pos).split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon < 0)
                continue;
            const QByteArray key = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (key == "content-disposition") {
                part.name = headerParam(value, "name");
                // The encoded form wins over the plain one. The prefix utf-8'' is 7 characters
                // long, hence mid(7). A search for "filename" cannot hit "filename*", as the
                // equals sign must follow directly.
                QByteArray star = headerParam(value, "filename*");
                if (star.toLower().startsWith("utf-8''"))
                    part.filename = QUrl::fromPercentEncoding(star.mid(7));
                else
                    part.filename = QString::fromUtf8(headerParam(value, "filename"));
            } else if (key == "content-type") {
                part.contentType = value;
            }
        }
        const qsizetype dataStart = headEnd + 4;
        // The line break before a delimiter belongs to the delimiter, not to the data. Searching
        // from dataStart itself also finds it for an empty part, whose size is then 0.
        const qsizetype next = body.indexOf("\r\n" + delimiter, dataStart);
        if (next < 0) {
            part.complete = false;
            // The 6 is the line break before the delimiter (2) plus the closing dashes and line
            // break (4). With a body of 1000 bytes, data from 150 and a delimiter of 40, the size
            // is 1000 - 150 - 46 = 804. This holds only when the cut part is the last one.
            part.size = r.bodySize - dataStart - (delimiter.size() + 6); // "\r\n" delimiter "--\r\n"
            parts.append(part);
            break;
        }
        part.data = body.mid(dataStart, next - dataStart);
        part.size = part.data.size();
        parts.append(part);
        // Skips the line break, so that pos is at a delimiter again, as the top of the loop
        // expects.
        pos = next + 2;
    }
    return parts;
}

} // namespace

void installFileRoutes(FakeServer &server)
{
    server.route("POST", u"/autumn/:tag"_s, [&server](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        auto &s = state(server);
        const auto session = s.sessionByToken(QString::fromUtf8(r.header("X-Session-Token")));
        if (!session)
            return FakeResponse::error(401, u"Unauthenticated"_s);
        const QString tag = r.param(u"tag"_s);
        if (!kTags.contains(tag))
            return FakeResponse::error(400, u"UnknownTag"_s);
        // The first part named "file" is stored and answered; parts with other names are skipped,
        // and later ones are not looked at.
        for (const Part &p : parseMultipart(r)) {
            if (p.name != "file")
                continue;
            FakeFile f;
            f.id = s.makeUlid();
            f.tag = tag;
            f.filename = p.filename.isEmpty() ? u"file"_s : p.filename;
            f.contentType = p.contentType.isEmpty() ? u"application/octet-stream"_s : QString::fromLatin1(p.contentType);
            f.uploader = session->userId;
            f.size = p.size;
            f.complete = p.complete;
            // A cut upload is recorded with its size but no bytes, and the download below answers
            // 404 for it.
            if (p.complete)
                f.data = p.data;
            s.files.insert(f.id, f);
            return FakeResponse::json(QJsonObject{{u"id"_s, f.id}});
        }
        return FakeResponse::error(400, u"MissingData"_s);
    });

    // Serves both download routes. The tag in the path must be the one the file was uploaded
    // under, and the name in the longer path is ignored: the file name sent back is the stored
    // one.
    auto download = [&server](FakeRequest &r) {
        auto &s = state(server);
        const auto file = s.files.constFind(r.param(u"id"_s));
        if (file == s.files.constEnd() || file->tag != r.param(u"tag"_s) || !file->complete)
            return notFound();
        FakeResponse out = FakeResponse::text(file->data, 200, file->contentType.toLatin1());
        // Percent-encoding keeps quotes and line breaks in a file name from ending the quoted
        // value or the header.
        out.headers.push_back({"Content-Disposition", "inline; filename=\"" + QUrl::toPercentEncoding(file->filename) + '"'});
        return out;
    };
    server.route("GET", u"/autumn/:tag/:id"_s, download);
    server.route("GET", u"/autumn/:tag/:id/:name"_s, download);

    server.route("GET", u"/january/embed"_s, [&server](FakeRequest &r) {
        if (isAdminHost(r))
            return notFound();
        auto &s = state(server);
        const QString url = r.queryValue(u"url"_s);
        // A prepared answer is looked up by the exact text before the URL is parsed, so it applies
        // to an invalid URL as well.
        if (s.embeds.contains(url))
            return FakeResponse::json(s.embeds.value(url));
        const QUrl u(url);
        if (!u.isValid() || (u.scheme() != u"http"_s && u.scheme() != u"https"_s) || u.host().isEmpty())
            return FakeResponse::json(QJsonObject{{u"type"_s, u"None"_s}});
        // Only the path is tested, so a query does not hide the extension: /a.PNG?x=1 still counts
        // as an image.
        const QString path = u.path().toLower();
        for (const QString &ext : {u".png"_s, u".jpg"_s, u".jpeg"_s, u".gif"_s, u".webp"_s})
            if (path.endsWith(ext))
                return FakeResponse::json(QJsonObject{{u"type"_s, u"Image"_s}, {u"url"_s, url}, {u"width"_s, 1280},
                                                      {u"height"_s, 720}, {u"size"_s, u"Large"_s}});
        return FakeResponse::json(QJsonObject{{u"type"_s, u"Website"_s},
                                              {u"url"_s, url},
                                              {u"original_url"_s, url},
                                              {u"title"_s, u.host()},
                                              {u"description"_s, u"A page on "_s + u.host()},
                                              {u"site_name"_s, u.host()},
                                              {u"colour"_s, u"#FF7A00"_s}});
    });
}

} // namespace fake::rest
