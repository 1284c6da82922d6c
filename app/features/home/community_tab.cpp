/*
 * Lays out a rail of spaces beside a stacked pane and keeps both in step with the server list and
 * the selected server id. Either cell's watcher leads to rebuild(), which resolves the space
 * through shownServer(), hands the result to the rail and then shows the placeholder or the
 * channel panel. That panel is created for the first space shown and afterwards given each later
 * one.
 */
#include "features/home/community_tab.h"

#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/home/channel_panel.h"
#include "features/home/server_rail.h"
#include "core/base/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

namespace zuno {

std::optional<StoatServer> shownServer(const QList<StoatServer> &servers, const std::optional<QString> &selectedId)
{
    // An id that matches no server falls through to the first one: servers A and B with the id C
    // give A.
    if (selectedId)
        for (const StoatServer &s : servers)
            if (s.id() == *selectedId)
                return s;
    if (servers.isEmpty())
        return std::nullopt;
    return servers.first();
}

CommunityTab::CommunityTab(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("CommunityTab"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    rail_ = new ServerRail(container);
    row->addWidget(rail_);
    auto *pane = new QWidget;
    stack_ = new QStackedLayout(pane);
    empty_ = plainLabel(kNoSpaces);
    empty_->setObjectName(QStringLiteral("noSpacesText"));
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setAutoFillBackground(true);
    Theme &theme = container.get(themeProvider);
    theme.bind(empty_, [this, &theme] {
        QPalette pal = empty_->palette();
        pal.setColor(QPalette::Window, theme.colors().surfaceContainer);
        empty_->setPalette(pal);
    });
    stack_->addWidget(empty_);
    row->addWidget(pane, 1);
    subs_ += container.get(serversProvider).watch([this](const QList<StoatServer> &) { rebuild(); });
    subs_ += container.get(selectedServerIdProvider).watch([this](const std::optional<QString> &) { rebuild(); });
    rebuild();
}

void CommunityTab::rebuild()
{
    const QList<StoatServer> &servers = container_.get(serversProvider).get();
    const std::optional<StoatServer> shown = shownServer(servers, container_.get(selectedServerIdProvider).peek());
    rail_->setServers(servers, shown ? std::optional<QString>(shown->id()) : std::nullopt);
    if (!shown) {
        stack_->setCurrentWidget(empty_);
        return;
    }
    // Once built, the panel stays in the stack even when the spaces run out, so panel() can be
    // non-null while the placeholder is what shows.
    if (!panel_) {
        panel_ = new ChannelPanel(container_, *shown);
        stack_->addWidget(panel_);
    } else {
        panel_->setServer(*shown);
    }
    stack_->setCurrentWidget(panel_);
}

} // namespace zuno

#include "moc_community_tab.cpp"
