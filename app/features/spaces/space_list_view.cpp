/*
 * Draws a list of row values without a widget per row, and turns mouse positions back into row
 * taps and button presses. A sheet fills the model through setRows; the delegate paints from the
 * SpaceRow the model holds, and the view answers clicks, cursor shape and tool tips through one
 * hit test. Painting and hit testing take the button places from the same actionRects, so what is
 * drawn and what reacts stay together. Row keys decide whether new rows repaint or reset the
 * model, and they are what the hooks receive. The sheet body stacks the list with a spinner and a
 * message page.
 */
#include "features/spaces/space_list_view.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/desktop/desktop_row_list.h"
#include "features/spaces/space_common.h"
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace zuno {

namespace {

// Pixels. kButton is the height of each button but the width of icon buttons only; a text button
// is as wide as its text needs.
constexpr int kPad = 16;
constexpr int kLead = 36;
constexpr int kButton = 36;
constexpr int kRightPad = 8;

} // namespace

// ---- the model ---------------------------------------------------------------------

int SpaceRowsModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

QVariant SpaceRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const SpaceRow &r = rows_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return r.title;
    case KeyRole:
        return r.key;
    case SubtitleRole:
        return r.subtitle;
    case RowRole:
        return index.row();
    default:
        return {};
    }
}

// A linear scan that returns the first match, or -1 when the key is gone; callers must allow for a
// row that has left since they saw it.
int SpaceRowsModel::indexOfKey(const QString &key) const
{
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).key == key)
            return i;
    return -1;
}

// Compares keys position by position to choose between a repaint and a reset. A row added, removed
// or moved makes the keys differ and resets the model; a changed title or subtitle under the same
// keys does not, so the view keeps its layout.
void SpaceRowsModel::setRows(QList<SpaceRow> rows)
{
    bool sameKeys = rows.size() == rows_.size();
    for (int i = 0; sameKeys && i < rows.size(); ++i)
        sameKeys = rows.at(i).key == rows_.at(i).key;
    if (!sameKeys) {
        // rows_ may only change between these two calls, so that the view drops its old indexes
        // before the row count changes.
        beginResetModel();
        rows_ = std::move(rows);
        endResetModel();
        return;
    }
    // One span from the first to the last changed row is announced, unchanged rows between them
    // included: if rows 2 and 5 differ, the signal covers 2 to 5. When nothing differs, first
    // stays -1 and no signal goes out.
    int first = -1, last = -1;
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i) == rows_.at(i))
            continue;
        if (first < 0)
            first = i;
        last = i;
    }
    // Stored before the signal, because a view answering dataChanged reads the model again and
    // must find the new values.
    rows_ = std::move(rows);
    if (first >= 0)
        emit dataChanged(index(first), index(last));
}

// ---- painting ------------------------------------------------------------------------

SpaceRowAction spaceRowAction(const QString &id)
{
    if (id == QLatin1String("permissions"))
        return {Icon::AdminPanel, {}, QStringLiteral("权限"), false};
    if (id == QLatin1String("edit"))
        return {Icon::Pencil, {}, QStringLiteral("编辑"), false};
    if (id == QLatin1String("delete"))
        return {Icon::Bin, {}, QStringLiteral("删除"), true};
    if (id == QLatin1String("revoke"))
        return {Icon::LinkOff, {}, QStringLiteral("撤销"), true};
    if (id == QLatin1String("unban"))
        return {Icon::Close, QStringLiteral("解封"), {}, false};
    // An unknown id still yields an icon button with the default Close icon and no tool tip. It
    // takes up space and can be hit like the others, so a new action id needs a branch above.
    return {};
}

SpaceRowDelegate::SpaceRowDelegate(Theme &theme, AvatarPainter &avatars, int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent), theme_(theme), avatars_(avatars), rowHeight_(rowHeight)
{
}

QSize SpaceRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), rowHeight_);
}

// Places the buttons edge to edge and centres them vertically. In a row 400 wide and 60 high at
// the origin, two icon buttons start from right = 400 - 8 = 392: the last spans x 356 to 392, the
// one before it 320 to 356, both from y 12. The result has one rect per action, so index i fits
// row.actions.at(i).
QList<QRect> SpaceRowDelegate::actionRects(const QRect &rect, const SpaceRow &row) const
{
    QList<QRect> out;
    // QRect::right() is the last pixel inside the rect, one less than left plus width; the + 1
    // gives the true edge.
    int right = rect.right() + 1 - kRightPad;
    // Must be the font paint() uses for text buttons, or the measured width would not fit the
    // drawn text.
    const QFontMetrics fm(theme_.font(14, QFont::DemiBold));
    // Laid out from the right end, then handed back in the row's order.
    for (qsizetype i = row.actions.size() - 1; i >= 0; --i) {
        const SpaceRowAction a = spaceRowAction(row.actions.at(i));
        const int w = a.isText() ? fm.horizontalAdvance(a.text) + 24 : kButton;
        out.prepend(QRect(right - w, rect.top() + (rect.height() - kButton) / 2, w, kButton));
        right -= w;
    }
    return out;
}

void SpaceRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Rows are read straight from SpaceRowsModel, not through roles. With a proxy model in between
    // the cast gives null and nothing is painted.
    const auto *model = qobject_cast<const SpaceRowsModel *>(index.model());
    const SpaceRow *row = model ? model->row(index.row()) : nullptr;
    if (!row)
        return;
    const ColorScheme &cs = theme_.colors();
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // Only tappable rows light up under the mouse, so the highlight promises a reaction.
    if (row->tappable && (option.state & QStyle::State_MouseOver))
        p->fillRect(r, withAlpha(cs.onSurface, 0.05));

    // The leading circle, glyph or picture.
    const QRectF lead(r.left() + kPad, r.top() + (r.height() - kLead) / 2.0, kLead, kLead);
    switch (row->lead) {
    case SpaceRow::Lead::Circle:
        p->setPen(Qt::NoPen);
        // A circle with its own colour gets a white letter; the neutral one takes both fill and
        // letter colour from the theme.
        p->setBrush(row->circle ? *row->circle : cs.surfaceContainerHighest);
        p->drawEllipse(lead);
        p->setPen(row->circle ? QColor(Qt::white) : cs.onSurfaceVariant);
        p->setFont(theme_.font(15, QFont::Bold));
        drawPlainText(*p, lead, Qt::AlignCenter, row->leadText);
        break;
    case SpaceRow::Lead::Glyph:
        if (row->leadIcon)
            paintIcon(*p, *row->leadIcon, lead.adjusted(7, 7, -7, -7), cs.onSurfaceVariant);
        break;
    case SpaceRow::Lead::Avatar:
        // The key doubles as the avatar's id here, so a row with this lead must be keyed by user.
        avatars_.paint(*p, lead, row->key, row->title, row->avatarId);
        break;
    }

    // The buttons or the lock at the right end.
    int textRight = r.right() + 1 - kRightPad;
    // A lock takes the place of the buttons even if the row lists actions; hit() and actionRect()
    // skip locked rows in the same way.
    if (row->locked) {
        const QRect lock(textRight - kButton, r.top() + (r.height() - kButton) / 2, kButton, kButton);
        paintIcon(*p, Icon::Lock, QRectF(lock).adjusted(9, 9, -9, -9), cs.onSurfaceVariant);
        textRight = lock.left();
    } else {
        const QList<QRect> rects = actionRects(r, *row);
        for (int i = 0; i < rects.size(); ++i) {
            const SpaceRowAction a = spaceRowAction(row->actions.at(i));
            const QColor color = a.destructive ? cs.error : (a.isText() ? cs.primary : cs.onSurfaceVariant);
            if (a.isText()) {
                p->setPen(color);
                p->setFont(theme_.font(14, QFont::DemiBold));
                p->drawText(rects.at(i), Qt::AlignCenter, a.text);
            } else {
                paintIcon(*p, a.icon, QRectF(rects.at(i)).adjusted(7, 7, -7, -7), color);
            }
        }
        // The text ends where the leftmost button begins; without buttons it runs on to the right
        // padding.
        if (!rects.isEmpty())
            textRight = rects.first().left();
    }

    // Title and subtitle: plain text, cut with an ellipsis.
    const int textLeft = int(lead.right()) + 12;
    // With one icon button in a 400-pixel row the text starts at 16 + 36 + 12 = 64 and gets 356 -
    // 4 - 64 = 288 pixels. In a very narrow row the difference turns negative and is held at 0.
    const int width = std::max(0, textRight - 4 - textLeft);
    const QFont titleFont = row->monoTitle ? spaces::monoFont(theme_, 15, QFont::DemiBold) : theme_.font(15);
    const QFont subFont = theme_.font(12);
    const QFontMetrics tm(titleFont), sm(subFont);
    // Title and subtitle are centred as one block; without a subtitle the title alone sits in the
    // middle.
    const int block = tm.height() + (row->subtitle.isEmpty() ? 0 : 2 + sm.height());
    int y = r.top() + (r.height() - block) / 2;
    p->setFont(titleFont);
    p->setPen(cs.onSurface);
    drawPlainText(*p, QRect(textLeft, y, width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                  elidedPlainText(row->title, titleFont, width));
    if (!row->subtitle.isEmpty()) {
        y += tm.height() + 2;
        p->setFont(subFont);
        p->setPen(cs.onSurfaceVariant);
        drawPlainText(*p, QRect(textLeft, y, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      elidedPlainText(row->subtitle, subFont, width));
    }
    p->restore();
}

// ---- the view --------------------------------------------------------------------------

SpaceListView::SpaceListView(ProviderContainer &c, int rowHeight, Hooks hooks, QWidget *parent)
    : QListView(parent), hooks_(std::move(hooks)), model_(new SpaceRowsModel(this)),
      avatars_(std::make_unique<AvatarPainter>(c, viewport()))
{
    // The delegate keeps a reference to *avatars_, so the painter has to exist before the delegate
    // is made.
    Theme &theme = c.get(themeProvider);
    delegate_ = new SpaceRowDelegate(theme, *avatars_, rowHeight, this);
    setModel(model_);
    setItemDelegate(delegate_);
    // Sound because sizeHint gives each row the same height; it spares the view from measuring
    // them all. Rows of differing heights would be laid out wrongly.
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, move events come only while a button is held, and the cursor would not
    // change on hover.
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Colours are read from the theme at paint time, so a repaint is all the callback has to do.
    theme.bind(this, [this] { viewport()->update(); });
}

// Defined here because the header only forward-declares AvatarPainter, and unique_ptr needs the
// full type to delete it.
SpaceListView::~SpaceListView() = default;

QRect SpaceListView::actionRect(int row, const QString &action) const
{
    const SpaceRow *r = model_->row(row);
    if (!r || r->locked)
        return {};
    const qsizetype at = r->actions.indexOf(action);
    if (at < 0)
        return {};
    const QRect rect = visualRect(model_->index(row));
    if (!rect.isValid())
        return {};
    return delegate_->actionRects(rect, *r).value(at);
}

// Buttons are tried before the row itself, since they lie inside it. In a 60-pixel row the 12
// pixels above and below a button belong to the row and count as a tap if it is tappable. A locked
// row has no buttons to hit but can still be tapped.
std::pair<QString, QString> SpaceListView::hit(QPoint pos) const
{
    const QModelIndex index = indexAt(pos);
    const SpaceRow *r = index.isValid() ? model_->row(index.row()) : nullptr;
    if (!r)
        return {};
    if (!r->locked) {
        const QList<QRect> rects = delegate_->actionRects(visualRect(index), *r);
        for (int i = 0; i < rects.size(); ++i)
            if (rects.at(i).contains(pos))
                return {r->key, r->actions.at(i)};
    }
    if (r->tappable)
        return {r->key, QString()};
    return {};
}

void SpaceListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const auto [key, action] = hit(event->position().toPoint());
    // An empty key stands for a miss, so a row stored with an empty key would never react.
    if (key.isEmpty())
        return;
    // A hook may replace the rows (and this very view's hooks): run copies.
    if (!action.isEmpty()) {
        if (const auto run = hooks_.action)
            run(key, action);
    } else if (const auto run = hooks_.tap) {
        run(key);
    }
}

