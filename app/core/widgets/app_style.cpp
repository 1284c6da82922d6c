/*
 * Paints the app's widgets flat and rounded on top of Qt's Fusion style, with colours from a
 * stored ColorScheme rather than from each widget's palette. apply() installs one instance on the
 * application and later only swaps its colours. Qt first asks the size and rectangle methods for
 * geometry, then calls the draw methods, which fill those rectangles; paddings and widths
 * therefore have to agree between the two groups. Elements, metrics and hints without a case here
 * go on to QProxyStyle, and so to Fusion.
 */
#include "core/widgets/app_style.h"

#include "core/widgets/emoji_text.h"
#include "core/widgets/icon_font.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolButton>

#include <cmath>

namespace zuno {

namespace {

// Sizes in pixels. The button and tab heights are minimums that taller content may exceed; the
// indicator size is exact.
constexpr int kScrollSliderMin = 24;
constexpr int kIndicator = 18;
constexpr int kButtonHeight = 40;
constexpr int kButtonPaddingX = 24;
constexpr int kTabHeight = 48;

// The application owns the style and deletes it when another one is set. The QPointer then turns
// null, so apply() and current() never see a dangling pointer.
QPointer<AppStyle> installed;

// A state layer over a fill: the tone the design language gives hovered and
// pressed controls.
QColor stateLayer(const QColor &on, const QStyleOption *option)
{
    // The order matters: a disabled control gets no tint whatever its other flags say, and a
    // pressed one, which is usually hovered too, gets the stronger 0.12 rather than 0.08.
    if (!(option->state & QStyle::State_Enabled))
        return Qt::transparent;
    if (option->state & QStyle::State_Sunken)
        return withAlpha(on, 0.12);
    if (option->state & QStyle::State_MouseOver)
        return withAlpha(on, 0.08);
    return Qt::transparent;
}

// A transparent colour or an empty rectangle paints nothing, so callers can pass the result of
// stateLayer() or a zero-width progress bar without testing it. The painter's pen, brush and hints
// are restored afterwards.
void fillRounded(QPainter *p, const QRectF &r, qreal radius, const QColor &c)
{
    if (c.alpha() == 0 || r.isEmpty())
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    p->drawRoundedRect(r, radius, radius);
    p->restore();
}

// A text field's ground: the highest container, rounded, fainter when disabled.
void fillField(QPainter *p, const QRect &r, bool enabled, const ColorScheme &c)
{
    // The radius is capped at half the height, so a low field ends in half circles.
    fillRounded(p, QRectF(r), std::min<qreal>(AppStyle::kFieldRadius, r.height() / 2.0),
                enabled ? c.surfaceContainerHighest : withAlpha(c.surfaceContainerHighest, 0.6));
}

// Looks at the direct parent only. It keeps padding, ground and frame from being applied twice,
// once by the owner and once by its inner line edit. A null widget counts as standing alone.
bool insideCompound(const QWidget *w)
{
    // The line edit of a spin box or combo box is drawn by its owner.
    return w && w->parentWidget() &&
           (qobject_cast<const QAbstractSpinBox *>(w->parentWidget()) ||
            qobject_cast<const QComboBox *>(w->parentWidget()));
}

} // namespace

// The proxy takes ownership of the Fusion style passed to it.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
{
    setObjectName(QStringLiteral("AppStyle"));
}

// Does nothing without a QApplication. The first call, or one made after another style has taken
// over, installs a new instance; later calls replace only the stored colours and do not themselves
// ask widgets to repaint.
void AppStyle::apply(const ColorScheme &colors)
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    if (!installed || QApplication::style() != installed.data()) {
        auto *style = new AppStyle;
        // The colours must be in place before setStyle(), because that call may polish existing
        // widgets and polish() reads them.
        style->colors_ = colors;
        QApplication::setStyle(style); // the application owns it
        installed = style;
        return;
    }
    installed->colors_ = colors;
}

