#pragma once

#include "core/platform/app_links_plugin.h"

#include <QPointer>
#include <QStringList>

class QWidget;
class SingleInstance;

// Links on the desktop: the program's argument (the .desktop handler of
// x-scheme-handler/zuno passes it) and links that later starts hand over
// through the single-instance socket. Any hand-over brings the window forward.
class QtAppLinksPlugin final : public zuno::AppLinksPlugin {
    Q_OBJECT
public:
    QtAppLinksPlugin(QStringList arguments, SingleInstance *instance, QWidget *window);

    QCoro::Task<std::optional<QString>> getInitialLink() override;

    // The first argument that looks like a link ("scheme:..."), or none.
    static std::optional<QString> linkFromArguments(const QStringList &arguments);

private:
    std::optional<QString> initial_;
    QPointer<QWidget> window_;
};
