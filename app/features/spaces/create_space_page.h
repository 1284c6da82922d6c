// Stand-in for the page that creates or joins a space, until that page lands:
// a titled page with a back row.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT CreateSpacePage : public QWidget {
    Q_OBJECT
public:
    explicit CreateSpacePage(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
