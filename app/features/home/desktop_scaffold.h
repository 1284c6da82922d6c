// Stand-in for the desktop shell of the home screen until the home lands: one
// embedded chat page for the channel `selectedChannelIdProvider` holds (kept and
// given each newly selected channel), and a member panel its header toggles.
#pragma once

#include "app_export.h"
#include "state/cell.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QStackedLayout;

namespace zuno {

class ChatPage;
class MemberDrawer;
class ProviderContainer;

class ZUNO_APP_EXPORT DesktopScaffold : public QWidget {
    Q_OBJECT
public:
    explicit DesktopScaffold(ProviderContainer &container, QWidget *parent = nullptr);
    // The id shown, empty when no channel is selected.
    QString shownChannelId() const { return shown_; }
    ChatPage *chatPage() const;
    bool membersShown() const { return membersShown_; }

private:
    void show(const std::optional<QString> &id);

    ProviderContainer &container_;
    QStackedLayout *stack_ = nullptr;
    QLabel *label_ = nullptr;
    QPointer<ChatPage> page_;
    MemberDrawer *members_ = nullptr;
    bool membersShown_ = false;
    QString shown_;
    SubscriptionBag subs_;
};

} // namespace zuno
