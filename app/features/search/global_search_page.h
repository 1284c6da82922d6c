// The search over every conversation. Stand-in until the global search lands: a
// titled page that returns nothing when closed.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT GlobalSearchPage : public QWidget {
    Q_OBJECT
public:
    explicit GlobalSearchPage(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
