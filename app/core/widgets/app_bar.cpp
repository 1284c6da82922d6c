/*
 * Builds the bar as a row of three parts: a leading box with the back arrow, the title with all
 * the stretch, and a trailing box with the actions. The title is centred on the bar only while the
 * two boxes are equally wide, so the paths that change the arrow, the actions, the theme or the
 * bar's size end in balance(). Icon and title colours are set in callbacks bound to the theme, not
 * once at construction.
 */
#include "core/widgets/app_bar.h"

#include "core/widgets/icon_font.h"
#include "core/widgets/navigator.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace zuno {

QToolButton *makeIconButton(Theme &theme, Icon icon, int side, int glyph, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(side, side);
    b->setIconSize(QSize(glyph, glyph));
    b->setFocusPolicy(Qt::TabFocus);
    theme.bind(b, [b, &theme, icon, glyph] { b->setIcon(makeIcon(icon, theme.colors().onSurface, glyph)); });
    return b;
}

QToolButton *makeBackButton(Theme &theme, QWidget *page, QWidget *parent)
{
    QToolButton *back = makeIconButton(theme, Icon::ArrowBack, 40, 24, parent);
    back->setObjectName(QStringLiteral("backButton"));
    back->setToolTip(QStringLiteral("返回"));
    // With the page as context object the connection ends when the page is destroyed, so the
    // lambda cannot run with a dangling pointer.
    QObject::connect(back, &QToolButton::clicked, page, [page] {
        if (auto *nav = Navigator::of(page))
            nav->popPage(page);
    });
    return back;
}

AppBar::AppBar(Theme &theme, QWidget *page, const QString &title, const QString &titleName, QWidget *parent)
    : QWidget(parent), theme_(theme)
{
    setObjectName(QStringLiteral("appBar"));
    setFixedHeight(kHeight);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);

    leading_ = new QWidget(this);
    auto *lead = new QHBoxLayout(leading_);
    lead->setContentsMargins(0, 0, 0, 0);
    back_ = makeBackButton(theme, page, leading_);
    lead->addWidget(back_);
    lead->addStretch(1);
    row->addWidget(leading_);

    title_ = plainLabel(title, this);
    title_->setObjectName(titleName);
    title_->setAlignment(Qt::AlignCenter);
    row->addWidget(title_, 1);

    trailing_ = new QWidget(this);
    actions_ = new QHBoxLayout(trailing_);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(4);
    // The stretch pushes actions to the right edge. It stays item 0 and has no widget, hence the
    // null test in balance().
    actions_->addStretch(1);
    row->addWidget(trailing_);

    theme.bind(this, [this] {
        title_->setFont(theme_.font(kTitlePx, QFont::Bold));
        setTextColor(title_, theme_.colors().onSurface);
        balance();
    });
}

void AppBar::setTitle(const QString &title)
{
    title_->setText(title);
}

void AppBar::addAction(QWidget *action)
{
    action->setParent(trailing_);
    actions_->addWidget(action);
    balance();
}

void AppBar::setBackVisible(bool visible)
{
    back_->setVisible(visible);
    balance();
}

void AppBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    balance();
}

void AppBar::balance()
{
    // The title stays centred on the bar: both ends are as wide as the wider one.
    const int lead = back_->isVisibleTo(this) ? back_->width() : 0;
    // Spacing counts only between visible actions: two of 40 px give 40 + 44 = 84, so beside a 40
    // px arrow both ends become 84.
    int trail = 0;
    for (int i = 0; i < actions_->count(); ++i)
        if (QWidget *w = actions_->itemAt(i)->widget(); w && w->isVisibleTo(this))
            trail += w->sizeHint().width() + (trail ? actions_->spacing() : 0);
    const int side = std::max(lead, trail);
    leading_->setFixedWidth(side);
    trailing_->setFixedWidth(side);
}

} // namespace zuno

#include "moc_app_bar.cpp"
