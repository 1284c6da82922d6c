#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>
#include <string>

namespace zuno {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// The HTTP layer's error. `status` is 0 when no whole response arrived (connection
// refused, time-out, TLS rejection, an answer cut off); the text never holds
// request headers or body. The text may quote the server's answer: it is for
// the debug log, never for a screen.
class HttpError : public std::exception {
public:
    enum class Kind {
        Status,         // the server answered with a status outside 2xx
        ConnectTimeout, // no connection within the connect time-out
        ReceiveTimeout, // no complete answer within the receive time-out
        Network,        // refused, reset, DNS, TLS rejected, ...
        Cancelled,      // aborted by the client
        BadResponse,    // a 2xx answer lacking what the call needs (status kept, detail says what)
    };

    HttpError(Kind kind, QByteArray method, QString path, int status = 0, HeaderList headers = {},
              QByteArray body = {}, QString detail = {});

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    bool hasResponse() const { return status_ != 0; }
    bool isTimeout() const { return kind_ == Kind::ConnectTimeout || kind_ == Kind::ReceiveTimeout; }
    const HeaderList &headers() const { return headers_; }
    QByteArray header(const QByteArray &name) const;
    const QByteArray &body() const { return body_; }
    const QByteArray &method() const { return method_; }
    const QString &path() const { return path_; }
    const QString &detail() const { return detail_; }
    // The printable text: kind or status, method and path, and an excerpt of the body.
    QString message() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    Kind kind_;
    QByteArray method_;
    QString path_;
    int status_;
    HeaderList headers_;
    QByteArray body_;
    QString detail_;
    std::string what_;
};

} // namespace zuno
