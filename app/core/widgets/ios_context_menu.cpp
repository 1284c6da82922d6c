/*
 * Places the menu inside its overlay, builds the box with its title and entries, and animates it
 * in over a dimmed window. showIosContextMenu() creates the menu, opens it and waits on closed();
 * open() must place the box before it takes the backdrop and the shadow, as both depend on the
 * box's rectangle. A tap on an entry goes to choose(), a press beside the box or Escape to
 * dismiss(), and both pass through close(), which hides the menu and schedules its deletion. The
 * completion closed_ guards against a second close and releases whoever waits.
 */
#include "core/widgets/ios_context_menu.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/frosted.h"
#include "core/widgets/ios_pressable.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>
#include <exception>

namespace zuno {

namespace {
constexpr double kBarrierOpacity = 0.25;
constexpr double kSurfaceOpacity = 0.94;
constexpr double kCornerRadius = 14;
constexpr double kBlurSigma = 30;
constexpr double kShadowBlur = 30;
constexpr int kShadowOffsetY = 12;
constexpr int kEntranceMs = 200;
constexpr double kStartScale = 0.92;
constexpr int kBottomMargin = 16;

// The pen of the menu's dividers: 0.5 pixel, the outline-variant colour at 35 %.
QPen hairline(const ColorScheme &c)
{
    QPen pen(withAlpha(c.outlineVariant, 0.35));
    pen.setWidthF(0.5);
    return pen;
}

// A hairline inset on both sides.
class Divider : public QWidget {
public:
    // The theme is held by reference and its colours are read at each paint, so it has to outlive
    // the divider.
    Divider(Theme &theme, int inset, QWidget *parent) : QWidget(parent), theme_(theme), inset_(inset)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(hairline(theme_.colors()));
        // At y 0.5 the line runs through the middle of the one-pixel-high widget.
        p.drawLine(QPointF(inset_, 0.5), QPointF(width() - inset_, 0.5));
    }

private:
    Theme &theme_;
    int inset_;
};

// A title's first line, and all that follows it on a second one (a channel's
// name over its description): however many lines the text has, the title
// stays at most two lines high.
QStringList titleLines(const QString &text)
{
    // Cuts at the first break only. "News\r\nAll\nday" has its '\r' at 4, so the rest starts at 6
    // and the lines are "News" and "All day"; without the step over the pair the second line would
    // begin with a blank.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\n' && c != u'\r' && c != QChar::LineSeparator && c != QChar::ParagraphSeparator)
            continue;
        const qsizetype rest = c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n' ? i + 2 : i + 1;
        return {text.left(i), oneLineTitle(text.mid(rest))};
    }
    return {text};
}

// A label that shows each of its lines on one line, cut with an ellipsis
// between whole characters when too long.
class ElidedLabel : public QLabel {
public:
    ElidedLabel(QStringList lines, QWidget *parent) : QLabel(parent), lines_(std::move(lines))
    {
        setTextFormat(Qt::PlainText);
        // Ignored keeps a long text from widening the menu: the width comes from the layout, and
        // the text is cut to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setText(lines_.join(QLatin1Char('\n')));
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QLabel::resizeEvent(e);
        refresh();
    }
    void changeEvent(QEvent *e) override
    {
        QLabel::changeEvent(e);
        if (e->type() == QEvent::FontChange)
            refresh();
    }

private:
    void refresh()
    {
        // The contents rectangle leaves out the margins, such as the title's 16 pixels on each
        // side, and the maximum keeps the width from going negative in a label not yet laid out.
        const int width = std::max(0, contentsRect().width());
        QStringList shown;
        for (const QString &line : std::as_const(lines_))
            shown << elidedPlainText(line, font(), width);
        const QString text = shown.join(QLatin1Char('\n'));
        // Setting a text can trigger a new layout and with it another resize, so an unchanged text
        // is left alone. The cut is always made from lines_, which lets a label that grows show
        // its full text again.
        if (text != this->text())
            setText(text);
    }
    QStringList lines_;
};

QPixmap tinted(const QIcon &icon, int size, const QColor &color, double dpr)
{
    if (icon.isNull())
        return {};
    QPixmap pm = icon.pixmap(QSize(size, size), dpr);
    if (pm.isNull())
        return {};
    QPainter p(&pm);
    // SourceIn keeps the icon's alpha and replaces its colours, so an icon of any colour takes the
    // row's. A null icon gives a null pixmap, and the row keeps its empty 20-pixel slot.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(pm.rect(), color);
    return pm;
}

} // namespace

