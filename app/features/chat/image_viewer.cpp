/*
 * Shows one picture full screen and lets the user zoom, pan, save and leave. The constructor
 * builds the button bar and the canvas, then starts the load coroutine, which stores the image or
 * the failure flag and asks for a repaint. The canvas keeps no picture state: it paints from the
 * viewer's image and transform, hands taps, wheel steps and pinches back to the viewer, and moves
 * the transform itself only while a drag pans. An identity transform means "not zoomed". The load
 * and save coroutines may outlive the widget, so each checks a QPointer after its co_await before
 * touching members.
 */
#include "features/chat/image_viewer.h"

#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform/clock.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/navigator.h"
#include "features/chat/save_image.h"
#include "core/base/provider_container.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace zuno {

namespace {

constexpr int kDecodeWidth = 2048;
// Lies inside the range below, so wheel or pinch zoom carries on from a double tap without a jump.
constexpr double kDoubleTapScale = 2.5;
constexpr double kMinScale = 1.0;
constexpr double kMaxScale = 5.0;

// The save button's icon, or a small white spinner while a save runs.
QIcon saveIcon(bool saving)
{
    if (!saving)
        return makeIcon(Icon::Download, Qt::white, 24);
    // 48 pixels at ratio 2 make a 24 unit square, the button's icon size. The ratio must be set
    // before the painter opens; the arc's box from 5 to 19 is then centred on 12.
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    pm.setDevicePixelRatio(2);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
    // Angles are sixteenths of a degree, counter-clockwise from three o'clock. This starts at
    // twelve and runs clockwise to nine, leaving the gap at the upper left.
    p.drawArc(QRectF(5, 5, 14, 14), 90 * 16, -270 * 16);
    p.end();
    // The button is disabled meanwhile; the spinner stays white.
    QIcon icon;
    icon.addPixmap(pm, QIcon::Normal);
    icon.addPixmap(pm, QIcon::Disabled);
    return icon;
}

} // namespace

// The picture area: paints the picture under the view's transform and turns
// mouse, wheel and pinch input into the viewer's gestures.
class ImageViewerCanvas : public QWidget {
public:
    explicit ImageViewerCanvas(ImageViewer *viewer) : QWidget(viewer), viewer_(viewer)
    {
        setObjectName(QStringLiteral("imageViewerCanvas"));
        // Tells Qt that each paint covers the whole widget, so nothing is erased first; the black
        // fill in paintEvent keeps that promise.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setMouseTracking(false);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (viewer_->loaded()) {
            // Set only after the black fill, which must cover the area at any zoom.
            p.setTransform(viewer_->transform_);
            p.drawImage(viewer_->pictureRect(), viewer_->image_);
            return;
        }
        p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap));
        if (viewer_->failed()) {
            p.drawText(rect(), Qt::AlignCenter, QStringLiteral("图片加载失败"));
            return;
        }
        p.drawArc(QRectF(QPointF(rect().center()) - QPointF(12, 12), QSizeF(24, 24)), 90 * 16, -270 * 16);
    }

    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        // pressAt_ stays put during the press to measure the drag; lastAt_ follows the pointer to
        // give the step of each move.
        pressAt_ = e->position();
        lastAt_ = e->position();
        moved_ = false;
    }

    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        // Once set, moved_ holds until the next press, so dragging back to the start does not
        // count as a tap. lastAt_ is updated below the threshold too, so panning begins without a
        // jump.
        if ((e->position() - pressAt_).manhattanLength() >= QApplication::startDragDistance())
            moved_ = true;
        if (moved_ && viewer_->zoomed()) {
            const QPointF d = e->position() - lastAt_;
            // Multiplied on the right, the shift applies after the zoom: 10 pixels of drag move
            // the picture 10 pixels at any scale.
            viewer_->transform_ = viewer_->transform_ * QTransform::fromTranslate(d.x(), d.y());
            update();
        }
        lastAt_ = e->position();
    }

    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A double click arrives as press, release, double click, release. The flag swallows that
        // last release, which would otherwise start another single tap.
        if (e->button() != Qt::LeftButton || moved_ || afterDoubleClick_) {
            afterDoubleClick_ = false;
            return;
        }
        // A single tap waits until it cannot be the first of a double tap.
        const int token = ++tapToken_;
        const QPointF at = e->position();
        // The timer acts only if its token is still the newest. A first tap takes token 1, the
        // double click raises it to 2, and the delayed tap finds 1 and does nothing.
        container().clock().singleShot(std::chrono::milliseconds(QApplication::doubleClickInterval()), this,
                                       [this, token, at] {
                                           if (token == tapToken_)
                                               viewer_->_singleTap(at);
                                       });
    }

    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        if (e->button() != Qt::LeftButton)
            return;
        ++tapToken_;
        afterDoubleClick_ = true;
        viewer_->onDoubleTap(e->position());
    }

    void wheelEvent(QWheelEvent *e) override
    {
        const int steps = e->angleDelta().y();
        // An exponential factor makes steps up and down cancel out. A common wheel notch of 120
        // gives about 1.2, and -120 about 0.84.
        if (steps != 0)
            viewer_->_zoomBy(std::pow(1.0015, steps), e->position());
        e->accept();
    }

    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::NativeGesture) {
            auto *g = static_cast<QNativeGestureEvent *>(e);
            // The gesture's value is the change since the last event, so 0.05 means a factor of
            // 1.05.
            if (g->gestureType() == Qt::ZoomNativeGesture)
                viewer_->_zoomBy(1.0 + g->value(), g->position());
            else if (g->gestureType() == Qt::SmartZoomNativeGesture)
                viewer_->onDoubleTap(g->position());
            e->accept();
            return true;
        }
        return QWidget::event(e);
    }

