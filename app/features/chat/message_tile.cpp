/*
 * Lays the tile out once in the constructor; afterwards only the hover flag changes. The
 * constructor takes the author and the mention names from one user map, and `preview` supplies the
 * subtitle. Enter and leave events set `hovered_` and ask for a repaint, which draws the tint. A
 * left release emits `tapped` with the message's id, leaving the receiver to decide what a tap
 * does.
 */
#include "features/chat/message_tile.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "core/widgets/user_avatar.h"
#include "core/widgets/elided_text.h"
#include "core/base/provider_container.h"
#include "features/chat/mention_text.h"
#include "state/ready_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace zuno {

// Text wins over attachments, so a captioned picture shows only its caption.
QString MessageTile::preview(const StoatMessage &m, const UserMap &users)
{
    if (!m.content().isEmpty())
        return mentionsAsNames(m.content(), users);
    return m.attachments().isEmpty() ? QStringLiteral("[消息]") : QStringLiteral("[附件]");
}

MessageTile::MessageTile(ProviderContainer &container, const StoatMessage &message, const QString &title,
                         const QString &date, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), message_(message), title_(title)
{
    setObjectName(QStringLiteral("MessageTile"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    const UserMap &users = container.get(allUsersProvider).peek();
    // Null for an author not in the map: the raw author id then stands in for the name, and no
    // avatar id is passed.
    const StoatUser *author = users.find(message.author());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(12);
    auto *avatar = new UserAvatar(container, message.author(), author ? author->username() : message.author(),
                                  author ? author->avatarId() : std::nullopt, 16);
    row->addWidget(avatar, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *titleLabel = plainLabel();
    titleLabel->setObjectName(QStringLiteral("tileTitle"));
    titleLabel->setFont(theme_.font(13, QFont::DemiBold));
    titleLabel->setMinimumWidth(20);
    // Cut to 400 pixels for display only; `titleText` still gives the full title. The minimum
    // width set above lets the label shrink below its text in a narrow tile.
    titleLabel->setText(titleLabel->fontMetrics().elidedText(title, Qt::ElideRight, 400));
    titleRow->addWidget(titleLabel, 0);
    if (!date.isEmpty()) {
        auto *dateLabel = plainLabel(date);
        dateLabel->setObjectName(QStringLiteral("tileDate"));
        dateLabel->setFont(theme_.font(11));
        setTextColor(dateLabel, theme_.colors().onSurfaceVariant);
        titleRow->addWidget(dateLabel, 0);
    }
    titleRow->addStretch(1);
    col->addLayout(titleRow);
    subtitle_ = new ElidedText(2);
    subtitle_->setObjectName(QStringLiteral("tileSubtitle"));
    subtitle_->setFont(theme_.font(13));
    subtitle_->setText(preview(message, users));
    subtitle_->setColor(theme_.colors().onSurfaceVariant);
    col->addWidget(subtitle_);
    row->addLayout(col, 1);
}

QString MessageTile::subtitleText() const
{
    return subtitle_->text();
}

void MessageTile::mouseReleaseEvent(QMouseEvent *event)
{
    // The release still arrives here after the pointer was dragged off the tile, so the position
    // test lets the user call a tap off.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(message_.id());
}

void MessageTile::paintEvent(QPaintEvent *)
{
    if (!hovered_)
        return;
    QPainter p(this);
    // A parent paints before its children, so the tint lies behind the avatar and the text.
    p.fillRect(rect(), withAlpha(theme_.colors().onSurface, 0.05));
}

void MessageTile::enterEvent(QEnterEvent *)
{
    hovered_ = true;
    update();
}

void MessageTile::leaveEvent(QEvent *)
{
    hovered_ = false;
    update();
}

} // namespace zuno

#include "moc_message_tile.cpp"
