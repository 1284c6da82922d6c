// Helpers shared by the source files of StoatClient (not for other users).
#pragma once

#include "core/api/stoat_client.h"
#include "core/models/json_read.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>

namespace zuno::api_detail {

// A JSON object written with its keys in the order given (QJsonObject sorts them).
class JsonBody {
public:
    JsonBody &add(const QString &key, const QJsonValue &value);
    // A value already written as JSON text (a nested ordered object).
    JsonBody &addRaw(const QString &key, const QByteArray &json);
    QByteArray bytes() const;

private:
    QList<QPair<QString, QByteArray>> items_;
};

// One JSON value as compact text.
QByteArray compactJson(const QJsonValue &value);

// The answer as a JSON object; JsonTypeError naming `what` when it is anything else.
QJsonObject requireObject(const HttpResponse &response, const char *what);
// The answer as a JSON object, or an empty object for any other answer.
QJsonObject objectOrEmpty(const HttpResponse &response);

// A 2xx answer that lacks what the call needs: its own error kind (not a
// network failure), with the answer's status and the reason, e.g.
// "登录响应缺少 token"; the answer's body is not kept.
HttpError badAnswer(const QByteArray &method, const QString &url, const HttpResponse &answer, const QString &reason);

// Messages from a list, or from an object's "messages" list; anything else gives
// none. Elements that are not objects, or not readable as messages, are dropped.
QList<StoatMessage> readMessages(const HttpResponse &response);

} // namespace zuno::api_detail

namespace zuno {

template<class T>
QCoro::Task<T> StoatClient::_zunoCall(QCoro::Task<T> request)
{
    try {
        co_return co_await std::move(request);
    } catch (const HttpError &e) {
        if (e.status() == 404 || e.status() == 501)
            throw ApiNotOpenException();
        throw;
    }
}

} // namespace zuno
