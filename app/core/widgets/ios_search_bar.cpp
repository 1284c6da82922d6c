#include "core/widgets/ios_search_bar.h"

#include "core/platform/clock.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleHints>

#include <exception>

namespace zuno {

void TextController::setText(const QString &text)
{
    if (text == text_)
        return;
    text_ = text;
    emit textChanged(text_);
}

namespace {

// Hides the style's own caret; the field draws a 2-pixel caret in the primary colour.
class NoCaretStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        if (metric == PM_TextCursorWidth)
            return 0;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

class SearchIcon : public QWidget {
public:
    SearchIcon(Theme &theme, QWidget *parent) : QWidget(parent), theme_(theme) { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A 20-pixel search icon centred in its box.
        paintIcon(p, Icon::Search, QRectF(8, 8, 20, 20), theme_.colors().onSurfaceVariant);
    }

private:
    Theme &theme_;
};

class ClearButton : public QWidget {
public:
    ClearButton(Theme &theme, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent), theme_(theme), onTap_(std::move(onTap))
    {
        setFixedSize(32, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // A filled 18-pixel cancel icon.
        paintIcon(p, Icon::CancelCircle, QRectF((width() - 18) / 2.0, (height() - 18) / 2.0, 18, 18),
                  theme_.colors().onSurfaceVariant);
    }
    void mousePressEvent(QMouseEvent *e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        e->accept();
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && onTap_)
            onTap_();
    }

private:
    Theme &theme_;
    std::function<void()> onTap_;
};

} // namespace

class SearchLineEdit : public QLineEdit {
public:
    SearchLineEdit(Theme &theme, Clock &clock, QWidget *parent)
        : QLineEdit(parent), theme_(theme), blink_(clock.createTimer())
    {
        auto *style = new NoCaretStyle;
        style->setParent(this);
        setStyle(style);
        setFrame(false);
        setTextMargins(0, 0, 0, 0);
        connect(blink_.get(), &ClockTimer::timeout, this, [this] {
            caretOn_ = !caretOn_;
            update();
        });
        connect(this, &QLineEdit::cursorPositionChanged, this, [this] { restartBlink(); });
        connect(this, &QLineEdit::textChanged, this, [this] { restartBlink(); });
    }

protected:
    void paintEvent(QPaintEvent *e) override
    {
        QLineEdit::paintEvent(e);
        if (!hasFocus() || !caretOn_ || hasSelectedText())
            return;
        QPainter p(this);
        const QRect r = cursorRect();
        p.fillRect(QRect(r.x() + r.width() / 2, r.y(), 2, r.height()), theme_.colors().primary);
    }
    void focusInEvent(QFocusEvent *e) override
    {
        QLineEdit::focusInEvent(e);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent *e) override
    {
        QLineEdit::focusOutEvent(e);
        blink_->stop();
        update();
    }

private:
    void restartBlink()
    {
        caretOn_ = true;
        const int flash = QGuiApplication::styleHints()->cursorFlashTime();
        if (hasFocus() && flash > 0)
            blink_->start(std::chrono::milliseconds(flash / 2));
        else
            blink_->stop();
        update();
    }

    Theme &theme_;
    std::unique_ptr<ClockTimer> blink_;
    bool caretOn_ = true;
};

IosSearchBar::IosSearchBar(ProviderContainer &container, Options options, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), options_(std::move(options)),
      controller_(options_.controller)
{
    setObjectName(QStringLiteral("iosSearchBar"));
    setFixedHeight(36);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    icon_ = new SearchIcon(theme_, this);
    layout->addWidget(icon_);
    field_ = new SearchLineEdit(theme_, container.clock(), this);
    field_->setObjectName(QStringLiteral("iosSearchBarField"));
    field_->setPlaceholderText(options_.hint);
    layout->addWidget(field_, 1);

    auto call = [](const std::function<void(const QString &)> &fn, const QString &text) {
        if (!fn)
            return;
        try {
            fn(text);
        } catch (const std::exception &e) {
            qWarning() << "[ui] search callback failed:" << e.what();
        } catch (...) {
            qWarning() << "[ui] search callback failed";
        }
    };

    if (controller_) {
        field_->setText(controller_->text());
        clear_ = new ClearButton(
            theme_,
            [this, call] {
                if (controller_)
                    controller_->clear();
                field_->clear();
                call(options_.onChanged, QString());
            },
            this);
        clear_->setObjectName(QStringLiteral("iosSearchBarClear"));
        layout->addWidget(clear_);
        connect(controller_.data(), &TextController::textChanged, this, [this](const QString &t) {
            if (field_->text() != t)
                field_->setText(t);
            syncClear();
        });
    } else {
        layout->addSpacing(10);
    }
    connect(field_, &QLineEdit::textEdited, this, [this, call](const QString &t) {
        if (controller_)
            controller_->setText(t);
        syncClear();
        call(options_.onChanged, t);
    });
    connect(field_, &QLineEdit::returnPressed, this, [this, call] { call(options_.onSubmitted, field_->text()); });
    syncClear();
    theme_.bind(this, [this] { restyle(); });
}

IosSearchBar::~IosSearchBar() = default;

QLineEdit *IosSearchBar::field() const
{
    return field_;
}

QString IosSearchBar::text() const
{
    return field_->text();
}

void IosSearchBar::syncClear()
{
    if (clear_)
        clear_->setVisible(!field_->text().isEmpty());
}

void IosSearchBar::restyle()
{
    const ColorScheme &c = theme_.colors();
    field_->setFont(theme_.font(15));
    QPalette p = field_->palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Highlight, withAlpha(c.primary, 0.35));
    p.setColor(QPalette::HighlightedText, c.onSurface);
    field_->setPalette(p);
    update();
}

void IosSearchBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    p.fillPath(path, theme_.colors().fieldFill);
}

void IosSearchBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!shownOnce_) {
        shownOnce_ = true;
        if (options_.autofocus)
            field_->setFocus(Qt::OtherFocusReason);
    }
}

} // namespace zuno
