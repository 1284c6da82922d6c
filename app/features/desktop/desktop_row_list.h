// The painted column every desktop list draws with: the list gives row keys and
// heights, paints a row and says what a tap and a resting pointer do. Only rows
// inside the clip are painted. Hover follows the row's key, so it stays with its
// item when the rows change underneath.
#pragma once

#include "app_export.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPainter;

namespace zuno {

class ClockTimer;
class ProviderContainer;

class ZUNO_APP_EXPORT DesktopRowList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolTipDelayMs = 500;

    struct Hooks {
        std::function<void(QPainter &, int row, const QRect &rect, bool hovered)> paint;
        std::function<bool(int row)> clickable; // default: every row
        std::function<void(int row)> tap;
        std::function<QString(int row)> toolTip; // rich text, already escaped; empty for none
    };

    DesktopRowList(ProviderContainer &container, Hooks hooks, QWidget *parent = nullptr);
    ~DesktopRowList() override;

    void setRows(QStringList keys, const QList<int> &heights);
    int rowCount() const { return int(keys_.size()); }
    QRect rowRect(int row) const;
    int rowAt(QPoint pos) const;
    const QString &hoveredKey() const { return hovered_; }
    // The last tooltip the resting pointer showed.
    const QString &shownToolTip() const { return shownToolTip_; }

    QSize sizeHint() const override { return {240, total_}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(int row);

    Hooks hooks_;
    QStringList keys_;
    QList<int> tops_;
    QList<int> heights_;
    int total_ = 0;
    QString hovered_;
    QPoint lastPos_;
    QString shownToolTip_;
    std::unique_ptr<ClockTimer> tipTimer_;
};

// Users' pictures for painted rows: a round picture once loaded (at most 128
// pixels), else the initial on the user's colour. Asks the image cache once per
// address and repaints the owner when a picture arrives.
class ZUNO_APP_EXPORT AvatarPainter {
public:
    AvatarPainter(ProviderContainer &container, QWidget *owner);
    ~AvatarPainter();

    void paint(QPainter &p, const QRectF &box, const QString &userId, const QString &name,
               const std::optional<QString> &avatarId, const QString &initial = {});

private:
    QCoro::Task<> load(QString url);

    ProviderContainer &container_;
    QWidget *owner_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QHash<QString, QImage> pictures_;
    QSet<QString> asked_;
};

// A count as a badge text: the count, or "99+" from 100.
ZUNO_APP_EXPORT QString railBadgeText(int count);

// A small speaker in `color`; crossed out for a muted channel.
void paintSpeaker(QPainter &p, const QRectF &r, const QColor &color, bool crossed);

// Draws a pill badge in the error colour centred on `centre`.
void paintCountBadge(QPainter &p, QPointF centre, const QString &text, const QColor &fill, const QFont &font);

} // namespace zuno
