/*
 * Turns a window into a picture and judges it against a stored PNG. shownPicture() settles pending
 * events, repaints and layers the other open windows over the main one; checkScreen() takes such a
 * picture, checks its size and lets differingPixels() count the deviations. In update mode
 * checkScreen() writes the reference and compares nothing. Animations should be stepped to the
 * wanted frame before the picture is taken, as their clock stands still otherwise.
 */
#include "screen_check.h"

#include "test_env.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zuno::test {

namespace {

QString referenceDir()
{
    return QStringLiteral(ZUNO_SCREENS_DIR);
}

} // namespace

QImage backingStoreOf(QWidget *w)
{
    return w->screen()->grabWindow(w->winId()).toImage();
}

// Null until a driver is assigned, so callers test it before stepping, as
// ScreensFixture::animate() does.
SteppedAnimations *SteppedAnimations::instance = nullptr;

void SteppedAnimations::step(qint64 ms)
{
    const qint64 end = now_ + ms;
    while (now_ < end) {
        // Frames are 16 ms and the last is cut to fit: step(50) stops at 16, 32, 48 and 50. now_
        // moves before advance(), because the animations read the new time through elapsed().
        now_ = std::min(end, now_ + 16);
        advance();
        QCoreApplication::processEvents();
    }
}

bool updatingReferences()
{
    // Only the exact value "1" switches this on; unset, empty or "true" leaves comparison mode.
    return qEnvironmentVariable("ZUNO_UPDATE_SCREENS") == QLatin1String("1");
}

QImage shownPicture(QWidget *window)
{
    // Draining first lets pending layout and updates land before the repaint; draining again
    // handles what the repaint itself posted.
    drainEvents();
    window->repaint();
    drainEvents();
    QImage out = backingStoreOf(window).convertToFormat(QImage::Format_RGB32);
    // Menus first, tooltips over them.
    QList<QWidget *> over;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w != window && w->isVisible() && w->windowHandle())
            over << w;
    // Only the tooltip rule reorders windows; the stable sort keeps the others in the order Qt
    // listed them.
    std::stable_sort(over.begin(), over.end(), [](QWidget *a, QWidget *b) {
        return a->windowType() != Qt::ToolTip && b->windowType() == Qt::ToolTip;
    });
    QPainter p(&out);
    const QPoint origin = window->mapToGlobal(QPoint(0, 0));
    for (QWidget *w : over) {
        w->repaint();
        // A shaped window shows only inside its mask, as the window system draws it.
        const QPoint at = w->mapToGlobal(QPoint(0, 0)) - origin;
        // Save and restore keep one window's mask from clipping the next one drawn.
        p.save();
        if (!w->mask().isEmpty())
            p.setClipRegion(w->mask().translated(at));
        p.drawImage(at, backingStoreOf(w));
        p.restore();
    }
    return out;
}

// Both images must have the same size: the loops run over a's dimensions and index b with them
// unchecked. checkScreen() compares sizes first.
int differingPixels(const QImage &a, const QImage &b, QImage *diff)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (diff)
        *diff = QImage(x.size(), QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        QRgb *d = diff ? reinterpret_cast<QRgb *>(diff->scanLine(row)) : nullptr;
        for (int col = 0; col < x.width(); ++col) {
            // A difference of exactly 16 levels still passes, 17 counts; one channel over the
            // limit is enough, and the pixel counts once.
            const bool differs = std::abs(qRed(p[col]) - qRed(q[col])) > kChannelTolerance ||
                                 std::abs(qGreen(p[col]) - qGreen(q[col])) > kChannelTolerance ||
                                 std::abs(qBlue(p[col]) - qBlue(q[col])) > kChannelTolerance;
            count += differs;
            if (d) {
                // Squeezes the picture into greys from 160 to 223, so the red pixels stand out
                // while the screen stays recognisable.
                const int grey = 160 + qGray(p[col]) / 4;
                d[col] = differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
            }
        }
    }
    return count;
}

ScreenVerdict checkScreen(const QImage &shot, const QString &name)
{
    const QString reference = referenceDir() + QLatin1Char('/') + name + QStringLiteral(".png");
    if (updatingReferences()) {
        if (!shot.convertToFormat(QImage::Format_RGB888).save(reference, "PNG", 0))
            return {false, QStringLiteral("cannot write %1").arg(reference)};
        return {true, {}};
    }
    // A missing or unreadable file loads as a null image, which fails below instead of being
    // compared.
    const QImage expected(reference);
    const QString drawn = artifactsDir(QStringLiteral("screens")) + QLatin1Char('/') + name + QStringLiteral(".png");
    const QString diffFile =
        artifactsDir(QStringLiteral("screens")) + QLatin1Char('/') + name + QStringLiteral("-diff.png");
    if (expected.isNull()) {
        shot.save(drawn);
        return {false, QStringLiteral("no reference %1 (drawn: %2; ZUNO_UPDATE_SCREENS=1 writes it)").arg(reference, drawn)};
    }
    if (expected.size() != shot.size()) {
        shot.save(drawn);
        return {false, QStringLiteral("%1: drawn %2x%3, reference %4x%5 (drawn: %6)")
                           .arg(name)
                           .arg(shot.width())
                           .arg(shot.height())
                           .arg(expected.width())
                           .arg(expected.height())
                           .arg(drawn)};
    }
    QImage diff;
    const int differing = differingPixels(shot, expected, &diff);
    // The limit is inclusive: 200 differing pixels pass, 201 fail, wherever they lie.
    if (differing <= kMaxDifferentPixels)
        return {true, {}};
    shot.save(drawn);
    diff.save(diffFile);
    return {false, QStringLiteral("%1: %2 pixels differ from %3 (drawn: %4, difference: %5)")
                       .arg(name)
                       .arg(differing)
                       .arg(reference, drawn, diffFile)};
}

} // namespace zuno::test
