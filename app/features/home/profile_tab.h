// The "我的" tab of the phone home: the signed-in user and the settings.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT ProfileTab : public QWidget {
    Q_OBJECT
public:
    explicit ProfileTab(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
