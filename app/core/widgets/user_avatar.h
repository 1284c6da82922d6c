// A user's round avatar: the user's picture from the file server when there is
// one, else the first character of the name on one of eight colours picked by a
// stable hash of the user id.
#pragma once

#include "core/base/cell.h"

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <array>
#include <optional>

namespace zuno {

class ImageCache;
class InstanceConfig;
class ProviderContainer;
class Theme;

inline constexpr std::array<QRgb, 8> kAvatarPalette = {0xFFB45309, 0xFF006A6A, 0xFF984061, 0xFF3B608F,
                                                       0xFF7D5260, 0xFF48680B, 0xFF0E7490, 0xFF9A4520};

// Jenkins one-at-a-time over the UTF-16 units, low 30 bits, never 0.
quint32 avatarHash(const QString &userId);
int avatarColorIndex(const QString &userId);
QColor avatarColor(const QString &userId);
// The first user-perceived character, upper-cased; "?" for an empty name.
QString avatarInitial(const QString &name);

class UserAvatar : public QWidget {
    Q_OBJECT
public:
    UserAvatar(ProviderContainer &container, QString userId, QString name, std::optional<QString> avatarId,
               double radius, QWidget *parent = nullptr);
    ~UserAvatar() override;

    void setUser(QString userId, QString name, std::optional<QString> avatarId);
    void setRadius(double radius);

    const QString &userId() const { return userId_; }
    double radius() const { return radius_; }
    QColor backgroundColor() const { return avatarColor(userId_); }
    // What is drawn on the circle: the initial, or nothing when a picture is set.
    QString shownInitial() const;
    bool hasPicture() const { return !picture_.isNull(); }
    const QImage &picture() const { return picture_; }
    // The address the picture is loaded from; empty without an avatar id.
    QString pictureUrl() const;
    // Decoded at most this many pixels wide and high.
    int decodeSide() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void pictureChanged();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void reload();
    QCoro::Task<> fetchPicture(QString url, int side, quint64 generation);

    ProviderContainer &container_;
    Theme &theme_;
    Cell<InstanceConfig> &config_;
    QString userId_;
    QString name_;
    std::optional<QString> avatarId_;
    double radius_;
    QImage picture_;
    QString loadedUrl_;
    quint64 generation_ = 0;
    Subscription configWatch_;
};

} // namespace zuno
