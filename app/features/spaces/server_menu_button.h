// The desktop channel panel's space menu: a three-dot button whose popup opens
// at one fixed place near the window's top-left corner. It looks at ownership
// only: invite for everyone; create a channel, the name, the icon and deleting
// for the owner; leaving for everyone else.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "core/widgets/icon_font.h"

#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <QCoroTask>

#include <functional>

namespace zuno {

class FormDialog;
class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT ServerMenuButton : public QToolButton {
    Q_OBJECT
public:
    struct MenuItem {
        QString value;
        Icon icon;
        QString label;
        bool destructive = false;
        bool operator==(const MenuItem &) const = default;
    };
    static QList<MenuItem> menuItems(bool isOwner);

    ServerMenuButton(ProviderContainer &container, const StoatServer &space, bool isOwner,
                     std::function<void()> onInvite, QWidget *parent = nullptr);
    // The panel keeps one button and hands it the space it shows.
    void setSpace(const StoatServer &space, bool isOwner);
    const StoatServer &space() const { return space_; }
    bool isOwner() const { return isOwner_; }

    // The open popup, or null.
    QMenu *menu() const { return menu_; }
    // The colour an item's icon and label are drawn in.
    static QColor itemColor(const Theme &theme, const MenuItem &item);
    void openMenu();

    FormDialog *_createChannel(QWidget *context);
    FormDialog *_renameServer(QWidget *context);
    QCoro::Task<> _changeIcon(QWidget *context);
    QCoro::Task<> _deleteOrLeave(QWidget *context);

private:
    void run(const QString &value);

    ProviderContainer &container_;
    StoatServer space_;
    bool isOwner_ = false;
    std::function<void()> onInvite_;
    QPointer<QMenu> menu_;
};

} // namespace zuno