IosContextMenuPlacement placeIosContextMenu(QPoint pos, QSize overlay, int entryCount)
{
    const int n = std::max(0, entryCount);
    const int W = overlay.width();
    const int H = overlay.height();
    // Lower bound first: a range that is empty (a narrow or short window) gives its
    // lower bound instead of an undefined clamp.
    const int leftMax = W - (IosContextMenu::kWidth + IosContextMenu::kEdge);
    const int left = std::max(IosContextMenu::kEdge, std::min(pos.x(), leftMax));
    const int topMax = H - IosContextMenu::kEntryAllowance * n - IosContextMenu::kBottomReserve;
    const int top = std::max(IosContextMenu::kTopMin, std::min(pos.y(), topMax));
    // In an overlay of 1000 x 800 with 5 entries, a click at (900, 700) gives left 720 (1000 -
    // 280), top 440 (800 - 260 - 100) and a height of 344 (800 - 440 - 16). One entry's allowance
    // is the floor: at an overlay height of 100 the top is 60 and 24 pixels remain, but 52 are
    // returned.
    const int maxHeight = std::max(IosContextMenu::kEntryAllowance, H - top - kBottomMargin);
    return {QPoint(left, top), maxHeight};
}

// The box: a frosted rounded surface holding the title and the entries.
class IosContextMenuBox : public QWidget {
public:
    explicit IosContextMenuBox(IosContextMenu *menu) : QWidget(menu), menu_(menu)
    {
        setObjectName(QStringLiteral("iosContextMenuBox"));
    }
    // Set by build() and owned by the box as a child widget; paintEvent() reads its geometry to
    // find where the line under the title goes.
    QWidget *title = nullptr;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
        // The clip cuts the rectangular backdrop to the rounded corners; fillPath() alone would
        // round only the tint above it.
        p.setClipPath(shape);
        if (!menu_->backdrop_.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(rect()), menu_->backdrop_);
        }
        const ColorScheme &c = menu_->theme_.colors();
        p.fillPath(shape, withAlpha(c.dark ? c.sheetBackground : QColor(Qt::white), kSurfaceOpacity));
        if (title) {
            p.setPen(hairline(c));
            // QRect::bottom() is the last row inside, so + 1 gives the title's lower edge, and
            // 0.25 is half the pen's width. With a title 40 high, y is 39.75 and the line covers
            // 39.5 to 40.
            const double y = title->geometry().bottom() + 1 - 0.25;
            p.drawLine(QPointF(0, y), QPointF(width(), y));
        }
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); } // inside the box is not "outside"

private:
    IosContextMenu *menu_;
};

IosContextMenu::IosContextMenu(OverlayHost &host, QList<IosContextAction> actions, QPoint overlayPos, QString title)
    : QWidget(&host), host_(host), theme_(host.theme()), actions_(std::move(actions)), pos_(overlayPos),
      title_(std::move(title))
{
    setObjectName(QStringLiteral("iosContextMenu"));
    setFocusPolicy(Qt::StrongFocus);
    // build() creates effect_, which the animation's callback below uses without a check, so it
    // has to run before the animation can start.
    build();
    entrance_ = new QVariantAnimation(this);
    entrance_->setStartValue(0.0);
    entrance_->setEndValue(1.0);
    entrance_->setDuration(kEntranceMs);
    connect(entrance_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        progress_ = v.toDouble();
        effect_->setOpacity(QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress_));
        // OutBack runs past 1 before it settles, so the box grows from 0.92 to slightly over full
        // size and back. The opacity uses OutCubic, which stays between 0 and 1.
        effect_->setScale(kStartScale + (1.0 - kStartScale) * QEasingCurve(QEasingCurve::OutBack).valueForProgress(progress_));
        update();
    });
    connect(&theme_, &Theme::changed, this, [this] { update(); });
}

IosContextMenu::~IosContextMenu()
{
    // Releases a waiter also when the host deletes the menu while it is still open. After
    // dismiss() or choose() this is a second call, which the completion has to accept.
    closed_.complete(Unit{});
}