void SpaceListView::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const auto [key, action] = hit(event->position().toPoint());
    viewport()->setCursor(key.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

bool SpaceListView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const auto [key, action] = hit(help->pos());
        // A tap on the row, a miss and an action without a tip all end in an empty string, which
        // hides whatever tip is showing.
        const QString tip = action.isEmpty() ? QString() : spaceRowAction(action).toolTip;
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            showToolTipUnder(viewport(), actionRect(indexAt(help->pos()).row(), action), tip);
        // Tool tips are fully handled here; passing the event on would let the base view run its
        // own tip handling too.
        return true;
    }
    return QListView::viewportEvent(event);
}

// ---- the body ----------------------------------------------------------------------------

SpaceSheetBody::SpaceSheetBody(Theme &theme, SpaceListView *list, QWidget *parent)
    : QStackedWidget(parent), list_(list)
{
    spinner_ = new QWidget;
    spinner_->setObjectName(QStringLiteral("listSpinner"));
    auto *h = new QHBoxLayout(spinner_);
    auto *spinner = new ProgressSpinner(28);
    spinner->setColor(theme.colors().primary);
    h->addWidget(spinner, 0, Qt::AlignCenter);

    messagePage_ = new QWidget;
    auto *v = new QVBoxLayout(messagePage_);
    v->setContentsMargins(16, 16, 16, 16);
    v->addStretch(1);
    message_ = plainLabel();
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    setTextColor(message_, theme.colors().onSurfaceVariant);
    v->addWidget(message_);
    retry_ = new QPushButton(QStringLiteral("重试"));
    retry_->setFlat(true);
    QObject::connect(retry_, &QPushButton::clicked, this, [this] {
        // Run from a copy: the retry may lead back to showMessage, which replaces retryAction_
        // while it is still executing.
        if (const auto run = retryAction_)
            run();
    });
    v->addWidget(retry_, 0, Qt::AlignCenter);
    v->addStretch(1);

    // The first page added becomes the current one, so a new body starts on the spinner. Adding
    // the pages also makes them children of the stack, the caller's list among them.
    addWidget(spinner_);
    addWidget(messagePage_);
    addWidget(list_);
}

void SpaceSheetBody::showSpinner()
{
    setCurrentWidget(spinner_);
}

void SpaceSheetBody::showMessage(const QString &text, const QString &name, std::function<void()> retry,
                                 const QString &retryName)
{
    message_->setText(text);
    message_->setObjectName(name);
    // Replaced on each call, so a message without a retry also drops the one before it. The
    // button's visibility is read from the member, since the parameter has been moved from.
    retryAction_ = std::move(retry);
    retry_->setObjectName(retryName);
    retry_->setVisible(bool(retryAction_));
    setCurrentWidget(messagePage_);
}

void SpaceSheetBody::showList()
{
    // The label lives on while hidden; clearing its name keeps a lookup by objectName from finding
    // an old message.
    message_->setObjectName(QString());
    setCurrentWidget(list_);
}

} // namespace zuno

#include "moc_space_list_view.cpp"
