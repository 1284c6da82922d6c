#include "core/widgets/navigator.h"

#include "core/widgets/back_keys.h"
#include "core/widgets/overlay_host.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

namespace zuno {

namespace {

// Sees the keys that reach the navigator: those its pages' widgets left alone.
class BackKeyFilter final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress || !isBackKey(static_cast<QKeyEvent *>(event)))
            return false;
        auto *nav = qobject_cast<Navigator *>(watched);
        if (!nav || !nav->pop())
            return false;
        event->accept();
        return true;
    }
};

} // namespace

Navigator::Navigator(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // A pushed page is left by the back keys, as by its arrow.
    installEventFilter(new BackKeyFilter(this));
}

Navigator::~Navigator()
{
    // Whoever still waits for a page learns that it is gone.
    for (auto &p : pages_)
        p.result.complete(QVariant());
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *n = qobject_cast<Navigator *>(const_cast<QWidget *>(w)))
            return n;
    if (auto *host = OverlayHost::of(widget))
        return &host->navigator();
    return nullptr;
}

QWidget *Navigator::top() const
{
    return pages_.empty() ? nullptr : pages_.back().widget.data();
}

QWidget *Navigator::root() const
{
    return pages_.empty() ? nullptr : pages_.front().widget.data();
}

void Navigator::setRoot(QWidget *page)
{
    while (!pages_.empty())
        removeTop(QVariant());
    if (page) {
        pages_.push_back(Page{page, {}});
        stack_->addWidget(page);
    }
    showTop();
    emit stackChanged();
}

void Navigator::clear()
{
    setRoot(nullptr);
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    if (!page)
        co_return QVariant();
    Completion<QVariant> result;
    pages_.push_back(Page{page, result});
    stack_->addWidget(page);
    showTop();
    emit stackChanged();
    co_return co_await result.wait();
}

bool Navigator::pop(QVariant result)
{
    if (pages_.size() <= 1)
        return false;
    removeTop(std::move(result));
    showTop();
    emit stackChanged();
    return true;
}

bool Navigator::popPage(const QWidget *widget, QVariant result)
{
    // Find the page that holds the widget; the root is never popped this way.
    for (std::size_t i = pages_.size(); i-- > 1;) {
        QWidget *page = pages_[i].widget;
        if (!page || !(page == widget || page->isAncestorOf(widget)))
            continue;
        while (pages_.size() > i + 1)
            removeTop(QVariant());
        removeTop(std::move(result));
        showTop();
        emit stackChanged();
        return true;
    }
    return false;
}

void Navigator::popToRoot()
{
    if (pages_.size() <= 1)
        return;
    while (pages_.size() > 1)
        removeTop(QVariant());
    showTop();
    emit stackChanged();
}

void Navigator::removeTop(QVariant result)
{
    Page page = std::move(pages_.back());
    pages_.pop_back();
    if (page.widget) {
        stack_->removeWidget(page.widget);
        page.widget->hide();
        // Often popped from its own click handler: delete later, not now.
        page.widget->deleteLater();
    }
    page.result.complete(std::move(result));
}

void Navigator::showTop()
{
    // A page deleted behind our back leaves the stack.
    std::erase_if(pages_, [](const Page &p) {
        if (p.widget)
            return false;
        p.result.complete(QVariant());
        return true;
    });
    if (QWidget *t = top()) {
        stack_->setCurrentWidget(t);
        t->show();
        // The keys go to the page shown, not to a widget of a page it covers.
        const QWidget *focus = QApplication::focusWidget();
        const bool astray = focus ? isAncestorOf(focus) && !t->isAncestorOf(focus) : pages_.size() > 1;
        if (astray) {
            QWidget *inside = t->focusWidget();
            (inside && t->isAncestorOf(inside) ? inside : t)->setFocus(Qt::OtherFocusReason);
        }
    }
}

} // namespace zuno
