// A file attached to a message: one the server stores, or one still being sent.
#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zuno {

class StoatAttachment {
public:
    struct Data {
        QString id{}; // the file server's id; "" while being sent
        QString filename = QStringLiteral("file");
        std::optional<QString> contentType{};
        std::optional<QString> localPath{}; // never from JSON
        bool operator==(const Data &) const = default;
    };

    StoatAttachment() = default;
    explicit StoatAttachment(Data data) : d_(std::move(data)) {}

    // Every key is read as text; never fails.
    static StoatAttachment fromJson(const QJsonObject &json);

    const QString &id() const { return d_.id; }
    const QString &filename() const { return d_.filename; }
    const std::optional<QString> &contentType() const { return d_.contentType; }
    const std::optional<QString> &localPath() const { return d_.localPath; }
    const Data &data() const { return d_; }

    bool isImage() const; // content type "image/..."
    bool isVideo() const; // content type "video/..."
    // content type "audio/...", or a file name ending in an audio extension (any case)
    bool isAudio() const;

    bool operator==(const StoatAttachment &) const = default;

private:
    Data d_;
};

} // namespace zuno
