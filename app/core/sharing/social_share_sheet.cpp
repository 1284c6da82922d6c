/*
 * Builds the share panel: a titled header, a row of app items, a row of plain actions and a note,
 * all inside one vertical scroll area. Items measure and paint themselves, and a click on one
 * closes the enclosing sheet with that item's action as the answer. The constructor fills the item
 * list first, then sets up theming, shows provisional status lines and starts a coroutine that
 * asks the service what the channels can do. When the answers are in, they are stored, the lines
 * are refreshed and statusesLoaded is emitted. The panel may be closed before that, so the
 * coroutine checks that it still exists before touching members.
 */
#include "core/sharing/social_share_sheet.h"

#include "core/widgets/icon_font.h"
#include "core/sharing/social_share_service.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace zuno {

namespace {

constexpr int kCircleRadius = 26;
constexpr int kIconSize = 28;
// Top padding of 8, the circle's 52 and a gap of 6 put the label at y = 66. paintEvent uses the
// same 8 to place the circle, so the two must change together.
constexpr int kLabelTop = 8 + 2 * kCircleRadius + 6;
constexpr int kLabelFont = 12;
constexpr int kStatusFont = 10;

// A row of items, centred, scrolling sideways when narrower than its items.
QScrollArea *itemRow(const QList<ShareSheetItem *> &items, QWidget *parent)
{
    // The widget is resizable so that the two stretches can take up spare width and centre the
    // items. Items have a fixed size, so in a narrow row they are not squeezed and the area
    // scrolls instead. Adding an item to the layout also makes the inner widget its parent, which
    // is how items created without a parent get an owner.
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->viewport()->setAutoFillBackground(false);
    auto *inner = new QWidget(area);
    auto *layout = new QHBoxLayout(inner);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    layout->addStretch(1);
    for (ShareSheetItem *item : items)
        layout->addWidget(item);
    layout->addStretch(1);
    area->setWidget(inner);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    return area;
}

// The row as tall as its items, which grow with the text size.
void fitRowHeight(QScrollArea *row)
{
    // Reads the inner layout's hint, so items must have been restyled before this runs. With items
    // at their smallest height of 103 and margins of 4 above and below, the row is 111 tall.
    row->setFixedHeight(row->widget()->sizeHint().height());
}

} // namespace

// ---- item -----------------------------------------------------------------------------------

ShareSheetItem::ShareSheetItem(Theme &theme, ShareAction action, Icon icon, QString label,
                               std::optional<QColor> circle, QWidget *parent)
    : QWidget(parent), theme_(theme), action_(action), icon_(icon), label_(std::move(label)), circle_(circle)
{
    // The object name is built from shareActionName, so changing a string there also changes the
    // name by which this item can be found.
    setObjectName(QStringLiteral("share-") + shareActionName(action));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setToolTip(plainToolTip(label_));
    restyle();
}

void ShareSheetItem::setStatus(const QString &status)
{
    // An unchanged text skips the measuring. A new one needs restyle and not just a repaint,
    // because a longer status can widen the item.
    if (status_ == status)
        return;
    status_ = status;
    restyle();
    update();
}

void ShareSheetItem::restyle()
{
    const QFontMetricsF label(theme_.font(kLabelFont));
    const QFontMetricsF status(theme_.font(kStatusFont));
    // The extra 4 matches the 2 pixels that labelBox and statusBox leave free on either side. A
    // label 90.3 wide is rounded up to 91 and gives an item of 95, whose label box is 91 wide
    // again, so the text is not cut.
    const auto wide = [](const QFontMetricsF &fm, const QString &text) {
        return int(std::ceil(fm.horizontalAdvance(text))) + 4;
    };
    // The widest of the default 86, the label and the status wins. The height below comes from
    // statusBox, whose bottom depends on fonts and not on the current width, so it can be read
    // before the new size is set. With small fonts that is 66 + 18 + 1 + 14 + 4 = 103.
    const int w = std::max({kWidth, wide(label, label_), wide(status, status_)});
    // The status line keeps its room while empty, so the items of a row line up.
    const int h = int(statusBox().bottom()) + 4;
    setFixedSize(w, h);
    update();
}