AppStyle *AppStyle::current()
{
    return installed.data();
}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const
{
    switch (metric) {
    case PM_ScrollBarExtent:
        return kScrollBarExtent;
    case PM_ScrollBarSliderMin:
        return kScrollSliderMin;
    case PM_TextCursorWidth:
        return 2;
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        return kIndicator;
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
        return 10;
    // Pressed buttons and selected tabs keep their label in place; the tint from stateLayer() or
    // the colour shows the state instead.
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical:
    case PM_TabBarTabShiftHorizontal:
    case PM_TabBarTabShiftVertical:
        return 0;
    // No extra room around a default button, since its fill colour marks it and no frame is drawn.
    case PM_ButtonDefaultIndicator:
        return 0;
    case PM_TabBarTabHSpace:
        return 32;
    case PM_TabBarBaseOverlap:
        return 1;
    case PM_ToolTipLabelFrameWidth:
        return 6;
    // A line edit standing alone has no border line, so it reserves no room for one. Inside a spin
    // box or combo box, and for other widgets, the base value applies.
    case PM_DefaultFrameWidth:
        if (qobject_cast<const QLineEdit *>(widget) && !insideCompound(widget))
            return 0;
        break;
    case PM_ComboBoxFrameWidth:
        return 4;
    case PM_SmallIconSize:
        // A text field's leading and trailing icons, at the field's scale.
        if (qobject_cast<const QLineEdit *>(widget) && !insideCompound(widget))
            return 20;
        break;
    default:
        break;
    }
    return QProxyStyle::pixelMetric(metric, option, widget);
}

int AppStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                        QStyleHintReturn *returnData) const
{
    switch (hint) {
    case SH_DialogButtonBox_ButtonsHaveIcons:
        return 0;
    case SH_DialogButtonLayout:
        // Cancel on the left, the confirming button on the right, as in the app's own dialogs.
        return QDialogButtonBox::GnomeLayout;
    // A click beside the thumb moves by a page towards the click instead of jumping there;
    // hitTestComplexControl() tells the two sides apart.
    case SH_ScrollBar_LeftClickAbsolutePosition:
        return 0;
    case SH_ToolTip_FallAsleepDelay:
        return 700;
    default:
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
}

QRect AppStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                               const QWidget *widget) const
{
    if (control == CC_SpinBox) {
        const QRect r = option->rect;
        // For a box 100 wide and 48 high at the origin, the steppers start at x = 99 - 28 - 6 = 65
        // and are 22 high each, from y = 2 and y = 24. The edit field ends at x = 61, clear of
        // them. The 38 pixels kept free on the right are the same 38 that sizeFromContents() adds.
        const int column = 28;
        const int half = r.height() / 2;
        switch (sub) {
        case SC_SpinBoxUp:
            return {r.right() - column - 6, r.top() + 2, column, half - 2};
        case SC_SpinBoxDown:
            return {r.right() - column - 6, r.top() + half, column, r.height() - half - 2};
        case SC_SpinBoxEditField:
            return r.adjusted(kFieldPaddingX, 0, -(column + 10), 0);
        case SC_SpinBoxFrame:
            return r;
        default:
            break;
        }
    }
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    if (control != CC_ScrollBar || !bar)
        return QProxyStyle::subControlRect(control, option, sub, widget);
    // No arrow buttons: the groove is the whole bar.
    const bool vertical = bar->orientation == Qt::Vertical;
    const QRect groove = bar->rect;
    const int length = vertical ? groove.height() : groove.width();
    // Widened to 64 bits, because the difference of two ints, and the product of length and page
    // step below, can overflow an int.
    const qint64 range = qint64(bar->maximum) - bar->minimum;
    // The thumb takes the share of the groove that one page has of the whole content. With a
    // groove of 400, a range of 0 to 1200 and a page step of 400 it is 400 * 400 / 1600 = 100
    // long. It never gets shorter than 24, or than the groove itself if that is less. An empty
    // range leaves it filling the groove.
    int handle = length;
    if (range > 0)
        handle = std::clamp(int(qint64(length) * bar->pageStep / (range + bar->pageStep)),
                            std::min(kScrollSliderMin, length), length);
    // The thumb travels only over the length it does not cover. In the example above, position 600
    // of 1200 gives start 150 out of 300.
    const int start =
        sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition, length - handle, bar->upsideDown);
    // Lays a stretch along the bar's direction across its full thickness, so the cases below serve
    // both orientations. Page-back area, thumb and page-forward area join without gap or overlap:
    // 150 + 100 + 150 = 400 in the example.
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
    // The arrow buttons and other parts get an empty rectangle, which takes up no room and cannot
    // be hit.
    default:
        return {};
    }
}

