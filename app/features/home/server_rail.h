// The phone's column of spaces: one ServerIcon per space, then "+" which opens
// the page that creates or joins one. A tap selects the space and clears the
// selected channel.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "core/base/cell.h"

#include <QImage>
#include <QPixmap>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QPainter;
class QToolButton;
class QVBoxLayout;

namespace zuno {

class ProviderContainer;
class Theme;

// One space on the rail: a selection pill, the icon box (picture or initial)
// and the unread badge. Painted; the whole row is the tap target.
class ZUNO_APP_EXPORT ServerIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBox = 48;
    static constexpr int kPictureSide = 128;

    ServerIcon(ProviderContainer &container, StoatServer server, QWidget *parent = nullptr);

    void setServer(const StoatServer &server);
    void setSelected(bool selected);
    void setUnread(int unread);
    void setOnTap(std::function<void()> fn) { onTap_ = std::move(fn); }

    const StoatServer &server() const { return server_; }
    bool selected() const { return selected_; }
    int unread() const { return unread_; }
    // What the box shows when there is no picture: the name's first grapheme, upper-cased.
    QString initial() const;
    bool hasPicture() const { return !picture_.isNull(); }

    QSize sizeHint() const override { return {68, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void changed();
    void paintFace(QPainter &p);
    void reloadPicture();
    QCoro::Task<> fetchPicture(QString url, quint64 generation);

    ProviderContainer &container_;
    Theme &theme_;
    StoatServer server_;
    bool selected_ = false;
    int unread_ = 0;
    std::function<void()> onTap_;
    QImage picture_;
    QPixmap face_;
    QString pictureUrl_;
    quint64 generation_ = 0;
    SubscriptionBag subs_;
};

class ZUNO_APP_EXPORT ServerRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 68;

    ServerRail(ProviderContainer &container, QWidget *parent = nullptr);

    void setServers(const QList<StoatServer> &servers, const std::optional<QString> &selectedServerId);
    QList<ServerIcon *> icons() const { return icons_; }
    QToolButton *addButton() const { return add_; }

private:
    void refreshUnread();

    ProviderContainer &container_;
    QVBoxLayout *list_ = nullptr;
    QToolButton *add_ = nullptr;
    QList<ServerIcon *> icons_;
    SubscriptionBag subs_;
};

} // namespace zuno
