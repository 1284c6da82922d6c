/*
 * Blurs images by shrinking them and running box passes over the small copy, and scales or fades a
 * widget through a graphics effect. frostedBackdrop and roundedShadow each prepare a picture and
 * hand it to blurredImage, which returns the reduced size, so callers stretch the result
 * themselves. ScaleFadeEffect stands apart: its setters keep it enabled only while scale or
 * opacity differs from 1.
 */
#include "core/widgets/frosted.h"

#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zuno {

namespace {

// One pass of a box blur of radius r along rows (horizontal) or columns.
void boxPass(QImage &img, int r, bool horizontal)
{
    const int w = img.width();
    const int h = img.height();
    const int lines = horizontal ? h : w;
    const int len = horizontal ? w : h;
    if (r <= 0 || len <= 1)
        return;
    // The line is copied first because the loop below overwrites the pixels that later windows
    // still have to read.
    std::vector<quint32> line(len);
    const int div = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        auto px = [&](int i) -> quint32 & {
            return horizontal ? reinterpret_cast<quint32 *>(img.scanLine(l))[i]
                              : reinterpret_cast<quint32 *>(img.scanLine(i))[l];
        };
        for (int i = 0; i < len; ++i)
            line[i] = px(i);
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](quint32 v, int sign) {
            sum[0] += sign * int(v & 0xff);
            sum[1] += sign * int((v >> 8) & 0xff);
            sum[2] += sign * int((v >> 16) & 0xff);
            sum[3] += sign * int((v >> 24) & 0xff);
        };
        // Positions past either end repeat the edge pixel, so borders don't darken towards
        // transparent.
        auto at = [&](int i) { return line[std::clamp(i, 0, len - 1)]; };
        for (int i = -r; i <= r; ++i)
            add(at(i), 1);
        // The window slides: one pixel enters and one leaves, so the cost doesn't grow with r.
        // With r = 1 and values 10, 20, 60 the sums are 40, 90 and 140, written as 13, 30 and 46.
        for (int i = 0; i < len; ++i) {
            px(i) = quint32(sum[0] / div) | (quint32(sum[1] / div) << 8) | (quint32(sum[2] / div) << 16) |
                    (quint32(sum[3] / div) << 24);
            add(at(i + r + 1), 1);
            add(at(i - r), -1);
        }
    }
}

} // namespace

QImage blurredImage(const QImage &source, double sigma)
{
    if (source.isNull())
        return {};
    // Reduce so that the remaining blur is a few pixels, then three box passes
    // (close to a Gaussian).
    const double factor = std::clamp(sigma / 4.0, 1.0, 16.0);
    const QSize small(std::max(1, int(std::lround(source.width() / factor))),
                      std::max(1, int(std::lround(source.height() / factor))));
    QImage img = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double s = sigma / factor;
    // Three box passes of radius r have a variance of r² + r; this solves it for s². Sigma 16
    // gives factor 4, s = 4 and r = 4 (3.53 rounded).
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * s * s + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(img, r, true);
        boxPass(img, r, false);
    }
    return img;
}

QImage frostedBackdrop(QWidget *host, const QRect &area, double sigma)
{
    if (!host || area.isEmpty())
        return {};
    const QRect clipped = area.intersected(host->rect());
    if (clipped.isEmpty())
        return {};
    return blurredImage(host->grab(clipped).toImage(), sigma);
}

QImage roundedShadow(QSize size, double radius, double blur, const QColor &color)
{
    // Twice the blur is four sigmas of the blur applied below, so the shadow fades out before the
    // image's edge.
    const int m = int(std::ceil(2 * blur));
    QImage img(size + QSize(2 * m, 2 * m), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(m, m, size.width(), size.height()), radius, radius);
        p.fillPath(path, color);
    }
    return blurredImage(img, blur / 2.0);
}

ScaleFadeEffect::ScaleFadeEffect(QPointF origin, QObject *parent) : QGraphicsEffect(parent), origin_(origin)
{
    // Starts disabled, as scale and opacity are both 1 and the widget can paint directly.
    setEnabled(false);
}

void ScaleFadeEffect::setScale(double s)
{
    scale_ = s;
    setEnabled(scale_ != 1.0 || opacity_ != 1.0);
    update();
}

void ScaleFadeEffect::setOpacity(double o)
{
    opacity_ = o;
    setEnabled(scale_ != 1.0 || opacity_ != 1.0);
    update();
}

void ScaleFadeEffect::setOrigin(QPointF origin)
{
    origin_ = origin;
    update();
}

void ScaleFadeEffect::draw(QPainter *painter)
{
    if (scale_ == 1.0 && opacity_ == 1.0) {
        drawSource(painter);
        return;
    }
    QPoint offset;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    // The origin is a fraction of the bounds: 0.5, 0.5 on a 100 x 40 widget at 0, 0 fixes the
    // point 50, 20. Moving there, scaling and moving back leaves that point in place.
    const QPointF fixed(bounds.left() + origin_.x() * bounds.width(), bounds.top() + origin_.y() * bounds.height());
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    // Multiplied, so an opacity already set on the painter still counts.
    painter->setOpacity(painter->opacity() * opacity_);
    painter->translate(fixed);
    painter->scale(scale_, scale_);
    painter->translate(-fixed);
    painter->drawPixmap(offset, pixmap);
    painter->restore();
}

} // namespace zuno
