// Raw HTTP/1.1 over loopback for the asset server's tests: the request goes out
// byte for byte (odd paths and Host headers included), the answer is read
// while the event loop runs, since the server lives on the same thread.
#pragma once

#include "test_env.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

namespace zuno::test {

struct RawAnswer {
    int status = 0; // 0: no answer (refused, closed)
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

inline RawAnswer rawHttp(const QHostAddress &address, quint16 port, const QByteArray &request, bool head = false)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    if (!waitUntil([&] { return socket.state() == QAbstractSocket::ConnectedState
                                || socket.state() == QAbstractSocket::UnconnectedState; }, 5000)
        || socket.state() != QAbstractSocket::ConnectedState)
        return {};
    socket.write(request);
    QByteArray data;
    RawAnswer answer;
    const auto complete = [&] {
        data += socket.readAll();
        const int end = data.indexOf("\r\n\r\n");
        if (end < 0)
            return socket.state() == QAbstractSocket::UnconnectedState;
        answer = {};
        const QList<QByteArray> lines = data.left(end).split('\n');
        answer.status = lines.value(0).split(' ').value(1).toInt();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                answer.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        answer.body = data.mid(end + 4);
        const qsizetype length = head ? 0 : answer.header("Content-Length").toLongLong();
        return answer.body.size() >= length || socket.state() == QAbstractSocket::UnconnectedState;
    };
    if (!waitUntil(complete, 5000))
        return {};
    return answer;
}

// A port nothing listens on just now (closed again before it is returned).
inline quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace zuno::test
