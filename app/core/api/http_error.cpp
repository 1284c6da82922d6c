/*
 * Builds the HTTP layer's exception and renders its text once, while constructing, from the stored
 * kind, status, method, path, body and detail. Header lookup reads the same stored parts, so an
 * error stays complete after the response is gone.
 */
#include "core/api/http_error.h"

namespace zuno {

namespace {
QString kindText(HttpError::Kind k)
{
    switch (k) {
    case HttpError::Kind::Status: return QStringLiteral("status");
    case HttpError::Kind::ConnectTimeout: return QStringLiteral("connect timeout");
    case HttpError::Kind::ReceiveTimeout: return QStringLiteral("receive timeout");
    case HttpError::Kind::Network: return QStringLiteral("no response");
    case HttpError::Kind::Cancelled: return QStringLiteral("cancelled");
    case HttpError::Kind::BadResponse: return QStringLiteral("bad response");
    }
    return {};
}
} // namespace

HttpError::HttpError(Kind kind, QByteArray method, QString path, int status, HeaderList headers, QByteArray body,
                     QString detail)
    : kind_(kind), method_(std::move(method)), path_(std::move(path)), status_(status), headers_(std::move(headers)),
      body_(std::move(body)), detail_(std::move(detail))
{
    // Runs in the body because message() reads the members initialised above; what() is noexcept
    // and can then just return a pointer into this string.
    what_ = message().toStdString();
}

// The first match wins when a name is repeated; a missing header gives an empty array.
QByteArray HttpError::header(const QByteArray &name) const
{
    for (const auto &h : headers_)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

QString HttpError::message() const
{
    // A 404 gives "HTTP 404 GET /x"; a Status error holding code 0 falls back to the word
    // "status".
    QString s = kind_ == Kind::Status && status_ ? QStringLiteral("HTTP %1").arg(status_) : kindText(kind_);
    if (kind_ == Kind::BadResponse && status_)
        s += QStringLiteral(" (HTTP %1)").arg(status_);
    s += QLatin1Char(' ') + QString::fromLatin1(method_) + QLatin1Char(' ') + path_;
    if (!body_.isEmpty()) {
        // An excerpt only: answers are the server's, never our request.
        QString excerpt = QString::fromUtf8(body_.left(300)).simplified();
        // The cut counts bytes, so a multi-byte character at the edge may show as a replacement
        // sign.
        s += QStringLiteral(": ") + excerpt;
    } else if (kind_ == Kind::BadResponse && !detail_.isEmpty()) {
        s += QStringLiteral(": ") + detail_;
    } else if (!detail_.isEmpty() && !status_) {
        s += QStringLiteral(" (") + detail_ + QLatin1Char(')');
    }
    return s;
}

} // namespace zuno
