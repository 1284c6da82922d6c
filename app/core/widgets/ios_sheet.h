// The modal bottom sheet: a frosted panel with a drag handle that slides up over
// a dimmed window. It closes on a tap beside it, a downward drag, Escape, or when
// its child closes it (with or without a value); whoever opened it awaits that.
#pragma once

#include "core/base/completion.h"

#include <QImage>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <QCoroTask>

#include <optional>
#include <type_traits>

class QPropertyAnimation;

namespace zuno {

class OverlayHost;
class Theme;

struct IosSheetOptions {
    // Logical pixels; none: a share of the window (or the content's height).
    std::optional<int> height;
    int maxWidth = 640;
    // As tall as the child asks (its height for the width, else its size hint),
    // within the window; the child scrolls what does not fit. With a height,
    // that height is the least the sheet takes.
    bool fitContent = false;
};

class IosSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double kDefaultHeightShare = 0.62;
    static constexpr int kTopMargin = 12;
    static constexpr int kMaxWidth = 640;

    IosSheet(OverlayHost &host, QWidget *child, std::optional<int> height);
    IosSheet(OverlayHost &host, QWidget *child, IosSheetOptions options);
    ~IosSheet() override;

    // Shows the sheet in its host's sheet layer.
    void open();

    // The sheet holding `widget`, or null.
    static IosSheet *of(const QWidget *widget);
    // Closes the sheet holding `inside`; an invalid value closes it without one.
    static bool close(const QWidget *inside, QVariant value = {});

    void closeWith(QVariant value);
    void dismiss();
    bool isClosed() const { return result_.isDone(); }

    QWidget *panel() const { return panel_; }
    QWidget *child() const { return child_; }
    // What the value will be: none when dismissed or closed without a value.
    QCoro::Task<std::optional<QVariant>> result() const { return result_.wait(); }

    // The panel's rectangle once it has settled, in the host's coordinates.
    QRect restingGeometry() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class IosSheetPanel;
    void panelPressed(QPoint globalPos);
    void panelDragged(QPoint globalPos);
    void panelReleased(QPoint globalPos);
    void finish(std::optional<QVariant> value);
    void layoutPanel(bool animate);
    void captureBackdrop();

    OverlayHost &host_;
    Theme &theme_;
    QWidget *panel_ = nullptr;
    QPointer<QWidget> child_;
    IosSheetOptions options_;
    Completion<std::optional<QVariant>> result_;
    QPropertyAnimation *slide_ = nullptr;
    QImage backdrop_;
    // Dragging the panel down.
    bool dragging_ = false;
    int dragStartY_ = 0;
    int dragOffset_ = 0;
};

namespace detail {
QCoro::Task<std::optional<QVariant>> openIosSheet(QWidget *context, QWidget *child, IosSheetOptions options);
template<class T>
std::optional<T> sheetValue(const std::optional<QVariant> &value)
{
    if constexpr (std::is_same_v<T, QVariant>) {
        return value;
    } else {
        if (!value || value->metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return value->template value<T>();
    }
}
} // namespace detail

// Opens `child` in a bottom sheet of `height` logical pixels (62 % of the window
// when not given) over the window holding `context`. The sheet takes ownership of
// the child. Completes with the value the child closes it with (converted to T),
// or none when the sheet is dismissed, closed without a value, or the value is
// not exactly a T.
template<class T = QVariant>
QCoro::Task<std::optional<T>> showIosSheet(QWidget *context, QWidget *child, std::optional<int> height = std::nullopt)
{
    std::optional<QVariant> value = co_await detail::openIosSheet(context, child, IosSheetOptions{height});
    co_return detail::sheetValue<T>(value);
}

// The same with a width limit or a height that follows the content.
template<class T = QVariant>
QCoro::Task<std::optional<T>> showIosSheet(QWidget *context, QWidget *child, IosSheetOptions options)
{
    std::optional<QVariant> value = co_await detail::openIosSheet(context, child, options);
    co_return detail::sheetValue<T>(value);
}

} // namespace zuno
