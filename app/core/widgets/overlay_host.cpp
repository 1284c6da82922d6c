#include "core/widgets/overlay_host.h"

#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"

#include <QPainter>
#include <QResizeEvent>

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

void OverlayHost::addOverlay(QWidget *widget, OverlayLayer layer, bool fill)
{
    if (!widget)
        return;
    prune();
    const bool known = std::any_of(entries_.begin(), entries_.end(), [widget](const Entry &e) { return e.widget == widget; });
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [widget](const Entry &e) { return e.widget == widget; }),
                   entries_.end());
    if (widget->parentWidget() != this)
        widget->setParent(this);
    entries_.push_back({widget, layer, fill});
    if (!known)
        connect(widget, &QObject::destroyed, this, [this] { prune(); });
    if (fill)
        widget->setGeometry(rect());
    restack();
    widget->show();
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
