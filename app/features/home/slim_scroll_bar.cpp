/*
 * Gives a scroll area's vertical bar its own look through a proxy style, while scrolling itself
 * stays with QScrollBar. useSlimScrollBar makes one style per bar and binds a repaint to the
 * theme. The bar then asks the style for its geometry: subControlRect places the handle, and hit
 * testing and drawing both take their rectangles from it, so what is clicked matches what is seen.
 * Controls other than scroll bars fall through to the base style.
 */
#include "features/home/slim_scroll_bar.h"

#include "core/widgets/theme.h"

#include <QAbstractScrollArea>
#include <QPainter>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>

namespace zuno {

namespace {

class SlimScrollStyle : public QProxyStyle {
public:
    static constexpr int kExtent = 8;
    // A floor in pixels, so the handle of very long content can still be grabbed.
    static constexpr int kMinHandle = 24;

    explicit SlimScrollStyle(Theme &theme) : theme_(theme) {}

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return kExtent;
        if (metric == PM_ScrollBarSliderMin)
            return kMinHandle;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, sub, widget);
        const bool vertical = bar->orientation == Qt::Vertical;
        const QRect groove = bar->rect;
        const int length = vertical ? groove.height() : groove.width();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int handle = length;
        // A length of 400, a range of 600 and a page step of 200 give 400 * 200 / 800 = 100. The
        // product is taken in 64 bits because it can exceed an int. On a bar shorter than
        // kMinHandle the lower bound drops to the length, since std::clamp needs low <= high.
        // Without a range the handle fills the bar.
        if (range > 0)
            handle = std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)), std::min(kMinHandle, length),
                                length);
        // The handle travels only over the pixels it leaves free: in the example above, position
        // 300 of 600 starts it at 150 of 300.
        const int start = sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle,
                                                  bar->upsideDown);
        auto span = [&](int from, int size) {
            return vertical ? QRect(groove.left(), groove.top() + from, groove.width(), size)
                            : QRect(groove.left() + from, groove.top(), size, groove.height());
        };
        switch (sub) {
        case SC_ScrollBarSlider:
            return span(start, handle);
        case SC_ScrollBarSubPage:
            return span(0, start);
        case SC_ScrollBarAddPage:
            return span(start + handle, length - start - handle);
        case SC_ScrollBarGroove:
            return groove;
        default:
            return {}; // no arrows
        }
    }

    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos,
                                     const QWidget *widget) const override
    {
        if (control != CC_ScrollBar)
            return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
        // These spans tile the groove without overlapping; the groove is left out because it would
        // match everywhere.
        for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
            if (subControlRect(control, option, sub, widget).contains(pos))
                return sub;
        return SC_None;
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                            const QWidget *widget) const override
    {
        if (control != CC_ScrollBar) {
            QProxyStyle::drawComplexControl(control, option, p, widget);
            return;
        }
        // The 2 pixel inset turns the 8 pixel bar into a 4 pixel handle, while the full width
        // still takes clicks.
        const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget).adjusted(2, 2, -2, -2);
        if (handle.isEmpty())
            return;
        // Both tests are needed, as the slider can be the active part without being held down.
        const bool pressed = (option->activeSubControls & SC_ScrollBarSlider) && (option->state & State_Sunken);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(withAlpha(theme_.colors().onSurfaceVariant, pressed ? 0.6 : 0.35));
        const qreal r = std::min(handle.width(), handle.height()) / 2.0;
        p->drawRoundedRect(QRectF(handle), r, r);
        p->restore();
    }

private:
    Theme &theme_;
};

} // namespace

void useSlimScrollBar(QAbstractScrollArea *area, Theme &theme)
{
    QScrollBar *bar = area->verticalScrollBar();
    // The style lives as long as the bar that uses it.
    auto *style = new SlimScrollStyle(theme);
    // QWidget::setStyle does not take ownership, so the parent is what deletes the style.
    style->setParent(bar);
    bar->setStyle(style);
    theme.bind(bar, [bar] { bar->update(); });
}

} // namespace zuno
