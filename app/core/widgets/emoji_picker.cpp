/*
 * Lets the user choose an emoji from a categorised list or from search results, both drawn by
 * EmojiGrid, which paints its cells itself instead of using a widget for each. A grid derives
 * columns, cell size, painting and hit testing from its current width, so these agree after a
 * resize. The sheet keeps three pages in a stack, and setQuery() refills the results and chooses
 * the page. A completed click emits picked, pick() closes the sheet with that emoji, and
 * showEmojiPicker() returns it to its awaiting caller.
 */
#include "core/widgets/emoji_picker.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/ios_search_bar.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace zuno {

// ---- the grid ----------------------------------------------------------------------

EmojiGrid::EmojiGrid(Theme &theme, Shape shape, int sideMargin, QWidget *parent)
    : QWidget(parent), theme_(theme), shape_(shape), side_(sideMargin)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Makes the parent layout ask heightForWidth(), as the number of rows depends on the width
    // given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setCursor(Qt::PointingHandCursor);
    connect(&theme_, &Theme::changed, this, [this] { update(); });
}

void EmojiGrid::setEmoji(QStringList emoji)
{
    emoji_ = std::move(emoji);
    // The pressed index refers to the old list and could point past the end of the new one.
    pressed_ = -1;
    updateGeometry();
    update();
}

// Browse has a fixed column count, so its cells grow with the width. Results adds columns instead,
// keeping cells no wider than kMaxResultCell: an inner width of 2.5 such cells rounds up to 3
// columns, each about 0.83 of the maximum.
int EmojiGrid::columnsFor(int width) const
{
    if (shape_ == Shape::Browse)
        return kBrowseColumns;
    const double inner = std::max(1, width - 2 * side_);
    return std::max(1, int(std::ceil(inner / kMaxResultCell)));
}

QSizeF EmojiGrid::cellSize(int width) const
{
    // At least 1 even when the margins exceed the width, so cells never get a zero width that
    // indexAt() would divide by.
    const double inner = std::max(1, width - 2 * side_);
    const double w = inner / columnsFor(width);
    return QSizeF(w, shape_ == Shape::Browse ? w / kBrowseAspect : w);
}

int EmojiGrid::heightForWidth(int width) const
{
    const int cols = columnsFor(width);
    // Division rounded up: with 8 columns, 17 emoji give (17 + 7) / 8 = 3 rows and 16 give 2. An
    // empty list gives 0 rows and so no height.
    const int rows = int((emoji_.size() + cols - 1) / cols);
    return int(std::ceil(rows * cellSize(width).height()));
}

QSize EmojiGrid::sizeHint() const
{
    // Wide enough for exactly eight result cells of the largest size; Browse uses the same width
    // with its own column count.
    const int w = 8 * kMaxResultCell + 2 * side_;
    return QSize(w, heightForWidth(w));
}

QRect EmojiGrid::cellRect(int index) const
{
    const int cols = columnsFor(width());
    const QSizeF cell = cellSize(width());
    const int row = index / cols;
    const int col = index % cols;
    // Each cell is placed from the fractional size and rounded only here, so rounding errors do
    // not add up across a row.
    return QRectF(side_ + col * cell.width(), row * cell.height(), cell.width(), cell.height()).toRect();
}

// Inverse of cellRect() for the mouse handlers; -1 means a side margin or the space after the last
// emoji.
int EmojiGrid::indexAt(QPoint pos) const
{
    const int cols = columnsFor(width());
    const QSizeF cell = cellSize(width());
    const double x = pos.x() - side_;
    // Tested before the conversion to int, which rounds towards zero: 5 pixels into the left
    // margin with cells 40 wide would give -0.125 and count as column 0.
    if (x < 0 || pos.y() < 0)
        return -1;
    const int col = int(x / cell.width());
    const int row = int(pos.y() / cell.height());
    // Without this, the right margin would hit the next row: with 8 columns, column 8 of row 0
    // would become index 8, the first cell of row 1.
    if (col >= cols)
        return -1;
    const int index = row * cols + col;
    return index < emoji_.size() ? index : -1;
}

void EmojiGrid::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const ColorScheme &c = theme_.colors();
    p.setFont(theme_.font(26));
    p.setPen(c.onSurface);
    for (int i = 0; i < emoji_.size(); ++i) {
        const QRect r = cellRect(i);
        // Only cells touching the exposed area are drawn, which keeps scrolling through a long
        // category cheap.
        if (!r.intersects(event->rect()))
            continue;
        if (i == pressed_) {
            QPainterPath highlight;
            highlight.addRoundedRect(QRectF(r).adjusted(1, 1, -1, -1), 8, 8);
            p.fillPath(highlight, withAlpha(c.onSurface, 0.10));
        }
        drawPlainText(p, r, Qt::AlignCenter, emoji_[i]);
    }
}

void EmojiGrid::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    pressed_ = indexAt(event->position().toPoint());
    update();
}

void EmojiGrid::mouseMoveEvent(QMouseEvent *event)
{
    // Leaving the cell cancels the press for good; moving back does not bring it back, so a drag
    // picks nothing.
    if (pressed_ >= 0 && indexAt(event->position().toPoint()) != pressed_) {
        pressed_ = -1;
        update();
    }
}

void EmojiGrid::mouseReleaseEvent(QMouseEvent *event)
{
    // The press is cleared before the signal goes out, and nothing here runs after it, since a
    // receiver may close the sheet that holds this grid.
    const int index = pressed_;
    pressed_ = -1;
    update();
    if (event->button() == Qt::LeftButton && index >= 0 && indexAt(event->position().toPoint()) == index)
        emit picked(emoji_[index]);
}

