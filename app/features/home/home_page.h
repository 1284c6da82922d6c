// Stand-in for the home screen until the home lands: the signed-in user and,
// once the page is at least 1000 logical pixels wide, the desktop layout
// (`DesktopScaffold`) showing the selected channel.
#pragma once

#include "app_export.h"
#include "state/cell.h"

#include <QWidget>

class QLabel;

namespace zuno {

class DesktopScaffold;
class ProviderContainer;

class ZUNO_APP_EXPORT HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopMinWidth = 1000;

    explicit HomePage(ProviderContainer &container, QWidget *parent = nullptr);
    // The desktop layout, or null in the phone layout.
    DesktopScaffold *desktop() const { return desktop_; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateLayout(int width);

    ProviderContainer &container_;
    QLabel *user_ = nullptr;
    DesktopScaffold *desktop_ = nullptr;
    SubscriptionBag subs_;
};

} // namespace zuno
