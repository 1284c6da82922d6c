// The "社区" tab: the rail of spaces beside the panel of the shown space (the
// selected one, else the first), or a placeholder text without spaces.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "core/base/cell.h"

#include <QWidget>

#include <optional>

class QLabel;
class QStackedLayout;

namespace zuno {

class ChannelPanel;
class ProviderContainer;
class ServerRail;

// The space shown for a selection: the selected one, else the first, else none.
ZUNO_APP_EXPORT std::optional<StoatServer> shownServer(const QList<StoatServer> &servers,
                                                      const std::optional<QString> &selectedId);

class ZUNO_APP_EXPORT CommunityTab : public QWidget {
    Q_OBJECT
public:
    static inline const QString kNoSpaces = QStringLiteral("还没有加入任何空间");

    explicit CommunityTab(ProviderContainer &container, QWidget *parent = nullptr);

    ServerRail *rail() const { return rail_; }
    ChannelPanel *panel() const { return panel_; } // null until a space is shown
    QLabel *placeholder() const { return empty_; }

private:
    void rebuild();

    ProviderContainer &container_;
    ServerRail *rail_ = nullptr;
    QStackedLayout *stack_ = nullptr;
    QLabel *empty_ = nullptr;
    ChannelPanel *panel_ = nullptr;
    SubscriptionBag subs_;
};

} // namespace zuno
