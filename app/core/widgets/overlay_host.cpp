#include "core/widgets/overlay_host.h"

#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"

#include <QApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QTimer>

#include <algorithm>

namespace zuno {

OverlayHost::OverlayHost(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("overlayHost"));
    // The paint below covers every pixel: the window's own background fill
    // under it would be a second full-size fill in every frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    navigator_ = new Navigator(this);
    addOverlay(navigator_, OverlayLayer::Page, true);
    snacks_ = new SnackBarHost(*this);
    theme().bind(this, [this] { update(); });
}

OverlayHost::~OverlayHost()
{
    // Children die after this body; their destroyed() must not reach prune().
    for (const auto &e : entries_)
        if (e.widget)
            disconnect(e.widget, &QObject::destroyed, this, nullptr);
    delete snacks_;
    snacks_ = nullptr;
}

OverlayHost *OverlayHost::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (auto *h = qobject_cast<OverlayHost *>(const_cast<QWidget *>(w)))
            return h;
    if (widget)
        if (QWidget *win = widget->window())
            return win->findChild<OverlayHost *>();
    return nullptr;
}

Theme &OverlayHost::theme() const
{
    return container_.get(themeProvider);
}

bool OverlayHost::isModal(OverlayLayer layer)
{
    return layer == OverlayLayer::Sheet || layer == OverlayLayer::Menu || layer == OverlayLayer::Dialog;
}

void OverlayHost::addOverlay(QWidget *widget, OverlayLayer layer, bool fill)
{
    if (!widget)
        return;
    prune();
    const auto same = [widget](const Entry &e) { return e.widget == widget; };
    const auto old = std::find_if(entries_.begin(), entries_.end(), same);
    const bool known = old != entries_.end();
    Entry entry{widget, widget, layer, fill, known ? old->focusBefore : nullptr, false};
    if (!known && isModal(layer)) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() == window() && focus != widget && !widget->isAncestorOf(focus))
            entry.focusBefore = focus;
    }
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), same), entries_.end());
    if (widget->parentWidget() != this)
        widget->setParent(this);
    entries_.push_back(entry);
    if (!known) {
        widget->installEventFilter(this);
        connect(widget, &QObject::destroyed, this, [this, widget](QObject *) {
            for (Entry &e : entries_)
                if (e.key == widget && isModal(e.layer) && !e.focusReturned && e.focusBefore) {
                    // Deleted without being hidden first: the focus it held is gone
                    // with it, so it goes back once the deletion is over.
                    QTimer::singleShot(0, this, [this, target = e.focusBefore] {
                        QWidget *focus = QApplication::focusWidget();
                        if (target && (!focus || focus->window() != window()) && target->isVisible() &&
                            target->isEnabled() && !coveredByModal(target))
                            target->setFocus(Qt::OtherFocusReason);
                    });
                }
            entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                          [widget](const Entry &e) { return e.key == widget; }),
                           entries_.end());
            prune();
        });
    }
    if (fill)
        widget->setGeometry(rect());
    restack();
    widget->show();
}

bool OverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    // Hidden itself (not with the window): the overlay has closed, or stepped
    // aside for a while (shown again, it gives the focus back once more).
    const bool hidden = event->type() == QEvent::Hide;
    if ((hidden || event->type() == QEvent::Show) && watched->isWidgetType()) {
        auto *overlay = static_cast<QWidget *>(watched);
        for (Entry &e : entries_) {
            if (e.widget != overlay)
                continue;
            if (!hidden)
                e.focusReturned = false;
            else if (overlay->isHidden())
                returnFocus(e, overlay);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void OverlayHost::returnFocus(Entry &entry, const QWidget *closing)
{
    if (!isModal(entry.layer) || entry.focusReturned)
        return;
    entry.focusReturned = true;
    QWidget *target = entry.focusBefore;
    // An overlay opened from inside this one (a dialog over a sheet that closes
    // first) gives the focus back to where this one got it from.
    for (Entry &e : entries_)
        if (&e != &entry && e.focusBefore && (e.focusBefore == closing || closing->isAncestorOf(e.focusBefore)))
            e.focusBefore = target;
    QWidget *focus = QApplication::focusWidget();
    // Only the focus the overlay holds goes back; one that moved on (to a
    // dialog opened above it) stays where it is.
    const bool holds = !focus || focus == closing || closing->isAncestorOf(focus);
    if (!holds || !target || !target->isVisible() || !target->isEnabled() || coveredByModal(target))
        return;
    target->setFocus(Qt::OtherFocusReason);
}

QList<QWidget *> OverlayHost::overlays(OverlayLayer layer) const
{
    QList<QWidget *> out;
    for (const auto &e : entries_)
        if (e.widget && e.layer == layer)
            out.push_back(e.widget);
    return out;
}

int OverlayHost::layerOf(const QWidget *widget) const
{
    for (const auto &e : entries_)
        if (e.widget == widget)
            return int(e.layer);
    return -1;
}

bool OverlayHost::coveredByModal(const QWidget *widget) const
{
    // Above the overlay that holds the widget (the pages when none does).
    size_t from = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        const QWidget *w = entries_[i].widget;
        if (w && (w == widget || w->isAncestorOf(widget)))
            from = i + 1;
    }
    for (size_t i = from; i < entries_.size(); ++i) {
        const Entry &e = entries_[i];
        if (e.widget && isModal(e.layer) && e.widget->isVisible())
            return true;
    }
    return false;
}

void OverlayHost::restack()
{
    // Stable by layer: within one layer the later overlay lies above.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const Entry &a, const Entry &b) { return int(a.layer) < int(b.layer); });
    for (const auto &e : entries_)
        if (e.widget)
            e.widget->raise();
}

void OverlayHost::prune()
{
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry &e) { return !e.widget; }),
                   entries_.end());
}

void OverlayHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    for (const auto &e : entries_)
        if (e.widget && e.fill)
            e.widget->setGeometry(rect());
    emit resized(event->size());
}

void OverlayHost::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), theme().colors().background);
}

} // namespace zuno
