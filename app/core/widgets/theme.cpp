#include "core/widgets/theme.h"

#include "core/widgets/app_style.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/stock_texts.h"
#include "core/widgets/system_color_scheme.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>
#include <QGuiApplication>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QToolTip>

#include <cmath>

namespace zuno {

// The product's palette: roles generated from the seed 0xFFFFCC00, with the
// brand's own values for the roles the screens rely on.
ColorScheme ColorScheme::light()
{
    ColorScheme c;
    c.dark = false;
    c.primary = QColor::fromRgba(0xFFECA600);
    c.onPrimary = QColor::fromRgba(0xFF1A1C21);
    c.primaryContainer = QColor::fromRgba(0xFFFFE08B);
    c.secondary = QColor::fromRgba(0xFF6A5D3F);
    c.background = QColor::fromRgba(0xFFF7F8FA); // pages sit on the surface colour
    c.surface = QColor::fromRgba(0xFFF7F8FA);
    c.onSurface = QColor::fromRgba(0xFF1C1E22);
    c.onSurfaceVariant = QColor::fromRgba(0xFF68707C);
    c.surfaceContainerLowest = QColor::fromRgba(0xFFEFF0F2);
    c.surfaceContainerLow = QColor::fromRgba(0xFFF3F4F6);
    c.surfaceContainer = QColor::fromRgba(0xFFFFFFFF);
    c.surfaceContainerHigh = QColor::fromRgba(0xFFE8EAEE);
    c.surfaceContainerHighest = QColor::fromRgba(0xFFECEEF1);
    c.outline = QColor::fromRgba(0xFF7E7667);
    c.outlineVariant = QColor::fromRgba(0xFFE3E5E9);
    c.error = QColor::fromRgba(0xFFE0443E);
    c.onError = QColor(Qt::white);
    c.errorContainer = QColor::fromRgba(0xFFFFDAD6);
    c.onErrorContainer = QColor::fromRgba(0xFF410002);
    c.inverseSurface = QColor::fromRgba(0xFF33302A);
    c.onInverseSurface = QColor::fromRgba(0xFFF7F0E7);
    c.fieldFill = QColor::fromRgba(0xFFECEEF1); // text fields: the highest container
    c.sheetBackground = QColor::fromRgba(0xFFFFFFFF);
    c.scrollbarThumb = QColor::fromRgba(0xFFC5C7CC);
    return c;
}

ColorScheme ColorScheme::darkScheme()
{
    ColorScheme c;
    c.dark = true;
    c.primary = QColor::fromRgba(0xFFFFCC00);
    c.onPrimary = QColor::fromRgba(0xFF1A1C21);
    c.primaryContainer = QColor::fromRgba(0xFF574500);
    c.secondary = QColor::fromRgba(0xFFD6C5A0);
    c.background = QColor::fromRgba(0xFF1A1C21);
    c.surface = QColor::fromRgba(0xFF1A1C21);
    c.onSurface = QColor::fromRgba(0xFFE8EAF0);
    c.onSurfaceVariant = QColor::fromRgba(0xFF9BA0AB);
    c.surfaceContainerLowest = QColor::fromRgba(0xFF121316);
    c.surfaceContainerLow = QColor::fromRgba(0xFF1E2127);
    c.surfaceContainer = QColor::fromRgba(0xFF21242B);
    c.surfaceContainerHigh = QColor::fromRgba(0xFF262A32);
    c.surfaceContainerHighest = QColor::fromRgba(0xFF2A2E36);
    c.outline = QColor::fromRgba(0xFF989080);
    c.outlineVariant = QColor::fromRgba(0xFF2E323A);
    c.error = QColor::fromRgba(0xFFF24848);
    c.onError = QColor::fromRgba(0xFF690005);
    c.errorContainer = QColor::fromRgba(0xFF93000A);
    c.onErrorContainer = QColor::fromRgba(0xFFFFDAD6);
    c.inverseSurface = QColor::fromRgba(0xFFE9E2D9);
    c.onInverseSurface = QColor::fromRgba(0xFF33302A);
    c.fieldFill = QColor::fromRgba(0xFF2A2E36);
    c.sheetBackground = QColor::fromRgba(0xFF21242B);
    c.scrollbarThumb = QColor::fromRgba(0xFF4A4E58);
    return c;
}

Theme::Theme(QObject *parent) : QObject(parent) {}

Theme::~Theme() = default;

std::unique_ptr<Theme> makeTheme()
{
    // The platform's palette as it was before any theme replaced it: a later
    // read would see the theme's own.
    static const QPalette platform =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::palette() : QPalette();
    loadIconFont();
    loadStockTexts();
    auto t = std::make_unique<Theme>();
    t->setSystemSource(desktopColorScheme(platform));
    t->applyToApplication();
    return t;
}

void Theme::setSystemSource(std::unique_ptr<SystemColorScheme> source)
{
    const bool before = isDark();
    system_ = std::move(source);
    if (system_)
        connect(system_.get(), &SystemColorScheme::changed, this, [this] {
            if (mode_ == ThemeMode::System)
                notify();
        });
    if (isDark() != before)
        notify();
}

void Theme::setMode(ThemeMode mode)
{
    if (mode == mode_)
        return;
    mode_ = mode;
    notify();
}

void Theme::setTextScale(double scale)
{
    if (scale == textScale_ || (std::isnan(scale) && std::isnan(textScale_)))
        return;
    textScale_ = scale;
    notify();
}

double Theme::effectiveTextScale() const
{
    if (!std::isfinite(textScale_) || textScale_ <= 0)
        return 1.0;
    return std::clamp(textScale_, 0.5, 3.0);
}

bool Theme::systemPrefersDark() const
{
    return system_ && system_->prefersDark().value_or(false);
}

bool Theme::isDark() const
{
    switch (mode_) {
    case ThemeMode::Light:
        return false;
    case ThemeMode::Dark:
        return true;
    case ThemeMode::System:
        return systemPrefersDark();
    }
    return false;
}

QStringList Theme::fontFamilies()
{
    // The system's own Chinese face where it exists, else Noto (Latin included);
    // then the colour emoji fonts. No other face may come before them: DejaVu,
    // for one, has black-and-white emoji that would win. The Chinese face has
    // some too ("☀"): text from outside gives its emoji runs the colour faces
    // first (emoji_text.h).
    return QStringList{QStringLiteral("PingFang SC"), QStringLiteral("Noto Sans CJK SC")} + emojiFontFamilies();
}

QStringList Theme::emojiFontFamilies()
{
    return {QStringLiteral("Apple Color Emoji"), QStringLiteral("Noto Color Emoji")};
}

QFont Theme::font(double logicalPx, int weight) const
{
    QFont f;
    f.setFamilies(fontFamilies());
    f.setPixelSize(std::max(1, int(std::lround(logicalPx * effectiveTextScale()))));
    f.setWeight(QFont::Weight(weight));
    return f;
}

namespace {

// Tooltips are drawn opaque: a translucent one on an X server without a
// compositor has nothing to blend with and shows as a black box. They show
// centred under what they name and inside its window, as the design language
// places them, rather than at the pointer: under the control, or under the
// painted row or button a list names with `showToolTipUnder`. Whatever the
// room, they stay on the screen.
class ToolTipPlacement final : public QObject {
public:
    using QObject::QObject;