// ---- the sheet ---------------------------------------------------------------------

namespace {

QScrollArea *scrollOf(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's width, so the grids lay out their columns afresh when the
    // sheet is resized.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(content);
    // setWidget turns the fill on; the sheet's frosted panel shows through instead.
    content->setAutoFillBackground(false);
    return scroll;
}

} // namespace

EmojiPickerSheet::EmojiPickerSheet(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("emojiPicker"));
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    IosSearchBar::Options options;
    options.hint = QStringLiteral("搜索表情");
    options.onChanged = [this](const QString &text) { setQuery(text); };
    search_ = new IosSearchBar(container, std::move(options), this);
    search_->setObjectName(QStringLiteral("emojiSearch"));
    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(16, 8, 16, 8);
    searchRow->addWidget(search_);
    col->addLayout(searchRow);

    stack_ = new QStackedWidget(this);
    col->addWidget(stack_, 1);

    // Every category in one scrolling list.
    auto *browseContent = new QWidget;
    auto *list = new QVBoxLayout(browseContent);
    list->setContentsMargins(0, 4, 0, 4);
    list->setSpacing(0);
    for (const EmojiCategory &category : emojiTable()) {
        auto *header = new QLabel(category.name, browseContent);
        header->setObjectName(QStringLiteral("emojiCategoryHeader"));
        header->setTextFormat(Qt::PlainText);
        header->setContentsMargins(16, 10, 16, 4);
        list->addWidget(header);
        headers_.append(header);
        auto *grid = new EmojiGrid(theme_, EmojiGrid::Shape::Browse, 10, browseContent);
        grid->setObjectName(QStringLiteral("emojiCategoryGrid"));
        QStringList emoji;
        for (const EmojiRow &row : category.rows)
            emoji << row.emoji;
        grid->setEmoji(emoji);
        // Category grids and the results grid share this slot, so a pick ends the same way from
        // either page.
        connect(grid, &EmojiGrid::picked, this, &EmojiPickerSheet::pick);
        list->addWidget(grid);
        browseGrids_.append(grid);
    }
    // Takes up spare height, so the grids are not stretched apart when the list is shorter than
    // the page.
    list->addStretch(1);
    browse_ = scrollOf(browseContent, stack_);
    browse_->setObjectName(QStringLiteral("emojiBrowse"));
    stack_->addWidget(browse_);

    empty_ = new QLabel(QStringLiteral("没有匹配的表情"), stack_);
    empty_->setObjectName(QStringLiteral("emojiEmpty"));
    empty_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(empty_);

    auto *resultsContent = new QWidget;
    auto *resultsLayout = new QVBoxLayout(resultsContent);
    resultsLayout->setContentsMargins(0, 4, 0, 4);
    resultsGrid_ = new EmojiGrid(theme_, EmojiGrid::Shape::Results, 12, resultsContent);
    resultsGrid_->setObjectName(QStringLiteral("emojiResults"));
    connect(resultsGrid_, &EmojiGrid::picked, this, &EmojiPickerSheet::pick);
    resultsLayout->addWidget(resultsGrid_);
    resultsLayout->addStretch(1);
    resultsPage_ = scrollOf(resultsContent, stack_);
    stack_->addWidget(resultsPage_);

    theme_.bind(this, [this] { restyle(); });
    // Must stay after the pages are built, as it uses the results grid and the stack; the empty
    // query selects the browse page.
    setQuery(QString());
}

void EmojiPickerSheet::setQuery(const QString &query)
{
    // Stored first, because view() below decides from query_.
    query_ = query;
    const QList<EmojiRow> found = results();
    QStringList emoji;
    for (const EmojiRow &row : found)
        emoji << row.emoji;
    resultsGrid_->setEmoji(emoji);
    switch (view()) {
    case View::Browse:
        stack_->setCurrentWidget(browse_);
        break;
    case View::Empty:
        stack_->setCurrentWidget(empty_);
        break;
    case View::Results:
        stack_->setCurrentWidget(resultsPage_);
        break;
    }
}

EmojiPickerSheet::View EmojiPickerSheet::view() const
{
    // A query of blanks alone counts as no query, so typing a space keeps the category list on
    // screen.
    if (query_.trimmed().isEmpty())
        return View::Browse;
    return results().isEmpty() ? View::Empty : View::Results;
}

void EmojiPickerSheet::pick(const QString &emoji)
{
    // The QString passed here matches the type showEmojiPicker() awaits from showIosSheet; the two
    // have to change together.
    IosSheet::close(this, emoji);
}

// Covers only the labels: the grids read the theme while painting and repaint on its changed
// signal.
void EmojiPickerSheet::restyle()
{
    const ColorScheme &c = theme_.colors();
    for (QLabel *header : std::as_const(headers_)) {
        header->setFont(theme_.font(12.5, QFont::DemiBold));
        setTextColor(header, c.onSurfaceVariant);
    }
    empty_->setFont(theme_.font(14));
    setTextColor(empty_, c.onSurfaceVariant);
}

QCoro::Task<std::optional<QString>> showEmojiPicker(QWidget *context)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[emoji] no window to show the picker in";
        co_return std::nullopt;
    }
    // Worked out once from the window's height at opening and handed over as a fixed number of
    // pixels.
    const int height = int(std::lround(host->height() * EmojiPickerSheet::kHeightShare));
    auto *sheet = new EmojiPickerSheet(host->container());
    co_return co_await showIosSheet<QString>(context, sheet, height);
}

} // namespace zuno
