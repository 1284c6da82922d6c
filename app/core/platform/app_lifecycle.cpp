/*
 * Merges two inputs into one application state: what Qt reports and whether a top-level window is
 * in sight. An event filter on the application object notices windows being shown, hidden or
 * changed and queues one check of them. Both inputs end in update(), which signals only a real
 * change. The application object must exist before this one is built.
 */
#include "core/platform/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

namespace zuno {

namespace {

// A main window or dialog that the user can see on some screen; popups,
// tool tips and windows never shown do not count.
bool inSight(const QWindow *w)
{
    const Qt::WindowType type = w->type();
    if (type != Qt::Window && type != Qt::Dialog)
        return false;
    const QWindow::Visibility v = w->visibility();
    return v != QWindow::Hidden && v != QWindow::Minimized;
}

bool isWindowObject(QObject *o)
{
    if (o->isWindowType())
        return true;
    const auto *widget = qobject_cast<QWidget *>(o);
    return widget && widget->isWindow();
}

} // namespace

// state_ can copy reported_ because reported_ is declared before it.
AppLifecycle::AppLifecycle(QObject *parent)
    : QObject(parent), reported_(QGuiApplication::applicationState()), state_(reported_)
{
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        reported_ = s;
        update();
    });
    qGuiApp->installEventFilter(this);
}

AppLifecycle::~AppLifecycle()
{
    if (qGuiApp)
        qGuiApp->removeEventFilter(this);
}

bool AppLifecycle::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::WindowStateChange:
        if (isWindowObject(watched))
            scheduleWindowCheck();
        break;
    default:
        break;
    }
    return false;
}

// Once the event has been handled, so the window's state is its new one.
void AppLifecycle::scheduleWindowCheck()
{
    // A burst of window events shares one queued check. checkWindows() clears the flag first, so
    // later changes queue a new one.
    if (checkQueued_)
        return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { checkWindows(); }, Qt::QueuedConnection);
}

void AppLifecycle::checkWindows()
{
    checkQueued_ = false;
    bool anyInSight = false;
    const auto windows = QGuiApplication::topLevelWindows();
    for (const QWindow *w : windows)
        if (inSight(w)) {
            anyInSight = true;
            break;
        }
    // An empty window list counts as out of sight too.
    windowsOutOfSight_ = !anyInSight;
    update();
}

void AppLifecycle::update()
{
    Qt::ApplicationState next = reported_;
    // Only Active and Inactive are lowered to Hidden; Suspended passes through. Since reported_ is
    // kept apart, restoring a window brings back Active without a new report from Qt.
    if (windowsOutOfSight_ && (next == Qt::ApplicationActive || next == Qt::ApplicationInactive))
        next = Qt::ApplicationHidden;
    if (next == state_)
        return;
    state_ = next;
    emit stateChanged(next);
}

} // namespace zuno

#include "moc_app_lifecycle.cpp"