QSize ShareSheetItem::sizeHint() const
{
    // The size fixed by restyle is the hint, so a layout gets the measured size and not the
    // default of a plain QWidget.
    return size();
}

QRectF ShareSheetItem::labelBox() const
{
    // At least 18 high, and taller when the theme's font needs it. The status box hangs from this
    // one's bottom, so a larger label font pushes the status down and does not overlap it.
    return QRectF(2, kLabelTop, width() - 4, std::max(18, QFontMetrics(theme_.font(kLabelFont)).height()));
}

QRectF ShareSheetItem::statusBox() const
{
    return QRectF(2, labelBox().bottom() + 1, width() - 4, std::max(14, QFontMetrics(theme_.font(kStatusFont)).height()));
}

QString ShareSheetItem::shownLabel() const
{
    return QFontMetrics(theme_.font(kLabelFont)).elidedText(label_, Qt::ElideRight, int(labelBox().width()));
}

bool ShareSheetItem::textsWhole() const
{
    // True when neither text is cut and both boxes lie inside the item. The label is compared with
    // its elided form, while the status, which is drawn without eliding, is measured against its
    // box.
    const QFontMetricsF status(theme_.font(kStatusFont));
    return shownLabel() == label_ && status.horizontalAdvance(status_) <= statusBox().width() &&
           QRectF(rect()).contains(labelBox()) && QRectF(rect()).contains(statusBox());
}

void ShareSheetItem::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ColorScheme &c = theme_.colors();
    if (hover_) {
        QPainterPath bg;
        bg.addRoundedRect(QRectF(rect()), 12, 12);
        p.fillPath(bg, withAlpha(c.onSurface, 0.06));
    }
    const QPointF centre(width() / 2.0, 8 + kCircleRadius);
    // No circle colour means the theme's container colour. A colour that is set but invalid falls
    // back to the plain surface colour, and the icon is then still white, since its colour depends
    // on whether a circle colour was given.
    QColor fill = circle_ ? *circle_ : c.surfaceContainerHighest;
    if (!fill.isValid())
        fill = c.surface;
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(centre, kCircleRadius, kCircleRadius);
    const QColor iconColor = circle_ ? QColor(Qt::white) : c.onSurface;
    paintIcon(p, icon_, QRectF(centre.x() - kIconSize / 2.0, centre.y() - kIconSize / 2.0, kIconSize, kIconSize),
                   iconColor);

    p.setPen(c.onSurface);
    p.setFont(theme_.font(kLabelFont));
    p.drawText(labelBox(), Qt::AlignHCenter | Qt::AlignTop, shownLabel());
    if (!status_.isEmpty()) {
        p.setPen(c.onSurfaceVariant);
        p.setFont(theme_.font(kStatusFont));
        p.drawText(statusBox(), Qt::AlignHCenter | Qt::AlignTop, status_);
    }
}

