// The desktop channel panel's space menu button. Stand-in until the space
// menus land: its menu offers only the panel's own invite.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"

#include <QToolButton>

#include <functional>

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT ServerMenuButton : public QToolButton {
    Q_OBJECT
public:
    ServerMenuButton(ProviderContainer &container, const StoatServer &space, bool isOwner,
                     std::function<void()> onInvite, QWidget *parent = nullptr);
    // The panel keeps one button and hands it the space it shows.
    void setSpace(const StoatServer &space, bool isOwner);
    const StoatServer &space() const { return space_; }
    bool isOwner() const { return isOwner_; }

private:
    void openMenu();

    ProviderContainer &container_;
    StoatServer space_;
    bool isOwner_ = false;
    std::function<void()> onInvite_;
};

} // namespace zuno
