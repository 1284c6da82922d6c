// A role of a space. Its id is its key in the space's "roles" object.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno {

class StoatRole {
public:
    struct Data {
        QString id{};
        QString name{};
        std::optional<QString> colour{}; // as the server keeps it
        qint64 rank = 0;               // a smaller rank is a higher role
        QString permissions = QStringLiteral("0"); // a permission value as decimal text
        bool operator==(const Data &) const = default;
    };

    StoatRole() = default;
    explicit StoatRole(Data data) : d_(std::move(data)) {}

    // Throws JsonTypeError when "rank" is not a number. A fractional rank is
    // truncated; one beyond the 64-bit range is clamped.
    static StoatRole fromJson(const QString &id, const QJsonObject &json);
    // {"name", "colour" (null when none), "rank", "permissions"}; the id is not written.
    QJsonObject toJson() const;

    const QString &id() const { return d_.id; }
    const QString &name() const { return d_.name; }
    const std::optional<QString> &colour() const { return d_.colour; }
    qint64 rank() const { return d_.rank; }
    const QString &permissions() const { return d_.permissions; }
    const Data &data() const { return d_; }

    bool operator==(const StoatRole &) const = default;

private:
    Data d_;
};

} // namespace zuno
