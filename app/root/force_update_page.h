// The blocking page shown when the client is older than the minimum version the
// maker's API demands. It has no way back and no way onwards.
#pragma once

#include "app_export.h"

#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT ForceUpdatePage : public QWidget {
    Q_OBJECT
public:
    ForceUpdatePage(ProviderContainer &container, QString requiredVersion, QWidget *parent = nullptr);

    // "https://" + the current service host + "/download/".
    QUrl downloadUrl() const;
    // "立即更新": opens the download page; a failure shows nothing.
    QCoro::Task<> openDownload();

private:
    ProviderContainer &container_;
};

} // namespace zuno
