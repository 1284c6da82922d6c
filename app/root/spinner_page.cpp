#include "root/spinner_page.h"

#include "core/widgets/theme.h"

#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zuno {

StartupSpinner::StartupSpinner(Theme &theme, int side, QWidget *parent) : QWidget(parent), theme_(theme)
{
    setFixedSize(side, side);
    spin_ = new QVariantAnimation(this);
    spin_->setStartValue(0.0);
    spin_->setEndValue(360.0);
    spin_->setDuration(1000);
    spin_->setLoopCount(-1);
    connect(spin_, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        angle_ = v.toDouble();
        update();
    });
}

void StartupSpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    spin_->start();
}

void StartupSpinner::hideEvent(QHideEvent *event)
{
    spin_->stop();
    QWidget::hideEvent(event);
}

void StartupSpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double stroke = width() / 10.0;
    const QRectF r = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    p.setPen(QPen(theme_.colors().primary, stroke, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(r, int(-angle_ * 16), 270 * 16);
}

SpinnerPage::SpinnerPage(Theme &theme, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("startupSpinner"));
    auto *layout = new QVBoxLayout(this);
    layout->addStretch(1);
    layout->addWidget(new StartupSpinner(theme, 36, this), 0, Qt::AlignCenter);
    layout->addStretch(1);
    theme.bind(this, [this, &theme] {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, theme.colors().background);
        setPalette(pal);
        setAutoFillBackground(true);
    });
}

} // namespace zuno
