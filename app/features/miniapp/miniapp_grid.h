// The grid of the mini-app centre: square cards at most 200 wide, 12 apart,
// with a margin of 16, as many to a row as fit.
#pragma once

#include "features/miniapp/miniapp_entry.h"

#include <QList>
#include <QWidget>

class QLabel;

namespace zuno {

class ElidedText;
class Theme;

class MiniappCard final : public QWidget {
    Q_OBJECT
public:
    MiniappCard(const MiniappEntry &entry, Theme &theme, QWidget *parent = nullptr);
    const MiniappEntry &entry() const { return entry_; }

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void applyTheme();

    MiniappEntry entry_;
    Theme &theme_;
    QLabel *emoji_ = nullptr;
    QLabel *name_ = nullptr;
    ElidedText *description_ = nullptr;
    bool hovered_ = false;
};

class MiniappGrid final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxCardWidth = 200;
    static constexpr int kSpacing = 12;
    static constexpr int kMargin = 16;

    MiniappGrid(const QList<MiniappEntry> &entries, Theme &theme, QWidget *parent = nullptr);
    const QList<MiniappCard *> &cards() const { return cards_; }
    // Columns and card side at a given width.
    static int columnsFor(int width);
    static int sideFor(int width);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void chosen(const zuno::MiniappEntry &entry);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    QList<MiniappCard *> cards_;
};

} // namespace zuno
