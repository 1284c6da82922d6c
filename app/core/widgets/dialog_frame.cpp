/*
 * Runs the life of a modal box: open() covers the host with this widget, place() fits and centres
 * the box, and finish() records one answer, hides the widget and schedules its deletion. Buttons,
 * Escape and presses on the barrier all end in finish(). The answer travels through result_, which
 * the destructor also completes, so a waiting coroutine is not left hanging. A subclass must give
 * the box a layout before open(), because place() measures through it.
 */
#include "core/widgets/dialog_frame.h"

#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

DialogFrame::DialogFrame(OverlayHost &host, int minWidth, int maxWidth, double cornerRadius)
    : QWidget(&host), host_(host), minWidth_(minWidth), maxWidth_(maxWidth)
{
    setFocusPolicy(Qt::StrongFocus);
    auto *box = new RoundedBox(host.theme(), cornerRadius, &ColorScheme::surface, this);
    // A press inside the box is not a tap beside it.
    box->setSwallowsPresses(true);
    box_ = box;
    // Content shown or changed after opening (a row added, a longer text)
    // refits the box instead of squeezing its buttons.
    box_->installEventFilter(this);
}

bool DialogFrame::eventFilter(QObject *watched, QEvent *event)
{
    // The layout check matters because place() dereferences it, and the box has none until a
    // subclass installs one.
    if (watched == box_ && event->type() == QEvent::LayoutRequest && box_->layout())
        place();
    return QWidget::eventFilter(watched, event);
}

// Installs the box's layout, so it can be called once per dialog. Font and title colour are taken
// from the theme at that moment; `title` in the result stays null when there is no title text.
DialogFrame::Column DialogFrame::buildColumn(const QString &title, const QString &titleName, int titlePx,
                                             int buttonSpacing)
{
    const Theme &theme = host_.theme();
    Column out;
    auto *layout = new QVBoxLayout(box_);
    layout->setContentsMargins(24, 22, 16, 12);
    layout->setSpacing(14);
    if (!title.isEmpty()) {
        out.title = plainLabel(title, box_);
        out.title->setObjectName(titleName);
        out.title->setWordWrap(true);
        out.title->setFont(theme.font(titlePx, QFont::DemiBold));
        setTextColor(out.title, theme.colors().onSurface);
        layout->addWidget(out.title);
    }
    out.content = new QVBoxLayout;
    // 8 here plus the outer 16 puts the content 24 from the right edge, level with the left
    // margin, while the buttons may reach further out.
    out.content->setContentsMargins(0, 0, 8, 0);
    out.content->setSpacing(10);
    layout->addLayout(out.content);
    out.buttons = new QWidget(box_);
    auto *row = new QHBoxLayout(out.buttons);
    row->setContentsMargins(0, 4, 0, 0);
    row->setSpacing(buttonSpacing);
    row->addStretch(1);
    layout->addWidget(out.buttons);
    return out;
}

DialogFrame::~DialogFrame()
{
    // Covers a dialog destroyed unanswered, for example together with its host: the waiter gets a
    // no.
    result_.complete(false);
}

void DialogFrame::open()
{
    setGeometry(host_.rect());
    place();
    host_.addOverlay(this, OverlayLayer::Dialog, true);
    // Without the focus, Escape would not reach keyPressEvent().
    setFocus(Qt::OtherFocusReason);
}

void DialogFrame::finish(bool answer)
{
    if (result_.isDone())
        return;
    result_.complete(answer);
    hide();
    // Deferred, because finish() runs inside a button's click signal or this widget's own event
    // handlers.
    deleteLater();
}

void DialogFrame::place()
{
    // With limits 200 and 320, a window 300 wide gives a box of 252, one of 1000 gives 320, and
    // one of 220 gives 200 rather than 172. Width is fixed before height, since wrapped text gets
    // taller as it narrows.
    const int w = std::min(maxWidth_, std::max(minWidth_, width() - 48));
    box_->setFixedWidth(w);
    const int h = box_->layout()->hasHeightForWidth() ? box_->layout()->totalHeightForWidth(w)
                                                       : box_->sizeHint().height();
    box_->setFixedHeight(h);
    // A box taller than the window starts at the top edge, so its title stays visible and the
    // overflow goes below.
    box_->move((width() - w) / 2, std::max(0, (height() - h) / 2));
}

void DialogFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void DialogFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 138)); // black at 54 %
}

void DialogFrame::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    finish(false);
}

void DialogFrame::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        finish(false);
        return;
    }
    QWidget::keyPressEvent(event);
}

QPushButton *dialogTextButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    return b;
}

} // namespace zuno