QStyle::SubControl AppStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                   const QPoint &pos, const QWidget *widget) const
{
    if (control != CC_ScrollBar)
        return QProxyStyle::hitTestComplexControl(control, option, pos, widget);
    // Uses the same rectangles as the drawing, so clicks follow what is shown. The thumb reacts
    // over its full rectangle, although it is painted two pixels smaller on each side.
    for (SubControl sub : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
        if (subControlRect(control, option, sub, widget).contains(pos))
            return sub;
    return SC_None;
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                                  const QWidget *widget) const
{
    if (control == CC_SpinBox) {
        // A filled field like the text fields, its steppers as chevrons.
        const auto *spin = qstyleoption_cast<const QStyleOptionSpinBox *>(option);
        if (!spin)
            return QProxyStyle::drawComplexControl(control, option, p, widget);
        const bool enabled = option->state & State_Enabled;
        fillField(p, option->rect, enabled, colors_);
        // Without steppers only the ground is painted here; the number itself belongs to the inner
        // line edit.
        if (spin->buttonSymbols == QAbstractSpinBox::NoButtons)
            return;
        for (const auto &[sub, icon, step] :
             {std::tuple{SC_SpinBoxUp, Icon::ChevronUp, QAbstractSpinBox::StepUpEnabled},
              std::tuple{SC_SpinBoxDown, Icon::ChevronDown, QAbstractSpinBox::StepDownEnabled}}) {
            const QRect r = subControlRect(control, option, sub, widget);
            // A stepper is live only while the box can still move that way. At the maximum the
            // upper chevron turns faint and no longer lights up under the pointer.
            const bool can = enabled && (spin->stepEnabled & step);
            // activeSubControls limits the highlight to the stepper in use; the state flags alone
            // apply to the whole box.
            if (can && (spin->activeSubControls & sub) && (option->state & (State_MouseOver | State_Sunken)))
                fillRounded(p, QRectF(r).adjusted(1, 1, -1, -1), 6,
                            withAlpha(colors_.onSurface, (option->state & State_Sunken) ? 0.12 : 0.08));
            // The icon may be up to six pixels taller than its stepper. The + 1 makes up for
            // QRect::center() rounding down on even sizes: a stepper from 65 to 92 has centre 78,
            // and 78 - 14 + 1 puts a 28 pixel icon back at 65.
            const int side = std::min(r.width(), r.height() + 6);
            paintIcon(*p, icon, QRectF(r.center().x() - side / 2.0 + 1, r.center().y() - side / 2.0 + 1, side, side),
                      can ? colors_.onSurfaceVariant : withAlpha(colors_.onSurface, 0.38));
        }
        return;
    }
    if (control == CC_ComboBox) {
        // A filled field with a chevron, as the text fields.
        const bool enabled = option->state & State_Enabled;
        fillField(p, option->rect, enabled, colors_);
        // The hover or press tint goes over the ground in the same shape, so its radius has to
        // follow the one in fillField().
        fillRounded(p, QRectF(option->rect), std::min<qreal>(kFieldRadius, option->rect.height() / 2.0),
                    stateLayer(colors_.onSurface, option));
        // subControlRect() has no case for combo boxes, so this rectangle comes from the base
        // style; the chevron is fitted into it, at most 20 pixels wide.
        const QRect arrow = subControlRect(control, option, SC_ComboBoxArrow, widget);
        const int side = std::min(20, arrow.height());
        paintIcon(*p, Icon::ChevronDown, QRectF(arrow.center().x() - side / 2.0 + 1, arrow.center().y() - side / 2.0 + 1, side, side),
                  enabled ? colors_.onSurfaceVariant : withAlpha(colors_.onSurface, 0.38));
        return;
    }
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, p, widget);
        return;
    }
    // The track stays invisible; only a rounded thumb shows.
    const QRect handle = subControlRect(control, option, SC_ScrollBarSlider, widget).adjusted(2, 2, -2, -2);
    if (handle.isEmpty() || !(option->state & State_Enabled))
        return;
    const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
    // With nothing to scroll the thumb would fill the whole groove, so it is left out.
    if (bar && bar->maximum <= bar->minimum)
        return;
    // Both tests are needed: pressing the groove also sets State_Sunken, but must not darken the
    // thumb.
    const bool pressed = (option->activeSubControls & SC_ScrollBarSlider) && (option->state & State_Sunken);
    QColor thumb = colors_.scrollbarThumb;
    if (pressed)
        thumb = colors_.onSurfaceVariant;
    // Half the shorter side gives round ends in either orientation.
    const qreal r = std::min(handle.width(), handle.height()) / 2.0;
    fillRounded(p, QRectF(handle), r, thumb);
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p,
                             const QWidget *widget) const
{
    const ColorScheme &c = colors_;
    switch (element) {
    case PE_PanelLineEdit: {
        // The owning spin box or combo box has already painted the ground.
        if (insideCompound(widget))
            return;
        // A filled field with rounded corners and no border line.
        fillField(p, option->rect, option->state & State_Enabled, c);
        return;
    }
    case PE_FrameLineEdit:
        return;
    // Focus and default-button frames are dropped for all widgets that draw them through the
    // style.
    case PE_FrameFocusRect:
    case PE_FrameDefaultButton:
    case PE_FrameButtonBevel:
        return;
    case PE_PanelButtonCommand: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // A default button is filled with the primary colour unless it is flat: flat wins and
        // leaves the ground transparent. CE_PushButtonLabel makes the same choice for the text, so
        // change both together or the label may lose its contrast.
        const bool primary = button && (button->features & QStyleOptionButton::DefaultButton);
        const bool flat = button && (button->features & QStyleOptionButton::Flat);
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        // Half the height up to 20: a 40 pixel button has 39 / 2 = 19.5 and ends in half circles,
        // while a 60 pixel one keeps corners of 20.
        const qreal radius = std::min<qreal>(r.height() / 2.0, 20);
        QColor fill = flat ? QColor(Qt::transparent) : primary ? c.primary : c.surfaceContainerHigh;
        if (!(option->state & State_Enabled))
            fill = flat ? QColor(Qt::transparent) : withAlpha(c.onSurface, 0.12);
        fillRounded(p, r, radius, fill);
        // A second coat over the fill, tinted with the colour that contrasts with the ground below
        // it.
        fillRounded(p, r, radius, stateLayer(primary && !flat ? c.onPrimary : c.onSurface, option));
        return;
    }
    case PE_PanelButtonTool:
    case PE_PanelButtonBevel: {
        // Icon buttons: a round highlight while hovered or pressed, a tonal one while on.
        const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = std::min(r.width(), r.height()) / 2.0;
        const bool raised = !(option->state & State_AutoRaise);
        // The checked tint replaces the raised ground instead of lying over it. Auto-raise
        // buttons, such as those from makeIconButton(), have no ground until they are checked,
        // hovered or pressed.
        if (option->state & State_On)
            fillRounded(p, r, radius, withAlpha(c.primary, 0.18));
        else if (raised && element == PE_PanelButtonTool)
            fillRounded(p, r, radius, c.surfaceContainerHigh);
        fillRounded(p, r, radius, stateLayer(c.onSurface, option));
        return;
    }
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck: {
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const bool enabled = option->state & State_Enabled;
        // The partly checked state is filled like the checked one; the mark inside, a dash or a
        // tick, tells them apart.
        const bool on = option->state & (State_On | State_NoChange);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        if (on) {
            p->setPen(Qt::NoPen);
            p->setBrush(enabled ? c.primary : withAlpha(c.onSurface, 0.38));
            p->drawRoundedRect(box, 3, 3);
            // The mark grows with the box: the 18 pixel indicator leaves a box of 16, so the line
            // is 16 / 8 = 2 wide, and never below 1.6. Its points are fractions of the box width
            // for the same reason.
            QPen mark(c.onPrimary, std::max(1.6, box.width() / 8));
            mark.setCapStyle(Qt::RoundCap);
            mark.setJoinStyle(Qt::RoundJoin);
            p->setPen(mark);
            p->setBrush(Qt::NoBrush);
            const qreal w = box.width(), x = box.left(), y = box.top();
            if (option->state & State_NoChange) {
                p->drawLine(QPointF(x + w * 0.25, y + w * 0.5), QPointF(x + w * 0.75, y + w * 0.5));
            } else {
                QPainterPath tick;
                tick.moveTo(x + w * 0.22, y + w * 0.52);
                tick.lineTo(x + w * 0.42, y + w * 0.72);
                tick.lineTo(x + w * 0.78, y + w * 0.30);
                p->drawPath(tick);
            }
        } else {
            p->setPen(QPen(enabled ? c.onSurfaceVariant : withAlpha(c.onSurface, 0.38), 2));
            p->setBrush(Qt::NoBrush);
            // A two pixel pen reaches one pixel to each side of its path. The extra inset of 1
            // puts the outer edge on the box, and radius 2 plus 1 matches the 3 of the filled
            // state, so the shape does not jump when toggled.
            p->drawRoundedRect(box.adjusted(1, 1, -1, -1), 2, 2);
        }
        p->restore();
        return;
    }
    case PE_IndicatorRadioButton: {
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        const bool enabled = option->state & State_Enabled;
        const bool on = option->state & State_On;
        const QColor ring = !enabled ? withAlpha(c.onSurface, 0.38) : on ? c.primary : c.onSurfaceVariant;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(QPen(ring, 2));
        p->setBrush(Qt::NoBrush);
        p->drawEllipse(box.adjusted(1, 1, -1, -1));
        if (on) {
            p->setPen(Qt::NoPen);
            p->setBrush(ring);
            // Three tenths off each side leave a dot four tenths as wide as the ring's box: 6.4 of
            // 16 pixels.
            const qreal inset = box.width() * 0.3;
            p->drawEllipse(box.adjusted(inset, inset, -inset, -inset));
        }
        p->restore();
        return;
    }
    case PE_PanelTipLabel:
        // Opaque and square: a tooltip is a window of its own, and rounded
        // corners would show black without a compositor.
        p->fillRect(option->rect, c.inverseSurface);
        return;
    case PE_FrameTabBarBase: {
        const QRect r = option->rect;
        // One pixel along the lower edge; QRect::bottom() is the last row inside the rectangle.
        p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c.outlineVariant);
        return;
    }
    // Tab pages get no frame of their own.
    case PE_FrameTabWidget:
        return;
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, p, widget);
}

