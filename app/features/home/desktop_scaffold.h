// The home of a window at least 1000 wide: the rail, the second column (the
// space's channels, the conversations or the friends), the main area (the
// embedded chat of the selected channel, a placeholder, or the profile) and,
// on demand, the space's members, with the voice bar under them. It owns the
// desktop's navigation state, reset whenever the layout is created again, and
// its keyboard shortcuts (Ctrl+K, Ctrl+Alt+Up, Ctrl+Alt+Down).
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_server.h"
#include "core/base/cell.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

class QHBoxLayout;
class QLabel;
class QStackedLayout;
class QStackedWidget;

namespace zuno {

class ChatPage;
class ClockTimer;
class DesktopChannelPanel;
class DesktopContactsList;
class DesktopDmList;
class DesktopMemberPanel;
class DesktopProfilePanel;
class DesktopRail;
class ProgressSpinner;
class ProviderContainer;
class Theme;
class VoiceBar;

class ZUNO_APP_EXPORT DesktopScaffold : public QWidget {
    Q_OBJECT
public:
    enum Tab { Spaces = 0, Direct = 1, Me = 2, Friends = 3 };
    static constexpr int kSecondPanelWidth = 300;
    static inline const QString kNoSpaces = QStringLiteral("还没有加入任何空间");
    static inline const QString kPlaceholder = QStringLiteral("选择一个频道开始聊天");
    static inline const QString kPlaceholderHint = QStringLiteral("从左侧列表选择频道，或按 Ctrl+K 全局搜索");
    // How long the layout rests on a space's channel before the hidden member
    // panel is built and its rows prepared for it.
    static constexpr std::chrono::milliseconds kPrepareMembersDelay{300};

    explicit DesktopScaffold(ProviderContainer &container, QWidget *parent = nullptr);
    ~DesktopScaffold() override;

    // The fonts the layout's panels paint with, opened ahead at idle.
    static QList<QFont> panelFonts(const Theme &theme);

    int tab() const { return tab_; }
    bool showMembers() const { return showMembers_; }
    bool searchOpen() const { return searchOpen_; }
    bool maximized() const { return maximized_; }
    bool waiting() const;

    void onTab(int tab);
    void onSelectServer(const QString &serverId);
    void onOpenChannel(const StoatChannel &channel);
    QCoro::Task<> _openContact(QString userId);
    void _cycleChannel(int direction);
    // Ctrl+K: one search page at a time.
    void openSearchFromKeyboard();

    // How a voice channel that is not the connected call is joined; tests
    // record the calls instead.
    void setVoiceJoiner(std::function<void(const StoatChannel &)> join) { joinVoice_ = std::move(join); }

    DesktopRail *rail() const { return rail_; }
    QWidget *secondPanel() const { return second_; }
    DesktopChannelPanel *channelPanel() const { return channelPanel_; }
    DesktopDmList *dmList() const { return dmList_; }
    DesktopContactsList *contactsList() const { return contacts_; }
    QLabel *noSpacesLabel() const { return noSpaces_; }
    QWidget *placeholder() const { return placeholder_; }
    // The chat page while the main area shows it, else null.
    ChatPage *chatPage() const;
    DesktopProfilePanel *profilePanel() const { return profile_; }
    // The member panel while shown, else null.
    DesktopMemberPanel *memberPanel() const;
    VoiceBar *voiceBar() const { return voiceBar_; }
    // The current second-column page, or null on the "me" tab.
    QWidget *secondPanelPage() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void queueRefresh();
    bool takesShortcuts() const;
    void prepareMembers();
    QCoro::Task<> runSearch();

    ProviderContainer &container_;
    int tab_ = Spaces;
    bool showMembers_ = false;
    bool searchOpen_ = false;
    bool maximized_ = false;
    bool focusTaken_ = false;
    bool refreshQueued_ = false;
    // Channel ids of every space, for the conversations' unread sum; built
    // again only when the spaces change.
    QList<StoatServer> spaceIdsFrom_;
    QSet<QString> spaceChannelIds_;
    std::function<void(const StoatChannel &)> joinVoice_;

    QStackedLayout *outer_ = nullptr;
    QWidget *spinnerPage_ = nullptr;
    QWidget *content_ = nullptr;
    QHBoxLayout *row_ = nullptr;
    DesktopRail *rail_ = nullptr;
    QWidget *second_ = nullptr;
    QStackedWidget *secondStack_ = nullptr;
    DesktopChannelPanel *channelPanel_ = nullptr;
    QLabel *noSpaces_ = nullptr;
    DesktopDmList *dmList_ = nullptr;
    DesktopContactsList *contacts_ = nullptr;
    QStackedWidget *main_ = nullptr;
    QWidget *placeholder_ = nullptr;
    QPointer<ChatPage> chat_;
    DesktopProfilePanel *profile_ = nullptr;
    DesktopMemberPanel *members_ = nullptr;
    std::unique_ptr<ClockTimer> prepareMembersTimer_;
    VoiceBar *voiceBar_ = nullptr;
    SubscriptionBag subs_;
};

} // namespace zuno
