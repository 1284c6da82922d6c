// The desktop window manager: the main window's size, minimum size, title,
// position and visibility, and its maximize/unmaximize events. Every call is
// asynchronous, as the platform answers when it has done the work.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QObject>
#include <QSize>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zuno {

struct WindowOptions {
    std::optional<QSize> size;
    std::optional<QSize> minimumSize;
    std::optional<QString> title;
    bool center = false;
};

class WindowManagerPlugin : public QObject, public PlatformPlugin {
    Q_OBJECT
public:
    static constexpr const char *kName = "window_manager";

    virtual QCoro::Task<> ensureInitialized() = 0;
    // Applies the options, then completes once the window can be shown.
    virtual QCoro::Task<> waitUntilReadyToShow(WindowOptions options) = 0;
    virtual QCoro::Task<> setSize(QSize size) = 0;
    virtual QCoro::Task<> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<> setTitle(QString title) = 0;
    virtual QCoro::Task<> center() = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<bool> isMaximized() = 0;
    virtual QCoro::Task<> maximize() = 0;
    virtual QCoro::Task<> unmaximize() = 0;

signals:
    void maximized();
    void unmaximized();
};

} // namespace zuno