void AppStyle::drawItemText(QPainter *p, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                            const QString &text, QPalette::ColorRole textRole) const
{
    // Labels and buttons showing a name or a status from outside: its emoji in
    // colour. Anything else (and a disabled text the style etches) is Qt's.
    const bool etched = !enabled && (proxy()->styleHint(SH_DitherDisabledText) ||
                                     proxy()->styleHint(SH_EtchDisabledText));
    if (text.isEmpty() || etched || !hasEmojiRuns(text)) {
        QProxyStyle::drawItemText(p, rect, flags, palette, enabled, text, textRole);
        return;
    }
    // As in Qt's own version, a text role picks the pen colour from the palette, while NoRole
    // keeps the painter's current pen. The old pen is put back because the caller may go on
    // drawing with it.
    const QPen saved = p->pen();
    if (textRole != QPalette::NoRole)
        p->setPen(QPen(palette.brush(textRole), saved.widthF()));
    // A label is as wide as the metrics of the first face say; the colour
    // glyphs may be a little wider, and the widget's own edge clips them.
    drawPlainText(*p, rect, flags | Qt::TextDontClip, text);
    p->setPen(saved);
}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                           const QWidget *widget) const
{
    const ColorScheme &c = colors_;
    switch (element) {
    case CE_PushButtonBevel:
        drawPrimitive(PE_PanelButtonCommand, option, p, widget);
        return;
    case CE_PushButtonLabel: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        if (!button)
            break;
        // The option is const and the base style reads the text colour from its palette, so a copy
        // carries the chosen colour. The base still does the layout of icon and text.
        QStyleOptionButton copy = *button;
        const bool primary = (button->features & QStyleOptionButton::DefaultButton) &&
                             !(button->features & QStyleOptionButton::Flat);
        QColor text = primary ? c.onPrimary : (button->features & QStyleOptionButton::Flat) ? c.primary : c.onSurface;
        if (!(option->state & State_Enabled))
            text = withAlpha(c.onSurface, 0.38);
        // Set in all three groups, because which one the base reads depends on the widget's state;
        // the disabled tone is already in the colour.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            copy.palette.setColor(group, QPalette::ButtonText, text);
        copy.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &copy, p, widget);
        return;
    }
    case CE_TabBarTabShape: {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        if (!tab)
            break;
        fillRounded(p, QRectF(tab->rect), 0, stateLayer(c.onSurface, option));
        if (tab->state & State_Selected) {
            // The indicator: as wide as the label, three pixels, rounded on top.
            const QFontMetrics fm(widget ? widget->font() : QApplication::font());
            const int textWidth = fm.horizontalAdvance(tab->text);
            // Label width plus 8, at least 24 and at most the tab: a 30 pixel label gives 38, a 10
            // pixel one gives 24.
            const int width = std::clamp(textWidth + 8, 24, tab->rect.width());
            const QRectF bar(tab->rect.center().x() - width / 2.0 + 1, tab->rect.bottom() - 2, width, 3);
            p->save();
            p->setRenderHint(QPainter::Antialiasing);
            QPainterPath path;
            // The rounded shape is three pixels taller than the bar and the clip cuts that part
            // off, which leaves the lower corners square.
            path.addRoundedRect(bar.adjusted(0, 0, 0, 3), 3, 3);
            p->setClipRect(bar);
            p->fillPath(path, c.primary);
            p->restore();
        }
        return;
    }
    case CE_TabBarTabLabel: {
        const auto *tab = qstyleoption_cast<const QStyleOptionTab *>(option);
        if (!tab)
            break;
        QStyleOptionTab copy = *tab;
        const QColor text = (tab->state & State_Selected) ? c.primary : c.onSurfaceVariant;
        // The disabled group is left alone, so a disabled tab keeps the text colour of its
        // palette.
        for (auto group : {QPalette::Active, QPalette::Inactive})
            copy.palette.setColor(group, QPalette::WindowText, text);
        copy.state &= ~State_HasFocus;
        QProxyStyle::drawControl(element, &copy, p, widget);
        return;
    }
    case CE_ProgressBarGroove: {
        const QRectF r(option->rect);
        fillRounded(p, r, r.height() / 2.0, withAlpha(c.primary, 0.2));
        return;
    }
    case CE_ProgressBarContents: {
        const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
        // An empty range, which Qt uses for a busy bar, leaves just the groove.
        if (!bar || bar->maximum <= bar->minimum)
            return;
        // With a range of 0 to 200, progress 50 is a share of 0.25, so 75 of 300 pixels. The clamp
        // also covers a reset QProgressBar, whose value lies one below the minimum: the share
        // becomes 0 and nothing is painted.
        const double share = std::clamp(double(bar->progress - bar->minimum) / (bar->maximum - bar->minimum), 0.0, 1.0);
        const QRectF whole(option->rect);
        QRectF r = whole;
        if (bar->state & State_Horizontal) {
            // A horizontal bar grows from the left and a vertical one from the bottom;
            // invertedAppearance moves the filled part to the opposite end.
            r.setWidth(whole.width() * share);
            if (bar->invertedAppearance)
                r.moveRight(whole.right());
        } else {
            r.setHeight(whole.height() * share);
            if (!bar->invertedAppearance)
                r.moveBottom(whole.bottom());
        }
        fillRounded(p, r, std::min(r.width(), r.height()) / 2.0, c.primary);
        return;
    }
    // No percentage text is drawn on the bar.
    case CE_ProgressBarLabel:
        return;
    case CE_HeaderSection: {
        p->fillRect(option->rect, c.surfaceContainerLow);
        p->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1), c.outlineVariant);
        return;
    }
    case CE_HeaderEmptyArea:
        p->fillRect(option->rect, c.surfaceContainerLow);
        return;
    case CE_ShapedFrame: {
        // Divider lines: one pixel in the subtle divider colour, not a bevel.
        const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
        // Only the two line shapes are handled; boxes and panels keep the base style's frame.
        if (!frame || (frame->frameShape != QFrame::HLine && frame->frameShape != QFrame::VLine))
            break;
        const QRect r = option->rect;
        if (frame->frameShape == QFrame::HLine)
            p->fillRect(QRect(r.left(), r.top() + r.height() / 2, r.width(), 1), c.outlineVariant);
        else
            p->fillRect(QRect(r.left() + r.width() / 2, r.top(), 1, r.height()), c.outlineVariant);
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawControl(element, option, p, widget);
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                 const QWidget *widget) const
{
    switch (type) {
    case CT_LineEdit:
        if (insideCompound(widget))
            break;
        // The horizontal padding added here is what subElementRect() takes off again, so the text
        // gets the width it asked for.
        return {size.width() + 2 * kFieldPaddingX, size.height() + 2 * kFieldPaddingY};
    case CT_SpinBox:
        // Left padding plus the 38 pixels that subControlRect() keeps for the steppers. Content 20
        // high gives 40 and is raised to 48; content 32 high gives 52.
        return {size.width() + kFieldPaddingX + 38, std::max(size.height() + 2 * 10, 48)};
    case CT_PushButton: {
        const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
        // A 10 pixel label would give 10 + 48 = 58 and is widened to 64; a button without text has
        // no such minimum and stays at its content plus padding.
        int w = size.width() + 2 * kButtonPaddingX;
        if (button && !button->text.isEmpty())
            w = std::max(w, 64);
        return {w, std::max(size.height() + 16, kButtonHeight)};
    }
    case CT_TabBarTab: {
        const QSize base = QProxyStyle::sizeFromContents(type, option, size, widget);
        // The width stays the base style's; only the height is raised.
        return {base.width(), std::max(base.height(), kTabHeight)};
    }
    default:
        break;
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

QRect AppStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const
{
    // Only the sides are inset. The vertical padding is part of the height from
    // sizeFromContents(), and the line edit places its text within that height.
    if (element == SE_LineEditContents && !insideCompound(widget))
        return option->rect.adjusted(kFieldPaddingX, 0, -kFieldPaddingX, 0);
    return QProxyStyle::subElementRect(element, option, widget);
}

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const
{
    switch (icon) {
    // An empty icon for the dialog buttons keeps them text-only even where code asks the style for
    // the icon directly, past the hint in styleHint(). Other standard icons still come from the
    // base.
    case SP_DialogOkButton:
    case SP_DialogCancelButton:
    case SP_DialogHelpButton:
    case SP_DialogOpenButton:
    case SP_DialogSaveButton:
    case SP_DialogCloseButton:
    case SP_DialogApplyButton:
    case SP_DialogResetButton:
    case SP_DialogDiscardButton:
    case SP_DialogYesButton:
    case SP_DialogNoButton:
    case SP_DialogAbortButton:
    case SP_DialogIgnoreButton:
    case SP_DialogNoToAllButton:
    case SP_DialogRetryButton:
    case SP_DialogSaveAllButton:
    case SP_DialogYesToAllButton:
        return {};
    default:
        return QProxyStyle::standardIcon(icon, option, widget);
    }
}

void AppStyle::polish(QWidget *widget)
{
    QProxyStyle::polish(widget);
    // The hover tints need a repaint when the pointer enters or leaves, which WA_Hover asks for.
    if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QTabBar *>(widget) ||
        qobject_cast<QScrollBar *>(widget))
        widget->setAttribute(Qt::WA_Hover, true);
    // The tooltip's text colour comes from its palette, so it is set to go with the ground painted
    // for PE_PanelTipLabel. The palette holds the colours of this moment, whereas the ground reads
    // the stored scheme at each paint.
    if (widget->windowType() == Qt::ToolTip) {
        QPalette tip = widget->palette();
        tip.setColor(QPalette::ToolTipBase, colors_.inverseSurface);
        tip.setColor(QPalette::ToolTipText, colors_.onInverseSurface);
        tip.setColor(QPalette::Window, colors_.inverseSurface);
        tip.setColor(QPalette::WindowText, colors_.onInverseSurface);
        widget->setPalette(tip);
    }
}

} // namespace zuno

#include "moc_app_style.cpp"
