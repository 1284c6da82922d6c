// The shell around the signed-in pages: message banners, connection bars and
// the reactions to the application's lifecycle and the network.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT NotificationShell : public QWidget {
    Q_OBJECT
public:
    explicit NotificationShell(ProviderContainer &container, QWidget *parent = nullptr);
    ~NotificationShell() override;

private:
    ProviderContainer &container_;
};

} // namespace zuno
