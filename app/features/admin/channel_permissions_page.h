// Stand-in until the page lands: a titled page with a back row.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT ChannelPermissionsPage : public QWidget {
    Q_OBJECT
public:
    ChannelPermissionsPage(ProviderContainer &container, const QString &channelId, QWidget *parent = nullptr);
};

} // namespace zuno