    void showUnder(QWidget *w, const QRect &box, const QString &text)
    {
        anchor_ = w;
        box_ = box;
        text_ = text;
        QToolTip::showText(w->mapToGlobal(QPoint(box.center().x(), box.bottom())), text, w, box);
        if (QWidget *tip = shownTip())
            place(tip);
    }

    static constexpr const char *kOwnTiming = "zunoTimesOwnToolTip";

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto type = event->type();
        if (!watched->isWidgetType())
            return false;
        auto *w = static_cast<QWidget *>(watched);
        if (type == QEvent::Hide && w == shownTipLabel_) {
            // Forgotten once it hides: a later tooltip with the same text, shown
            // at the pointer, is not this one.
            anchor_ = nullptr;
            text_.clear();
            shownTipLabel_ = nullptr;
            return false;
        }
        if ((type == QEvent::Polish || type == QEvent::Show) && w->windowType() == Qt::ToolTip) {
            w->setAttribute(Qt::WA_TranslucentBackground, false);
            w->setAutoFillBackground(true);
            if (type == QEvent::Show) {
                w->setWindowOpacity(1.0);
                if (w->isVisible())
                    place(w);
            }
            return false;
        }
        if (type == QEvent::ToolTip && !w->toolTip().isEmpty() && w->isVisible() &&
            !w->property(kOwnTiming).toBool()) {
            showUnder(w, w->rect(), w->toolTip());
            return true;
        }
        return false;
    }

private:
    static QWidget *shownTip()
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->windowType() == Qt::ToolTip && top->isVisible() &&
                top->inherits("QTipLabel"))
                return top;
        return nullptr;
    }

    void place(QWidget *tip)
    {
        // Only the tooltip placed last: one a widget shows on its own (at the
        // pointer) must not move under whatever control showed one before.
        const auto *label = qobject_cast<const QLabel *>(tip);
        if (!anchor_ || !label || label->text() != text_)
            return;
        shownTipLabel_ = tip;
        const QRect control(anchor_->mapToGlobal(box_.topLeft()), box_.size());
        // With its frame, where a platform draws one: move() places that.
        const QSize size = tip->frameGeometry().size();
        const int below = control.bottom() + 6;
        const int above = control.top() - size.height() - 6;
        QPoint at(control.center().x() - size.width() / 2, below);
        // Inside the window that holds the control where it fits, and always
        // on the screen: a window may reach past the screen's edge, and a long
        // tooltip may have room neither under nor above the control.
        const QWidget *window = anchor_->window();
        const QScreen *screen = anchor_->screen();
        const QRect desk = screen ? screen->availableGeometry() : QRect();
        QRect inside(window->mapToGlobal(QPoint(0, 0)), window->size());
        if (desk.intersects(inside))
            inside = inside.intersected(desk);
        const auto fitsDown = [&](const QRect &area, int y) {
            return y >= area.top() && y + size.height() <= area.bottom();
        };
        const auto fitsAcross = [&](const QRect &area, int x) {
            return x >= area.left() && x + size.width() <= area.right();
        };
        if (inside.width() >= size.width())
            at.setX(std::max(inside.left() + 4, std::min(at.x(), inside.right() - size.width() - 3)));
        if (!fitsDown(inside, below)) {
            if (fitsDown(inside, above) || (!fitsDown(desk, below) && fitsDown(desk, above))) {
                at.setY(above);
            } else if (!fitsDown(desk, below)) {
                // No room under it or above it: beside it, level with it. Over
                // the control it would come under the pointer, and the
                // control, left by the pointer, would hide it at once.
                const int right = control.right() + 6;
                const int left = control.left() - size.width() - 6;
                for (const QRect &area : {inside, desk}) {
                    if (fitsAcross(area, right) || fitsAcross(area, left)) {
                        at.setX(fitsAcross(area, right) ? right : left);
                        break;
                    }
                }
                at.setY(control.center().y() - size.height() / 2);
                if (inside.height() >= size.height())
                    at.setY(std::max(inside.top(), std::min(at.y(), inside.bottom() + 1 - size.height())));
            }
        }
        if (!desk.isEmpty()) {
            // Moved in from the edges; one larger than the screen keeps its top left there.
            at.setX(std::max(desk.left(), std::min(at.x(), desk.right() + 1 - size.width())));
            at.setY(std::max(desk.top(), std::min(at.y(), desk.bottom() + 1 - size.height())));
        }
        if (tip->pos() != at)
            tip->move(at);
    }

    QPointer<QWidget> anchor_;
    QRect box_;
    QString text_;
    QPointer<QWidget> shownTipLabel_;
};

