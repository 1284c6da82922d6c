// Stand-in for the desktop shell of the home screen until the home lands: it
// shows which channel `selectedChannelIdProvider` holds, which is all the
// notification shell relies on.
#pragma once

#include "app_export.h"
#include "state/cell.h"

#include <QWidget>

class QLabel;

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT DesktopScaffold : public QWidget {
    Q_OBJECT
public:
    explicit DesktopScaffold(ProviderContainer &container, QWidget *parent = nullptr);
    // The id shown, empty when no channel is selected.
    QString shownChannelId() const { return shown_; }

private:
    QLabel *label_ = nullptr;
    QString shown_;
    SubscriptionBag subs_;
};

} // namespace zuno
