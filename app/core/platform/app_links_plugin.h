// Incoming links (the "zuno" scheme and the product's web links): the one that
// started the program and those the system hands to the running program.
#pragma once

#include "core/platform/plugin_registry.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

namespace zuno {

class AppLinksPlugin : public QObject, public PlatformPlugin {
    Q_OBJECT
public:
    static constexpr const char *kName = "app_links";
    // The link the program was started with, or none.
    virtual QCoro::Task<std::optional<QString>> getInitialLink() = 0;

signals:
    // A link handed to the running program (a second start, the system).
    void linkReceived(const QString &link);
};

} // namespace zuno
