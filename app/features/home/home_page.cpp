#include "features/home/home_page.h"

#include "features/home/desktop_scaffold.h"
#include "state/auth_controller.h"
#include "state/provider_container.h"

#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace zuno {

HomePage::HomePage(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("HomePage"));
    auto *col = new QVBoxLayout(this);
    user_ = new QLabel;
    user_->setObjectName(QStringLiteral("signedInUser"));
    user_->setTextFormat(Qt::PlainText);
    user_->setAlignment(Qt::AlignCenter);
    col->addWidget(user_);
    auto &auth = container.get(authProvider).stateCell();
    auto show = [this](const AuthState &s) {
        QString text;
        if (s.user)
            text = s.user->username().isEmpty() ? s.user->id() : s.user->username();
        else if (s.session)
            text = s.session->userId;
        user_->setText(text);
    };
    show(auth.peek());
    subs_ += auth.watch(show);
}

void HomePage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateLayout(event->size().width());
}

void HomePage::updateLayout(int width)
{
    const bool wide = width >= kDesktopMinWidth;
    if (wide && !desktop_) {
        desktop_ = new DesktopScaffold(container_);
        static_cast<QVBoxLayout *>(layout())->addWidget(desktop_, 1);
    } else if (!wide && desktop_) {
        delete desktop_;
        desktop_ = nullptr;
    }
}

} // namespace zuno