namespace {
QCoro::Task<> waitClosed(Completion<Unit> c)
{
    // The completion is a by-value parameter, so the coroutine frame holds its own copy and the
    // wait does not depend on the menu, which may be deleted before the waiter resumes.
    co_await c.wait();
}
} // namespace

QCoro::Task<> IosContextMenu::closed() const
{
    return waitClosed(closed_);
}

void IosContextMenu::open()
{
    // A visible menu would end up in its own backdrop.
    hide();
    setGeometry(host_.rect());
    // Called by hand because a hidden widget gets its resize event only when it is shown, and the
    // box's rectangle is needed right now.
    place();
    const QRect boxRect = box_->geometry();
    // What lies under the box now, before the menu itself shows.
    backdrop_ = frostedBackdrop(&host_, boxRect, kBlurSigma);
    shadow_ = roundedShadow(boxRect.size(), kCornerRadius, kShadowBlur, QColor(0, 0, 0, 46));
    host_.addOverlay(this, OverlayLayer::Menu, true);
    // Escape reaches keyPressEvent() only while the menu has the focus.
    setFocus(Qt::OtherFocusReason);
    entrance_->start();
}

void IosContextMenu::build()
{
    box_ = new IosContextMenuBox(this);
    auto *boxLayout = new QVBoxLayout(box_);
    boxLayout->setContentsMargins(0, 0, 0, 0);
    boxLayout->setSpacing(0);

    const ColorScheme &c = theme_.colors();
    auto *title = new ElidedLabel(titleLines(title_), box_);
    title->setObjectName(QStringLiteral("iosContextMenuTitle"));
    title->setContentsMargins(16, 12, 16, 12);
    title->setFont(theme_.font(13));
    setTextColor(title, c.onSurfaceVariant);
    boxLayout->addWidget(title);
    static_cast<IosContextMenuBox *>(box_)->title = title;

    auto *scroll = new QScrollArea(box_);
    scroll->setObjectName(QStringLiteral("iosContextMenuScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list follows the viewport's width, so long labels are cut with an ellipsis instead of
    // running out sideways.
    scroll->setWidgetResizable(true);
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);

    const double dpr = host_.devicePixelRatioF();
    for (int i = 0; i < actions_.size(); ++i) {
        const IosContextAction &a = actions_[i];
        const QColor color = a.destructive ? c.error : c.onSurface;
        auto *row = new QWidget;
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(16, 13, 16, 13);
        rowLayout->setSpacing(12);
        auto *icon = new QLabel(row);
        icon->setObjectName(QStringLiteral("icon"));
        icon->setFixedSize(20, 20);
        icon->setPixmap(tinted(a.icon, 20, color, dpr));
        rowLayout->addWidget(icon);
        auto *label = new ElidedLabel({oneLineTitle(a.label)}, row);
        label->setObjectName(QStringLiteral("label"));
        label->setFont(theme_.font(16));
        setTextColor(label, color);
        rowLayout->addWidget(label, 1);
        // The tile captures the entry's index, not the entry, and choose() checks it against
        // actions_; the list must therefore keep its order while the menu lives.
        auto *tile = new IosPressable(row, [this, i] { choose(i); }, 0, list);
        tile->setObjectName(QStringLiteral("iosContextAction%1").arg(i));
        tile->setProperty("destructive", a.destructive);
        tile->setProperty("color", color);
        tiles_.push_back(tile);
        listLayout->addWidget(tile);
        if (i + 1 < actions_.size())
            listLayout->addWidget(new Divider(theme_, 16, list));
    }
    // setWidget() takes ownership of the list and switches its background filling on, so the calls
    // that switch it off have to follow it.
    scroll->setWidget(list);
    // The box paints the frosted surface; nothing inside may cover it.
    list->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    boxLayout->addWidget(scroll);

    effect_ = new ScaleFadeEffect(QPointF(0, 0), box_);
    // The box takes ownership of the effect; effect_ is only a borrowed pointer, valid as long as
    // the box keeps this effect.
    box_->setGraphicsEffect(effect_);
}

void IosContextMenu::place()
{
    placement_ = placeIosContextMenu(pos_, size(), int(actions_.size()));
    auto *layout = box_->layout();
    auto *title = static_cast<IosContextMenuBox *>(box_)->title;
    // Found by the object name given in build(); the two strings have to stay equal, as the result
    // is used without a null check.
    auto *scroll = box_->findChild<QScrollArea *>(QStringLiteral("iosContextMenuScroll"));
    // The width is fixed before any height is measured, so the layout settles at the final width.
    box_->setFixedWidth(kWidth);
    layout->activate();
    // Held at the height measured here, so the entries get the rest of the box
    // whatever the title's text turns into at its width.
    const int titleH = title->sizeHint().height();
    title->setFixedHeight(titleH);
    const int listH = scroll->widget()->sizeHint().height();
    // With a title of 40, a list of 469 and a limit of 344, the room is 304: the list shows 304
    // and scrolls, and the box is 344 high. A title taller than the limit leaves a room of 0, not
    // a negative one.
    const int room = std::max(0, placement_.maxHeight - titleH);
    const int shownListH = std::min(listH, room);
    scroll->setFixedHeight(shownListH);
    scroll->setVerticalScrollBarPolicy(listH > room ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    box_->setFixedHeight(titleH + shownListH);
    box_->move(placement_.topLeft);
}

void IosContextMenu::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Starts again from the requested pos_, not from the clamped place, so a window that grows
    // lets the menu move back towards the pointer.
    place();
}

void IosContextMenu::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double fade = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(progress_);
    // At full fade the alpha is 255 * 0.25 = 63.75, rounded to 64. The curve is the one used for
    // the box's opacity, so barrier, shadow and box appear together.
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * kBarrierOpacity * fade))));
    if (!shadow_.isNull()) {
        p.setOpacity(fade);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // The margin is 2 * 30 = 60 on each side. A box of 264 x 300 at (100, 200) gets its shadow
        // drawn at (40, 152), 384 x 420 in size, with the 12 pixels of offset included.
        const int m = int(std::ceil(2 * kShadowBlur));
        const QRect g = box_->geometry();
        p.drawImage(QRectF(g.x() - m, g.y() - m + kShadowOffsetY, g.width() + 2 * m, g.height() + 2 * m), shadow_);
    }
}

