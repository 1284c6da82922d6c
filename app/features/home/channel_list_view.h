// The phone panel's channel list: category headers and channel tiles, painted
// from a flat list of rows (no widget per row). Headers toggle on a tap of the
// arrow and title, "+" at the right end adds; a long press (a 500 ms hold or a
// right-click) opens the management sheet of a tile or a category.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/widgets/text_line_cache.h"

#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace zuno {

class ClockTimer;
class ProviderContainer;
class RowFader;
class Theme;

struct ChannelRow {
    enum class Kind { Header, Tile };
    Kind kind = Kind::Tile;
    // Header
    QString key;
    QString title;
    bool open = true;
    bool canAdd = false; // add and manage: only managers, never the uncategorised group
    bool voiceGroup = false;
    // Tile
    StoatChannel channel;
    int unread = 0;
    bool inCall = false;
    std::optional<QString> preview;
    bool muted = false;
    QStringList occupants; // names, voice channels only
};

class ZUNO_APP_EXPORT ChannelListView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 34;
    static constexpr int kTileHeight = 44;
    static constexpr int kTileWithSubtitle = 58;
    static constexpr int kLongPressMs = 500;
    static constexpr int kArrowTurnMs = 200;

    struct Callbacks {
        std::function<void(const ChannelRow &)> toggle;
        std::function<void(const ChannelRow &)> add;
        std::function<void(const ChannelRow &)> manage;
        std::function<void(const ChannelRow &)> tap;
        std::function<void(const ChannelRow &, QPoint)> longPress;
    };

    ChannelListView(ProviderContainer &container, Callbacks callbacks, QWidget *parent = nullptr);
    ~ChannelListView() override;

    void setRows(QList<ChannelRow> rows);
    const QList<ChannelRow> &rows() const { return rows_; }
    QRect rowRect(int index) const;
    // Where the header's "+" sits, for a header row with canAdd.
    QRect addRect(int index) const;
    int rowAt(QPoint pos) const;
    // The trailing text a tile shows: badge, "N人", or empty.
    static QString trailingText(const ChannelRow &row);
    static QString subtitle(const ChannelRow &row);
    // The header arrow's turn in degrees: 0 pointing down (open), -90 pointing
    // right (closed), in between while it turns.
    double arrowAngle(const QString &groupKey) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    int heightOf(const ChannelRow &row) const;
    void relayout();
    void paintHeader(QPainter &p, const ChannelRow &row, const QRect &r, int index);
    void paintTile(QPainter &p, const ChannelRow &row, const QRect &r);

    Theme &theme_;
    Callbacks cb_;
    QList<ChannelRow> rows_;
    QList<int> tops_;
    int total_ = 0;
    std::unique_ptr<ClockTimer> holdTimer_;
    int pressed_ = -1;
    QPoint pressGlobal_;
    bool holdFired_ = false;
    std::unique_ptr<RowFader> arrows_; // on: closed
    TextLineCache text_;
};

} // namespace zuno
