#include "features/home/friend_list_view.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "features/desktop/desktop_row_list.h"
#include "core/base/provider_container.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace zuno {

FriendListView::FriendListView(ProviderContainer &container, Callbacks callbacks, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), cb_(std::move(callbacks)),
      avatars_(std::make_unique<AvatarPainter>(container, this))
{
    setObjectName(QStringLiteral("friendList"));
    theme_.bind(this, [this] { update(); });
}

FriendListView::~FriendListView() = default;

int FriendListView::heightOf(const FriendRow &row)
{
    return row.kind == FriendRow::Kind::Section ? kSectionHeight : kPersonHeight;
}

void FriendListView::setRows(QList<FriendRow> rows)
{
    if (rows == rows_)
        return;
    rows_ = std::move(rows);
    pressed_ = -1;
    tops_.clear();
    tops_.reserve(rows_.size());
    int y = 0;
    for (const FriendRow &r : std::as_const(rows_)) {
        tops_ << y;
        y += heightOf(r);
    }
    total_ = y;
    setFixedHeight(total_);
    update();
}

QStringList FriendListView::sections() const
{
    QStringList out;
    for (const FriendRow &r : rows_)
        if (r.kind == FriendRow::Kind::Section)
            out << r.text;
    return out;
}

int FriendListView::find(FriendRow::Kind kind, const QString &userId) const
{
    for (qsizetype i = 0; i < rows_.size(); ++i)
        if (rows_.at(i).kind == kind && rows_.at(i).userId == userId)
            return int(i);
    return -1;
}

QRect FriendListView::rowRect(int index) const
{
    if (index < 0 || index >= rows_.size())
        return {};
    return QRect(0, tops_.at(index), width(), heightOf(rows_.at(index)));
}

QRect FriendListView::declineRect(int index) const
{
    const QRect r = rowRect(index);
    return QRect(r.right() - 40, r.center().y() - 16, 32, 32);
}

QRect FriendListView::acceptRect(int index) const
{
    return declineRect(index).translated(-40, 0);
}

int FriendListView::rowAt(QPoint pos) const
{
    if (pos.y() < 0 || pos.y() >= total_)
        return -1;
    const auto it = std::upper_bound(tops_.cbegin(), tops_.cend(), pos.y());
    return int(it - tops_.cbegin()) - 1;
}

void FriendListView::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto &c = theme_.colors();
    for (int i = std::max(0, rowAt(event->rect().topLeft())); i < rows_.size(); ++i) {
        const QRect r = rowRect(i);
        if (r.top() > event->rect().bottom())
            break;
        const FriendRow &row = rows_.at(i);
        if (row.kind != FriendRow::Kind::Section) {
            paintPerson(p, row, r, i);
            continue;
        }
        p.setPen(c.onSurface);
        text_.draw(p, r.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignBottom, row.text, theme_.font(13, QFont::Bold));
    }
}

void FriendListView::paintPerson(QPainter &p, const FriendRow &row, const QRect &r, int index)
{
    const auto &c = theme_.colors();
    const QRectF avatar(r.left() + 8, r.center().y() - 20, 40, 40);
    avatars_->paint(p, avatar, row.userId, row.text, row.avatarId);
    int right = r.right() - 8;
    if (row.kind == FriendRow::Kind::Request) {
        const qreal dpr = devicePixelRatioF();
        p.drawPixmap(acceptRect(index), iconPixmap(Icon::CheckCircleFilled, c.primary, 32, dpr));
        p.drawPixmap(declineRect(index), iconPixmap(Icon::CancelOutline, c.onSurfaceVariant, 32, dpr));
        right = acceptRect(index).left() - 8;
    } else if (row.phone) {
        p.drawPixmap(QRect(right - 22, r.center().y() - 11, 22, 22),
                     iconPixmap(Icon::Phone, c.onSurfaceVariant, 22, devicePixelRatioF()));
        right -= 32;
    }
    const int left = int(avatar.right()) + 12;
    const bool withPresence = row.kind != FriendRow::Kind::Request;
    const QRect name(left, withPresence ? r.top() + 8 : r.top(), right - left, withPresence ? 22 : r.height());
    p.setPen(row.kind == FriendRow::Kind::F2fFriend ? c.primary : c.onSurface);
    text_.draw(p, name, Qt::AlignVCenter | Qt::AlignLeft, row.text,
               theme_.font(15, row.kind == FriendRow::Kind::F2fFriend  ? QFont::DemiBold
                               : row.kind == FriendRow::Kind::Request ? QFont::Normal
                                                                      : QFont::Medium));
    if (withPresence) {
        p.setPen(row.presenceColor);
        text_.draw(p, QRect(left, r.top() + 30, right - left, 18), Qt::AlignVCenter | Qt::AlignLeft, row.presence,
                   theme_.font(12));
    }
}

QString FriendListView::toolTipAt(QPoint pos) const
{
    const int i = rowAt(pos);
    if (i < 0 || rows_.at(i).kind != FriendRow::Kind::Request)
        return {};
    if (acceptRect(i).contains(pos))
        return QStringLiteral("接受");
    if (declineRect(i).contains(pos))
        return QStringLiteral("拒绝");
    return {};
}

bool FriendListView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = toolTipAt(help->pos());
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            const int i = rowAt(help->pos());
            const QRect box = acceptRect(i).contains(help->pos()) ? acceptRect(i) : declineRect(i);
            showToolTipUnder(this, box, tip);
        }
        return true;
    }
    return QWidget::event(event);
}

void FriendListView::mousePressEvent(QMouseEvent *event)
{
    pressed_ = event->button() == Qt::LeftButton ? rowAt(event->position().toPoint()) : -1;
}

void FriendListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const int i = rowAt(pos);
    const int pressed = std::exchange(pressed_, -1);
    if (event->button() != Qt::LeftButton || i < 0 || i != pressed)
        return;
    // A copy: the callback may replace the rows.
    const FriendRow row = rows_.at(i);
    switch (row.kind) {
    case FriendRow::Kind::Request:
        if (cb_.answer && acceptRect(i).contains(pos))
            cb_.answer(row, true);
        else if (cb_.answer && declineRect(i).contains(pos))
            cb_.answer(row, false);
        break;
    case FriendRow::Kind::F2fFriend:
        if (cb_.tap)
            cb_.tap(row);
        break;
    case FriendRow::Kind::ContactFriend:
        if (row.phone && cb_.tap)
            cb_.tap(row);
        break;
    case FriendRow::Kind::Section:
        break;
    }
}

} // namespace zuno

#include "moc_friend_list_view.cpp"