void IosContextMenu::mousePressEvent(QMouseEvent *event)
{
    // Outside the box: close without running anything.
    event->accept();
    dismiss();
}

void IosContextMenu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

void IosContextMenu::close()
{
    entrance_->stop();
    hide();
    // Deletion is deferred because close() can run inside a tile's own tap handler, and that tile
    // is a descendant of this menu. Completing closed_ is left to the callers, as choose() does it
    // later than dismiss().
    deleteLater();
}

void IosContextMenu::dismiss()
{
    if (closed_.isDone())
        return;
    close();
    closed_.complete(Unit{});
}

void IosContextMenu::choose(int index)
{
    if (closed_.isDone() || index < 0 || index >= actions_.size())
        return;
    // The menu goes first, so the action opens whatever it opens over the screen.
    auto action = actions_[index].onTap;
    close();
    if (action) {
        // An exception stops here, so it cannot travel into the event loop and the completion
        // below still happens.
        try {
            action();
        } catch (const std::exception &e) {
            qWarning() << "[ui] menu action failed:" << e.what();
        } catch (...) {
            qWarning() << "[ui] menu action failed";
        }
    }
    // Completed after the action, so code that awaits the menu finds the action's immediate
    // effects in place.
    closed_.complete(Unit{});
}

QCoro::Task<> showIosContextMenu(QWidget *context, QList<IosContextAction> actions, QPoint globalPosition,
                                 QString title)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[ui] context menu without a window";
        co_return;
    }
    // The menu positions itself in the host's coordinates, so the host's own global origin is
    // taken off.
    const QPoint local = globalPosition - host->mapToGlobal(QPoint(0, 0));
    auto *menu = new IosContextMenu(*host, std::move(actions), local, std::move(title));
    menu->open();
    auto closed = menu->closed();
    // By the time this resumes the menu is scheduled for deletion or already gone, so menu must
    // not be used after it.
    co_await std::move(closed);
}

QString oneLineTitle(QString text)
{
    // The pair goes first so that it yields one blank: "a\r\nb" becomes "a b", where the loop
    // alone would leave two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    return text;
}

} // namespace zuno
