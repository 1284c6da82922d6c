// The application's lifecycle as the client reacts to it: Qt's application
// state, except that a client whose windows are all minimised or hidden counts
// as Hidden. Linux desktops only ever report Active and Inactive, so without
// this the client would never learn it is out of sight.
#pragma once

#include "app_export.h"

#include <QObject>

namespace zuno {

class ZUNO_APP_EXPORT AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject *parent = nullptr);
    ~AppLifecycle() override;

    Qt::ApplicationState state() const { return state_; }

signals:
    // Only on a change.
    void stateChanged(Qt::ApplicationState state);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void scheduleWindowCheck();
    void checkWindows();
    void update();

    Qt::ApplicationState reported_;
    // Known only from a window's change: before one, Qt's word is taken.
    bool windowsOutOfSight_ = false;
    bool checkQueued_ = false;
    Qt::ApplicationState state_;
};

} // namespace zuno
