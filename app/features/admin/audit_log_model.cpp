/*
 * Presents audit entries as list rows and paints them. The model keeps the entries, the names and
 * a footer flag, and works out titles, subtitles and icons each time the view asks. The footer is
 * the row just after the last entry and has no entry behind it. The delegate reads rows only
 * through the model's roles, and each change to the model is wrapped in Qt's begin and end calls
 * so that the view's row count stays in step.
 */
#include "features/admin/audit_log_model.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"

#include <QPainter>

namespace zuno {

int AuditLogModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so no row has children.
    if (parent.isValid())
        return 0;
    return int(entries_.size()) + (footer_ ? 1 : 0);
}

QVariant AuditLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= rowCount())
        return {};
    // Must come before the lookup below, as the footer's row number is one past the last entry.
    if (index.row() == entries_.size())
        return role == FooterRole ? QVariant(true) : QVariant();
    const AuditEntry &e = entries_.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return auditTitle(e, names_);
    case SubtitleRole:
        return auditSubtitle(e);
    case IconRole:
        return int(_iconOf(e.type));
    case FooterRole:
        return false;
    case IdRole:
        return e.id;
    default:
        return {};
    }
}

void AuditLogModel::reset(QList<AuditEntry> entries, AuditNames names, bool footer)
{
    beginResetModel();
    entries_ = std::move(entries);
    names_ = std::move(names);
    footer_ = footer;
    endResetModel();
}

void AuditLogModel::append(const QList<AuditEntry> &more, AuditNames names, bool footer)
{
    // Compared before the new names are moved in. The `known` function is left out, since
    // std::function objects cannot be compared.
    const bool namesChanged = names.users != names_.users || names.nicknames != names_.nicknames;
    names_ = std::move(names);
    const int first = int(entries_.size());
    if (!more.isEmpty()) {
        // A visible footer is pushed down by the insertion: with 50 entries and 50 more, rows 50
        // to 99 are new and the footer moves from 50 to 100.
        beginInsertRows({}, first, first + int(more.size()) - 1);
        entries_.append(more);
        endInsertRows();
    }
    setFooter(footer);
    // Rows shown earlier may now have better names, and only their titles depend on them. The new
    // rows were already announced with the new names in place.
    if (namesChanged && first > 0)
        emit dataChanged(index(0), index(first - 1), {Qt::DisplayRole, TitleRole});
}

void AuditLogModel::setFooter(bool footer)
{
    // Without this check a repeated call would announce a row that does not appear or vanish.
    if (footer == footer_)
        return;
    const int row = int(entries_.size());
    if (footer) {
        beginInsertRows({}, row, row);
        // The flag changes between the begin and end calls because rowCount depends on it.
        footer_ = true;
        endInsertRows();
    } else {
        beginRemoveRows({}, row, row);
        footer_ = false;
        endRemoveRows();
    }
}

AuditRowDelegate::AuditRowDelegate(Theme &theme, QObject *parent)
    : QStyledItemDelegate(parent), theme_(theme), spinner_(new SpinnerTicker(this))
{
}

QSize AuditRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // One height for every row, footer included, so the view can use uniform sizes.
    return QSize(option.rect.width(), AuditLogModel::kRowHeight);
}

void AuditRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ColorScheme &cs = theme_.colors();
    const QRect r = option.rect;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (index.data(AuditLogModel::FooterRole).toBool()) {
        // The page still to come: a small ring of 18 pixels.
        spinner_->paint(*p, QRectF(r.center().x() - 9, r.center().y() - 9, 18, 18), cs.onSurfaceVariant);
        p->restore();
        return;
    }
    const int pad = 16;
    paintIcon(*p, Icon(index.data(AuditLogModel::IconRole).toInt()),
                   QRectF(r.left() + pad, r.center().y() - 10, 20, 20), cs.onSurfaceVariant);
    const int textLeft = r.left() + pad + 20 + 16;
    // A row narrower than its margins gets no text width instead of a negative one.
    const int textWidth = std::max(0, r.right() - pad - textLeft);
    const QString subtitle = index.data(AuditLogModel::SubtitleRole).toString();
    const QFont titleFont = theme_.font(14);
    const QFont subFont = theme_.font(12);
    const QFontMetrics tm(titleFont), sm(subFont);
    // Title and subtitle are centred as one block: heights of 20 and 16 make 38, which starts 9
    // pixels down in a row of 56.
    const int block = tm.height() + (subtitle.isEmpty() ? 0 : 2 + sm.height());
    int y = r.top() + (r.height() - block) / 2;
    p->setFont(titleFont);
    p->setPen(cs.onSurface);
    // Plain text, drawn directly: nothing the server sends is read as markup.
    constexpr int kLine = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    drawPlainText(*p, QRect(textLeft, y, textWidth, tm.height()), kLine,
                  elidedPlainText(index.data(AuditLogModel::TitleRole).toString(), titleFont, textWidth));
    if (!subtitle.isEmpty()) {
        y += tm.height() + 2;
        p->setFont(subFont);
        p->setPen(cs.onSurfaceVariant);
        drawPlainText(*p, QRect(textLeft, y, textWidth, sm.height()), kLine,
                      elidedPlainText(subtitle, subFont, textWidth));
    }
    p->setPen(Qt::NoPen);
    // The divider starts under the text, not the icon. QRect's right and bottom are the last
    // pixels inside, hence the + 1 in the width.
    p->fillRect(QRect(textLeft, r.bottom(), r.right() - textLeft + 1, 1), cs.outlineVariant);
    p->restore();
}

} // namespace zuno

#include "moc_audit_log_model.cpp"
