// A session of the chat server: what a sign-in answers and what is stored.
#pragma once

#include <QJsonObject>
#include <QString>

namespace zuno {

struct Session {
    QString id;     // "_id"
    QString userId; // "user_id"
    QString token;  // "token"
    QString name;   // "name"

    // Missing keys give the empty text; a present value that is not text throws JsonTypeError.
    static Session fromJson(const QJsonObject &json);
    // All four keys.
    QJsonObject toJson() const;

    bool operator==(const Session &) const = default;
};

} // namespace zuno
