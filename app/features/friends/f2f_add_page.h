// Stand-in for the face-to-face friend page until the friends screens land.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT F2fAddPage : public QWidget {
    Q_OBJECT
public:
    explicit F2fAddPage(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