private:
    ProviderContainer &container() const { return viewer_->container_; }

    ImageViewer *viewer_;
    QPointF pressAt_;
    QPointF lastAt_;
    bool moved_ = false;
    bool afterDoubleClick_ = false;
    int tapToken_ = 0;
};

ImageViewer::ImageViewer(ProviderContainer &container, QString url, QString fileName, QWidget *parent)
    : QWidget(parent), container_(container), url_(std::move(url)), fileName_(std::move(fileName)),
      save_([](QWidget *context, QString url, QString fileName) {
          return saveNetworkImageToGallery(context, std::move(url), std::move(fileName));
      })
{
    setObjectName(QStringLiteral("ImageViewer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::ButtonText, Qt::white);
    setPalette(pal);
    setFocusPolicy(Qt::StrongFocus);

    // White on the black page in either theme.
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedSize(40, 40);
    back->setIcon(makeIcon(Icon::ArrowBack, Qt::white, 24));
    back->setIconSize(QSize(24, 24));
    back->setToolTip(QStringLiteral("返回"));
    connect(back, &QToolButton::clicked, this, [this] { _close(); });

    saveButton_ = new QToolButton;
    saveButton_->setObjectName(QStringLiteral("saveButton"));
    saveButton_->setAutoRaise(true);
    saveButton_->setCursor(Qt::PointingHandCursor);
    saveButton_->setFixedSize(40, 40);
    saveButton_->setIcon(saveIcon(false));
    saveButton_->setIconSize(QSize(24, 24));
    saveButton_->setToolTip(QStringLiteral("另存为"));
    connect(saveButton_, &QToolButton::clicked, this, [this] { detach(_save(), QStringLiteral("[chat] save picture:")); });

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 4);
    bar->addWidget(back);
    bar->addStretch(1);
    bar->addWidget(saveButton_);

    canvas_ = new ImageViewerCanvas(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addLayout(bar);
    column->addWidget(canvas_, 1);

    // Comes last: the coroutine runs at once up to its first suspension and may even finish here,
    // and it uses canvas_.
    detach(_load(), QStringLiteral("[chat] viewer picture:"));
}

ImageViewer::~ImageViewer() = default;

// Shrinks a picture that is too large, keeps a smaller one at its own size, and centres it.
// 2048x1024 in an area of 1000x800 becomes 1000x500 at (0, 150).
QRectF ImageViewer::pictureRect() const
{
    if (image_.isNull())
        return {};
    const QSizeF area = canvas_->size();
    QSizeF shown = image_.size();
    if (shown.width() > area.width() || shown.height() > area.height())
        shown.scale(area, Qt::KeepAspectRatio);
    return QRectF(QPointF((area.width() - shown.width()) / 2, (area.height() - shown.height()) / 2), shown);
}

void ImageViewer::onDoubleTap(QPointF at)
{
    doubleTapPoint_ = at;
    // A zoom made by wheel or pinch is undone here as well.
    if (zoomed()) {
        transform_.reset();
    } else if (doubleTapPoint_) {
        // Scale about the point: it stays where it was.
        const double k = kDoubleTapScale;
        // With a tap at (100, 40) and k of 2.5 the offset is (-150, -60), so the point maps to 250
        // - 150 = 100 and 100 - 60 = 40.
        transform_ = QTransform(k, 0, 0, k, -(k - 1) * at.x(), -(k - 1) * at.y());
    }
    canvas_->update();
}

void ImageViewer::_zoomBy(double factor, QPointF about)
{
    // Written as a negation so that NaN, which fails every comparison, is turned away too. A pinch
    // value of -1 would give factor 0.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    // Uniform scale and translation are all the transform ever holds, so m11 is the scale.
    const double scale = transform_.m11();
    const double next = std::clamp(scale * factor, kMinScale, kMaxScale);
    if (next <= kMinScale) {
        // A reset also drops any pan; a leftover shift would keep the picture off centre and
        // zoomed() true at scale 1.
        transform_.reset();
    } else {
        // Uses the clamped scale: at 4 with a factor of 2, next is 5 and f is 1.25. The point is
        // in canvas coordinates, so the three steps are appended after the current transform.
        const double f = next / scale;
        transform_ = transform_ * QTransform::fromTranslate(-about.x(), -about.y()) * QTransform::fromScale(f, f)
                     * QTransform::fromTranslate(about.x(), about.y());
    }
    canvas_->update();
}

// The tested rectangle goes through the transform to match what is painted. While loading or after
// a failure there is no picture, so a tap anywhere closes.
void ImageViewer::_singleTap(QPointF at)
{
    // On the picture a tap does nothing; beside it, it closes.
    if (loaded() && transform_.mapRect(pictureRect()).contains(at))
        return;
    _close();
}

void ImageViewer::_close()
{
    transform_.reset();
    if (auto *nav = Navigator::of(this))
        nav->popPage(this);
    else
        close();
}

void ImageViewer::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        _close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ImageViewer::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Keys go to the focused widget; without this Escape might not reach keyPressEvent until a
    // click.
    setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ImageViewer::_load()
{
    QPointer<ImageViewer> self(this);
    QImage image;
    try {
        image = co_await container_.get(imageCacheProvider).load(url_, QSize(kDecodeWidth, 0));
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] viewer picture failed:" << e.what();
    }
    // The result waits in a local image until this check, since the viewer may have been deleted
    // during the load.
    if (!self)
        co_return;
    // Must be read before the move empties the local image. A caught exception leaves it null, so
    // an error and an empty result both count as failed.
    failed_ = image.isNull();
    image_ = std::move(image);
    canvas_->update();
}

QCoro::Task<> ImageViewer::_save()
{
    // Keeps a second save from starting while one runs, whatever calls this.
    if (saving_)
        co_return;
    QPointer<ImageViewer> self(this);
    saving_ = true;
    saveButton_->setEnabled(false);
    saveButton_->setIcon(saveIcon(true));
    try {
        // The returned bool is not used: the button is restored after a success, a refusal or a
        // caught exception alike.
        co_await save_(this, url_, fileName_);
    } catch (const std::exception &e) {
        qDebug().noquote() << "[chat] save picture:" << e.what();
    }
    if (!self)
        co_return;
    saving_ = false;
    saveButton_->setEnabled(true);
    saveButton_->setIcon(saveIcon(false));
}

} // namespace zuno

#include "moc_image_viewer.cpp"
