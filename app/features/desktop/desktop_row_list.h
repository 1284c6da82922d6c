// The painted column every desktop list draws with: the list gives row keys and
// heights, paints a row and says what a tap and a resting pointer do. Only rows
// inside the clip are painted. Hover follows the row's key, so it stays with its
// item when the rows change underneath.
#pragma once

#include "app_export.h"

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QSet>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QVariantAnimation;

namespace zuno {

class ClockTimer;
class ProviderContainer;

// Levels from 0 to 1, one per row key, that move toward their target (1 on,
// 0 off) over a fixed time and repaint the owner while they move. Keyed like the
// rows, so a fade stays with its item when the rows change underneath.
class ZUNO_APP_EXPORT RowFader {
public:
    RowFader(QWidget *owner, int durationMs);
    ~RowFader();
    RowFader(const RowFader &) = delete;
    RowFader &operator=(const RowFader &) = delete;

    void setTarget(const QString &key, bool on);
    double level(const QString &key) const;
    bool moving(const QString &key) const;
    int durationMs() const { return duration_; }

private:
    struct Fade {
        QVariantAnimation *anim = nullptr;
        bool on = false;
    };
    QWidget *owner_;
    int duration_;
    QHash<QString, Fade> fades_;
};

class ZUNO_APP_EXPORT DesktopRowList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kToolTipDelayMs = 500;
    static constexpr int kHoverFadeMs = 120;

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
    // How far the row's hover highlight has faded in, 0 to 1 (120 ms each way).
    double hoverLevel(int row) const;
    const RowFader &hoverFader() const { return *hoverFade_; }
    // The last tooltip the resting pointer showed.
    const QString &shownToolTip() const { return shownToolTip_; }

    QSize sizeHint() const override { return {240, total_}; }

    // Paints the rows between `top` and `top + height`, `width` wide, into a
    // scratch picture and drops it: their texts, glyphs and pictures are made
    // before the frame that first shows them (the list may still be hidden).
    void paintAhead(int top, int height, int width);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHovered(int row);
    void paintRows(QPainter &p, const QRect &clip, int width);

    Hooks hooks_;
    QStringList keys_;
    QList<int> tops_;
    QList<int> heights_;
    int total_ = 0;
    QString hovered_;
    QPoint lastPos_;
    QString shownToolTip_;
    std::unique_ptr<ClockTimer> tipTimer_;
    std::unique_ptr<RowFader> hoverFade_;
};

// Users' pictures for painted rows: a round picture once loaded (at most 128
// pixels), else the initial on the user's colour. Asks the image cache once per
// address, after the frame that first showed it, and repaints the owner when a
// picture arrives.
class ZUNO_APP_EXPORT AvatarPainter {
public:
    AvatarPainter(ProviderContainer &container, QWidget *owner);
    ~AvatarPainter();

    void paint(QPainter &p, const QRectF &box, const QString &userId, const QString &name,
               const std::optional<QString> &avatarId, const QString &initial = {});

private:
    QCoro::Task<> load(QString url);
    void loadPending();

    ProviderContainer &container_;
    QWidget *owner_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    QHash<QString, QImage> pictures_;
    QHash<QString, QPixmap> rounded_; // by address, size and pixel ratio
    QSet<QString> asked_;
    QStringList pending_;
};

// What `paint` draws on a transparent pixmap of `size` (logical pixels at
// `dpr`), drawn once and kept in QPixmapCache under `key`.
ZUNO_APP_EXPORT QPixmap cachedPixmap(const QString &key, QSizeF size, qreal dpr,
                                     const std::function<void(QPainter &)> &paint);

// `text` in `font` and `color`, drawn once into a pixmap of `size` (device
// pixels at `dpr`) and kept in QPixmapCache: emoji come from a colour font whose
// bitmaps are decoded again on every draw.
ZUNO_APP_EXPORT QPixmap cachedTextPixmap(const QString &text, const QFont &font, const QColor &color, QSize size,
                                         qreal dpr, int align = Qt::AlignCenter);

// A presence dot of `radius` filled with `fill` in a `ringWidth` ring of `ring`,
// centred on `centre`: one cached picture, as stroking a circle costs more
// than the rest of a row.
ZUNO_APP_EXPORT void paintPresenceDot(QPainter &p, QPointF centre, qreal radius, const QColor &fill,
                                      const QColor &ring, qreal ringWidth);

// Draws a pill badge in the error colour centred on `centre`.
void paintCountBadge(QPainter &p, QPointF centre, const QString &text, const QColor &fill, const QFont &font);

} // namespace zuno
