// Stand-in for the page that creates or joins a space, until that page lands:
// a titled page with a back row.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

// The desktop form: the page in a dialog of at most 440 x 640 over the
// window, closed by a click outside it.
ZUNO_APP_EXPORT void showCreateSpaceDialog(QWidget *context, ProviderContainer &container);

class ZUNO_APP_EXPORT CreateSpacePage : public QWidget {
    Q_OBJECT
public:
    explicit CreateSpacePage(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
