#include "features/home/desktop_scaffold.h"

#include "state/provider_container.h"
#include "state/ready_store.h"

#include <QLabel>
#include <QVBoxLayout>

namespace zuno {

DesktopScaffold::DesktopScaffold(ProviderContainer &container, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DesktopScaffold"));
    auto *col = new QVBoxLayout(this);
    label_ = new QLabel;
    label_->setObjectName(QStringLiteral("selectedChannel"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignCenter);
    col->addWidget(label_, 1);
    auto &selected = container.get(selectedChannelIdProvider);
    auto show = [this](const std::optional<QString> &id) {
        shown_ = id.value_or(QString());
        label_->setText(id ? QStringLiteral("频道 ") + *id : QStringLiteral("未选择频道"));
    };
    show(selected.peek());
    subs_ += selected.watch(show);
}

} // namespace zuno
