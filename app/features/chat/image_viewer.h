// The full-screen picture of a message: black, the back arrow and a save button
// above, the picture fitted in the middle. Double click zooms to 2.5 about the
// point (again: back to the whole picture); the wheel and a touchpad pinch zoom
// about the pointer, a drag pans. A click beside the picture or Escape closes.
#pragma once

#include "app_export.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <QTransform>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QToolButton;

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT ImageViewer : public QWidget {
    Q_OBJECT
public:
    using SaveFunction = std::function<QCoro::Task<bool>(QWidget *context, QString url, QString fileName)>;

    ImageViewer(ProviderContainer &container, QString url, QString fileName, QWidget *parent = nullptr);
    ~ImageViewer() override;

    // Replaces saveNetworkImageToGallery (tests).
    void setSaveFunction(SaveFunction fn) { save_ = std::move(fn); }

    const QString &url() const { return url_; }
    const QString &fileName() const { return fileName_; }
    // The view's transform (identity when not zoomed), in picture-area coordinates.
    const QTransform &viewTransform() const { return transform_; }
    bool zoomed() const { return !transform_.isIdentity(); }
    bool saving() const { return saving_; }
    bool loaded() const { return !image_.isNull(); }
    bool failed() const { return failed_; }
    // Where the picture sits in the picture area before the transform.
    QRectF pictureRect() const;

    void onDoubleTap(QPointF at);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class ImageViewerCanvas;
    QCoro::Task<> _load();
    QCoro::Task<> _save();
    void _close();
    void _zoomBy(double factor, QPointF about);
    void _singleTap(QPointF at);

    ProviderContainer &container_;
    QString url_;
    QString fileName_;
    QWidget *canvas_ = nullptr;
    QToolButton *saveButton_ = nullptr;
    QImage image_;
    bool failed_ = false;
    QTransform transform_;
    std::optional<QPointF> doubleTapPoint_;
    bool saving_ = false;
    SaveFunction save_;
};

} // namespace zuno