void ShareSheetItem::mouseReleaseEvent(QMouseEvent *event)
{
    // The position is tested on release, so a press that is dragged off the item and let go
    // elsewhere chooses nothing. The slot closes the sheet, so no member is used after the signal.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ShareSheetItem::enterEvent(QEnterEvent *)
{
    hover_ = true;
    update();
}

void ShareSheetItem::leaveEvent(QEvent *)
{
    hover_ = false;
    update();
}

// ---- sheet ----------------------------------------------------------------------------------

const QList<ShareAction> &SocialShareSheet::_channelActions()
{
    // The constructor adds its channel items by hand in this same order; a change to one list
    // needs the same change in the other.
    static const QList<ShareAction> actions{ShareAction::wechat, ShareAction::douyin, ShareAction::bilibili,
                                            ShareAction::workbuddy};
    return actions;
}

QString SocialShareSheet::statusLine(std::optional<ShareAvailability> availability)
{
    if (!availability)
        return QStringLiteral("检查中");
    // There is no default case, so a compiler that checks enum switches can point out a new
    // availability without a text. The return after the switch covers a value outside the enum.
    switch (*availability) {
    case ShareAvailability::ready: return QStringLiteral("官方分享");
    case ShareAvailability::notConfigured: return QStringLiteral("未配置");
    case ShareAvailability::integrationPending: return QStringLiteral("待接入");
    case ShareAvailability::sdkMissing:
    case ShareAvailability::associationPending: return QStringLiteral("暂不可用");
    case ShareAvailability::notInstalled: return QStringLiteral("未安装");
    }
    return {};
}

SocialShareSheet::SocialShareSheet(SocialShareService &service, Theme &theme, QWidget *parent)
    : QScrollArea(parent), service_(service), theme_(theme)
{
    setObjectName(QStringLiteral("socialShareSheet"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    viewport()->setAutoFillBackground(false);

    // The sheet host keeps the scroll areas' fills off: its panel shows through.
    auto *content = new QWidget(this);
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 16);
    layout->setSpacing(8);

    // Header: the title centred between an empty space and the close button.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(8, 0, 8, 0);
    // As wide as the close button's fixed 48, which keeps the title in the true middle of the
    // header.
    header->addSpacing(48);
    auto *title = plainLabel(QStringLiteral("分享至"), content);
    title->setObjectName(QStringLiteral("shareSheetTitle"));
    title->setAlignment(Qt::AlignCenter);
    header->addWidget(title, 1);
    auto *close = new QToolButton(content);
    close->setObjectName(QStringLiteral("share-close"));
    close->setToolTip(QStringLiteral("关闭分享"));
    close->setFixedSize(48, 48);
    close->setIconSize(QSize(22, 22));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    header->addWidget(close);
    layout->addLayout(header);
    // Closes without passing an action, so the share flow finds no choice and ends quietly.
    connect(close, &QToolButton::clicked, this, [this] { IosSheet::close(this); });

    QList<ShareSheetItem *> channels;
    channels << _item(ShareAction::wechat, Icon::ChatBubbleOutline, QStringLiteral("微信"), QColor(0xFF07C160))
             << _item(ShareAction::douyin, Icon::MusicNote, QStringLiteral("抖音"), QColor(0xFF222222))
             << _item(ShareAction::bilibili, Icon::VideoOnDemand, QStringLiteral("哔哩哔哩"), QColor(0xFF00A1D6))
             << _item(ShareAction::workbuddy, Icon::Workspaces, QStringLiteral("WorkBuddy"), QColor(0xFF2563EB));
    QScrollArea *channelRow = itemRow(channels, content);
    layout->addWidget(channelRow);

    auto *divider = new QFrame(content);
    divider->setObjectName(QStringLiteral("shareSheetDivider"));
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    QList<ShareSheetItem *> actions;
    actions << _item(ShareAction::copyLink, Icon::Link, QStringLiteral("复制链接"), std::nullopt)
            << _item(ShareAction::image, Icon::Picture, QStringLiteral("生成分享图"), std::nullopt)
            << _item(ShareAction::system, Icon::Share, QStringLiteral("更多分享"), std::nullopt);
    QScrollArea *actionRow = itemRow(actions, content);
    layout->addWidget(actionRow);

    auto *note = plainLabel(QStringLiteral("仅分享当前 ZUNO 卡片和所选内容摘要，不会自动发布或绑定账号。"), content);
    note->setObjectName(QStringLiteral("shareSheetNote"));
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(note);
    setWidget(content);

    // All that depends on colours or text size is set in this one callback. The items are restyled
    // before the rows are fitted, because fitRowHeight reads the sizes they have just taken. It
    // walks items_, so the items have to exist before this point.
    theme_.bind(this, [this, title, close, divider, note, channelRow, actionRow] {
        const ColorScheme &c = theme_.colors();
        title->setFont(theme_.font(17, QFont::DemiBold));
        setTextColor(title, c.onSurface);
        close->setIcon(makeIcon(Icon::Close, c.onSurfaceVariant, 22));
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(cssColor(c.outlineVariant)));
        note->setFont(theme_.font(12));
        setTextColor(note, c.onSurfaceVariant);
        for (ShareSheetItem *item : items_)
            item->restyle();
        fitRowHeight(channelRow);
        fitRowHeight(actionRow);
    });

    // No answers are stored yet, so WeChat and Douyin show the checking text until _load calls
    // refresh again.
    refresh();
    (void)_load();
}

SocialShareSheet::~SocialShareSheet() = default;

QSize SocialShareSheet::sizeHint() const
{
    // QScrollArea limits its own hint to a number of text lines, which could be less than the
    // content. This returns the content's full height, so a host that fits the sheet to its hint
    // need not make it scroll.
    const QSize inner = widget() ? widget()->sizeHint() : QSize();
    return {inner.width(), inner.height() + 2 * frameWidth()};
}

ShareSheetItem *SocialShareSheet::_item(ShareAction action, Icon icon, const QString &label,
                                        std::optional<QColor> circle)
{
    // Created without a parent; itemRow places it in a layout, which gives it one. The action
    // travels in a QVariant, for which the types header declares the metatype.
    auto *item = new ShareSheetItem(theme_, action, icon, label, circle);
    connect(item, &ShareSheetItem::clicked, this, [this, action] { IosSheet::close(this, QVariant::fromValue(action)); });
    items_ << item;
    return item;
}

// Gives null for an action the sheet does not offer, such as copyText, so callers have to test the
// result.
ShareSheetItem *SocialShareSheet::item(ShareAction action) const
{
    for (ShareSheetItem *i : items_)
        if (i->action() == action)
            return i;
    return nullptr;
}

void SocialShareSheet::refresh()
{
    // Two kinds of absence are kept apart: no answers at all means the lookup is still running,
    // while a channel lacking from finished answers counts as integrationPending.
    auto availability = [this](SocialChannel c) -> std::optional<ShareAvailability> {
        if (!statuses_)
            return std::nullopt;
        return statuses_->value(c, ShareAvailability::integrationPending);
    };
    if (auto *i = item(ShareAction::wechat))
        i->setStatus(statusLine(availability(SocialChannel::wechat)));
    if (auto *i = item(ShareAction::douyin))
        i->setStatus(statusLine(availability(SocialChannel::douyin)));
    // Bilibili and WorkBuddy get fixed texts, because choosing them opens a further choice in the
    // share flow and not a direct hand-over.
    if (auto *i = item(ShareAction::bilibili))
        i->setStatus(QStringLiteral("图片分享"));
    if (auto *i = item(ShareAction::workbuddy))
        i->setStatus(QStringLiteral("链接与分享图"));
}

QCoro::Task<> SocialShareSheet::_load()
{
    // The sheet can be destroyed while the coroutine waits. The lookups and answers live in the
    // coroutine's own frame, so they stay valid, and this pointer tells afterwards whether the
    // members may be used.
    QPointer<SocialShareSheet> self(this);
    SocialShareService &service = service_;
    // All at once; the answers are collected when every one has come.
    std::vector<std::pair<SocialChannel, QCoro::Task<ShareAvailability>>> lookups;
    // QCoro tasks start when called, so the five lookups run side by side although they are
    // awaited in turn. With the service's limit of 3 s for one answer, the whole wait is about 3 s
    // and not 15.
    for (SocialChannel c : allSocialChannels())
        if (c != SocialChannel::workbuddy)
            lookups.emplace_back(c, service.availability(c));
    QMap<SocialChannel, ShareAvailability> answers;
    for (auto &[channel, task] : lookups)
        answers.insert(channel, co_await std::move(task));
    if (!self)
        co_return;
    // Stored before the refresh and the signal, so a listener that reads _statuses finds the
    // answers in place.
    statuses_ = answers;
    refresh();
    emit statusesLoaded();
}

} // namespace zuno

#include "moc_social_share_sheet.cpp"
