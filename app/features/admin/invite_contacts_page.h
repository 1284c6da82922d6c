// Stand-in for the page that invites phone contacts, until that page lands:
// a titled page with a back row.
#pragma once

#include "app_export.h"

#include <QWidget>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT InviteContactsPage : public QWidget {
    Q_OBJECT
public:
    explicit InviteContactsPage(ProviderContainer &container, QWidget *parent = nullptr);
};

} // namespace zuno
