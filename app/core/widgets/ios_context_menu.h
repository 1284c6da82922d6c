// The anchored context menu: a frosted box of entries under a title line, placed
// near the pointer and kept inside the window. A tap on an entry closes the menu
// first and only then runs the entry's action; a tap beside it closes it alone.
#pragma once

#include "core/base/completion.h"

#include <QIcon>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QVariantAnimation;

namespace zuno {

class IosPressable;
class OverlayHost;
class ScaleFadeEffect;
class Theme;

struct IosContextAction {
    QString label;
    QIcon icon;
    bool destructive = false;
    std::function<void()> onTap;
};

struct IosContextMenuPlacement {
    QPoint topLeft;  // in the overlay's coordinates
    int maxHeight;   // the menu scrolls inside this when its entries need more
};

// Where a menu of `entryCount` entries opened at `pos` (overlay coordinates) goes in
// an overlay of `overlay` size. When the overlay is too small for the clamping range
// the lower bound wins (left 16, top 60) and the menu scrolls in the space it has.
IosContextMenuPlacement placeIosContextMenu(QPoint pos, QSize overlay, int entryCount);

class IosContextMenu : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 264;
    static constexpr int kEdge = 16;
    static constexpr int kTopMin = 60;
    static constexpr int kEntryAllowance = 52;
    static constexpr int kBottomReserve = 100;

    IosContextMenu(OverlayHost &host, QList<IosContextAction> actions, QPoint overlayPos, QString title);
    ~IosContextMenu() override;

    // Shows the menu in its host's menu layer.
    void open();

    // Closes without running any action.
    void dismiss();
    // Closes, then runs the entry's action.
    void choose(int index);
    bool isClosed() const { return closed_.isDone(); }
    QCoro::Task<> closed() const;

    QWidget *box() const { return box_; }
    QList<IosPressable *> tiles() const { return tiles_; }
    IosContextMenuPlacement placement() const { return placement_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class IosContextMenuBox;
    void build();
    void place();
    void close();

    OverlayHost &host_;
    Theme &theme_;
    QList<IosContextAction> actions_;
    QPoint pos_;
    QString title_;
    IosContextMenuPlacement placement_{};
    QWidget *box_ = nullptr;
    QList<IosPressable *> tiles_;
    ScaleFadeEffect *effect_ = nullptr;
    QVariantAnimation *entrance_ = nullptr;
    double progress_ = 0;
    QImage backdrop_;
    QImage shadow_;
    Completion<Unit> closed_;
};

// `text` with each line break shown as a blank, for a title held to one line.
// A menu's title shows its first line, and all the rest on a second one.
QString oneLineTitle(QString text);

// Opens the menu at `globalPosition` over the window holding `context`; completes
// once the menu has closed (after the chosen action, if any, has run).
QCoro::Task<> showIosContextMenu(QWidget *context, QList<IosContextAction> actions, QPoint globalPosition,
                                 QString title);

} // namespace zuno
