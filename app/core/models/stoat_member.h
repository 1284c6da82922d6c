// A user's membership of one space.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace zuno {

class StoatMember {
public:
    struct Data {
        QString server{};
        QString user{};
        std::optional<QString> nickname{};
        QStringList roles{};           // role ids, in the member's order
        std::optional<QDateTime> timeout{}; // UTC
        bool canPublish = true;
        bool canReceive = true;
        bool operator==(const Data &) const = default;
    };

    StoatMember() = default;
    explicit StoatMember(Data data) : d_(std::move(data)) {}

    // Server and user come from the "_id" object. A "timeout" that is no
    // ISO-8601 date and time is no timeout. Throws JsonTypeError for "roles",
    // "can_publish" or "can_receive" of the wrong type.
    static StoatMember fromJson(const QJsonObject &json);

    const QString &server() const { return d_.server; }
    const QString &user() const { return d_.user; }
    const std::optional<QString> &nickname() const { return d_.nickname; }
    const QStringList &roles() const { return d_.roles; }
    const std::optional<QDateTime> &timeout() const { return d_.timeout; }
    bool canPublish() const { return d_.canPublish; }
    bool canReceive() const { return d_.canReceive; }
    const Data &data() const { return d_; }

    // The timeout is present and later than now (pass Clock::now()).
    bool isTimedOut(const QDateTime &now) const;

    bool operator==(const StoatMember &) const = default;

private:
    Data d_;
};

} // namespace zuno