QPointer<ToolTipPlacement> &toolTipPlacement()
{
    static QPointer<ToolTipPlacement> placement;
    return placement;
}

} // namespace

void timesOwnToolTip(QWidget *control)
{
    control->setProperty(ToolTipPlacement::kOwnTiming, true);
}

void Theme::applyToApplication() const
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app)
        return;
    QPointer<ToolTipPlacement> &tips = toolTipPlacement();
    if (!tips) {
        tips = new ToolTipPlacement(app);
        app->installEventFilter(tips);
    }
    const ColorScheme &c = colors();
    // The style draws from the colours, so it has them before the palette's repaint.
    AppStyle::apply(c);
    QPalette p;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, c.background);
        p.setColor(group, QPalette::WindowText, c.onSurface);
        p.setColor(group, QPalette::Base, c.surface);
        p.setColor(group, QPalette::AlternateBase, c.surfaceContainerHigh);
        p.setColor(group, QPalette::Text, c.onSurface);
        p.setColor(group, QPalette::Button, c.surfaceContainerHigh);
        p.setColor(group, QPalette::ButtonText, c.onSurface);
        p.setColor(group, QPalette::Highlight, c.primary);
        p.setColor(group, QPalette::HighlightedText, c.onPrimary);
        p.setColor(group, QPalette::PlaceholderText, c.onSurfaceVariant);
        p.setColor(group, QPalette::ToolTipBase, c.inverseSurface);
        p.setColor(group, QPalette::ToolTipText, c.onInverseSurface);
        p.setColor(group, QPalette::Link, c.primary);
        p.setColor(group, QPalette::BrightText, c.error);
        p.setColor(group, QPalette::Mid, c.outlineVariant);
        p.setColor(group, QPalette::Dark, c.outline);
        p.setColor(group, QPalette::Light, c.surfaceContainerHigh);
    }
    p.setColor(QPalette::Disabled, QPalette::Text, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::WindowText, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, withAlpha(c.onSurface, 0.38));
    p.setColor(QPalette::Disabled, QPalette::Window, c.background);
    p.setColor(QPalette::Disabled, QPalette::Base, c.surface);
    QApplication::setPalette(p);
    // Tooltips keep a palette of their own, taken once from the platform.
    QToolTip::setPalette(p);
    QApplication::setFont(font(14));
}

void Theme::bind(QObject *owner, std::function<void()> fn)
{
    fn();
    connect(this, &Theme::changed, owner, [fn = std::move(fn)] { fn(); });
}

void Theme::notify()
{
    applyToApplication();
    emit changed();
}

QString plainToolTip(const QString &text)
{
    if (text.isEmpty())
        return {};
    return QStringLiteral("<qt>") + text.toHtmlEscaped() + QStringLiteral("</qt>");
}

void showToolTipUnder(QWidget *widget, const QRect &box, const QString &text)
{
    if (!widget || text.isEmpty())
        return;
    if (ToolTipPlacement *tips = toolTipPlacement())
        tips->showUnder(widget, box, text);
    else
        QToolTip::showText(widget->mapToGlobal(QPoint(box.center().x(), box.bottom())), text, widget, box);
}

QColor withAlpha(QColor c, double opacity)
{
    c.setAlphaF(float(std::clamp(opacity, 0.0, 1.0) * c.alphaF()));
    return c;
}

} // namespace zuno
