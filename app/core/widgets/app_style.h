// The one look of every stock control (scroll bars, text fields, buttons, tabs,
// check boxes, tooltips, dialog buttons), drawn from the theme's colours over
// Qt's Fusion style, so no platform-looking control shows among the client's own.
#pragma once

#include "app_export.h"
#include "core/widgets/theme.h"

#include <QProxyStyle>

namespace zuno {

class ZUNO_APP_EXPORT AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    static constexpr int kScrollBarExtent = 8;
    static constexpr int kFieldRadius = 12;
    static constexpr int kFieldPaddingX = 16;
    static constexpr int kFieldPaddingY = 14;

    AppStyle();

    // Installs the style application-wide (once) and gives it `colors`;
    // widgets already shown repaint in the new colours.
    static void apply(const ColorScheme &colors);
    // The installed style, or none.
    static AppStyle *current();

    const ColorScheme &colors() const { return colors_; }

    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl sub,
                         const QWidget *widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &pos,
                                     const QWidget *widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *p,
                            const QWidget *widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *p,
                       const QWidget *widget) const override;
    void drawItemText(QPainter *p, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *p,
                     const QWidget *widget) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override;
    void polish(QWidget *widget) override;
    using QProxyStyle::polish;

private:
    ColorScheme colors_ = ColorScheme::darkScheme();
};

} // namespace zuno
