// The emoji picker: a bottom sheet that browses the emoji table by category or
// searches its keywords, and closes with the emoji the user taps.
#pragma once

#include "core/widgets/emoji_table.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QStackedWidget;

namespace zuno {

class IosSearchBar;
class ProviderContainer;
class Theme;

// A painted grid of emoji cells; a tap on a cell emits picked().
class EmojiGrid : public QWidget {
    Q_OBJECT
public:
    enum class Shape {
        Browse,  // 8 columns, cells 1.15 times as wide as high
        Results, // square cells, as few columns as keep each at most 52 pixels wide
    };
    static constexpr int kBrowseColumns = 8;
    static constexpr double kBrowseAspect = 1.15;
    static constexpr int kMaxResultCell = 52;

    EmojiGrid(Theme &theme, Shape shape, int sideMargin, QWidget *parent = nullptr);

    void setEmoji(QStringList emoji);
    const QStringList &emoji() const { return emoji_; }
    int columnsFor(int width) const;
    // A cell in the grid's own coordinates at its current width.
    QRect cellRect(int index) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    void picked(const QString &emoji);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QSizeF cellSize(int width) const;
    int indexAt(QPoint pos) const;

    Theme &theme_;
    Shape shape_;
    int side_;
    QStringList emoji_;
    int pressed_ = -1;
};

class EmojiPickerSheet : public QWidget {
    Q_OBJECT
public:
    enum class View { Browse, Empty, Results };
    static constexpr double kHeightShare = 0.72;

    explicit EmojiPickerSheet(ProviderContainer &container, QWidget *parent = nullptr);

    const QString &query() const { return query_; }
    // What the search field does on every edit.
    void setQuery(const QString &query);
    View view() const;
    QList<EmojiRow> results() const { return searchEmoji(query_); }

    IosSearchBar *searchBar() const { return search_; }
    const QList<EmojiGrid *> &browseGrids() const { return browseGrids_; }
    EmojiGrid *resultsGrid() const { return resultsGrid_; }

    // Closes the sheet with the emoji.
    void pick(const QString &emoji);

private:
    void restyle();

    Theme &theme_;
    QString query_;
    IosSearchBar *search_ = nullptr;
    QStackedWidget *stack_ = nullptr;
    QWidget *browse_ = nullptr;
    QLabel *empty_ = nullptr;
    QWidget *resultsPage_ = nullptr;
    QList<QLabel *> headers_;
    QList<EmojiGrid *> browseGrids_;
    EmojiGrid *resultsGrid_ = nullptr;
};

// Opens the picker over the window holding `context` at 72 % of its height.
// The chosen emoji, or none when the sheet is dismissed.
QCoro::Task<std::optional<QString>> showEmojiPicker(QWidget *context);

} // namespace zuno
