#include "features/home/desktop_scaffold.h"

#include "features/chat/chat_page.h"
#include "features/chat/member_drawer.h"
#include "state/provider_container.h"
#include "state/ready_store.h"
#include "state/ready_views.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedLayout>

namespace zuno {

DesktopScaffold::DesktopScaffold(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("DesktopScaffold"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *pane = new QWidget;
    stack_ = new QStackedLayout(pane);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("selectedChannel"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    stack_->addWidget(label_);
    row->addWidget(pane, 1);
    auto &selected = container.get(selectedChannelIdProvider);
    show(selected.peek());
    subs_ += selected.watch([this](const std::optional<QString> &id) { show(id); });
    subs_ += container.get(channelsProvider).watch([this, &selected](const ChannelMap &) { show(selected.peek()); });
}

ChatPage *DesktopScaffold::chatPage() const
{
    return page_.data();
}

void DesktopScaffold::show(const std::optional<QString> &id)
{
    shown_ = id.value_or(QString());
    const StoatChannel *channel = id ? container_.get(channelsProvider).peek().find(*id) : nullptr;
    if (!channel) {
        label_->setText(id ? QStringLiteral("频道 ") + *id : QStringLiteral("未选择频道"));
        stack_->setCurrentWidget(label_);
        return;
    }
    if (!page_) {
        page_ = new ChatPage(container_, *channel, true, [this] {
            membersShown_ = !membersShown_;
            if (members_)
                members_->setVisible(membersShown_);
        });
        stack_->addWidget(page_);
    } else {
        page_->setChannel(*channel);
    }
    if (members_ && (!channel->server() || members_->serverId() != *channel->server())) {
        delete members_;
        members_ = nullptr;
    }
    if (!members_ && channel->server()) {
        members_ = new MemberDrawer(container_, *channel->server());
        static_cast<QHBoxLayout *>(layout())->addWidget(members_);
    }
    if (members_)
        members_->setVisible(membersShown_);
    stack_->setCurrentWidget(page_);
}

} // namespace zuno
