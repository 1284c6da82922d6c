// The screen of a signed-in user. A spinner until there is a ready snapshot;
// then, from 1000 logical pixels of width, the desktop layout, and below it the
// phone layout: four tab pages kept alive (only the selected one shown), the
// voice bar and the bottom tab bar with unread badges. Once after its first
// frame it flushes the send queue and, after an SMS sign-in, offers to match
// phone contacts.
#pragma once

#include "app_export.h"
#include "core/base/cell.h"

#include <QWidget>

#include <chrono>

#include <QCoroTask>

class QStackedLayout;
class QStackedWidget;

namespace zuno {

class CommunityTab;
class DesktopScaffold;
class DmTab;
class ProfileTab;
class ProgressSpinner;
class ProviderContainer;
class TextTabBar;
class VoiceBar;

class ZUNO_APP_EXPORT HomePage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDesktopMinWidth = 1000;
    // How long after the phone home is first built its hidden profile tab is
    // built too, so the first frame and the first clicks do not pay for it.
    static constexpr std::chrono::milliseconds kPrepareHiddenDelay{300};
    static inline const QString kContactsTitle = QStringLiteral("发现通讯录好友");
    static inline const QString kContactsText =
        QStringLiteral("ZUNO 可以匹配你手机通讯录中已注册的好友，是否允许访问通讯录？");

    explicit HomePage(ProviderContainer &container, QWidget *parent = nullptr);

    // The desktop layout, or null in the phone layout or while waiting.
    DesktopScaffold *desktop() const { return desktop_; }
    bool waiting() const;
    int tab() const { return tab_; }
    void setTab(int tab);
    // The phone layout's parts; null until the first snapshot arrived.
    QWidget *phone() const { return phone_; }
    TextTabBar *tabBar() const { return tabBar_; }
    CommunityTab *communityTab() const { return community_; }
    DmTab *friendsTab() const { return friends_; }
    DmTab *dmTab() const { return dms_; }
    ProfileTab *profileTab() const { return profile_; }
    QWidget *tabPage(int tab) const;

    QCoro::Task<> _maybeShowContactsPrompt();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void buildPhone();
    void updateBadges();
    void updateDmChannels();
    void afterFirstFrame();

    ProviderContainer &container_;
    QStackedLayout *stack_ = nullptr;
    QWidget *spinnerPage_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    QWidget *phone_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    TextTabBar *tabBar_ = nullptr;
    CommunityTab *community_ = nullptr;
    DmTab *friends_ = nullptr;
    DmTab *dms_ = nullptr;
    ProfileTab *profile_ = nullptr;
    VoiceBar *voiceBar_ = nullptr;
    DesktopScaffold *desktop_ = nullptr;
    int tab_ = 0;
    bool firstFrameDone_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno
