// A named group of a space's channels, in display order.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace zuno {

class StoatCategory {
public:
    struct Data {
        QString id{};
        QString title = QStringLiteral("未命名分组");
        QStringList channels{}; // channel ids in display order
        bool operator==(const Data &) const = default;
    };

    StoatCategory() = default;
    explicit StoatCategory(Data data) : d_(std::move(data)) {}
    StoatCategory(QString id, QString title, QStringList channels)
        : d_{std::move(id), std::move(title), std::move(channels)}
    {
    }

    // Throws JsonTypeError when "channels" is not a list of texts.
    static StoatCategory fromJson(const QJsonObject &json);
    // {"id", "title", "channels"}, as the space's categories are written back.
    QJsonObject toJson() const;

    const QString &id() const { return d_.id; }
    const QString &title() const { return d_.title; }
    const QStringList &channels() const { return d_.channels; }
    const Data &data() const { return d_; }

    bool operator==(const StoatCategory &) const = default;

private:
    Data d_;
};

} // namespace zuno
