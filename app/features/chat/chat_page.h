// The screen of one conversation: a header (channel icon, name, description,
// the presence count of a space, and the search, pinned and member buttons)
// over the ChatView. The desktop shell shows it embedded in its chat pane; the
// phone lists push it as a page with its own back row and member drawer.
// Ctrl+F opens the channel search whenever the page is shown with nothing over
// it, wherever the focus is.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_message.h"
#include "core/base/cell.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QStackedLayout;
class QToolButton;

namespace zuno {

class ElidedText;
enum class Icon;

class ChatView;
class MemberDrawer;
class MessageTile;
class ProviderContainer;
class Theme;

// The pinned messages sheet's content: a spinner, a failure or empty text, or
// the list; a tap closes the sheet with the message id.
class ZUNO_APP_EXPORT PinnedMessagesSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("置顶消息加载失败");
    static inline const QString kEmpty = QStringLiteral("暂无置顶消息");

    PinnedMessagesSheet(ProviderContainer &container, QWidget *parent = nullptr);
    void setFailed();
    void setMessages(const QList<StoatMessage> &messages);
    bool loading() const { return loading_; }
    QString shownText() const;
    QList<MessageTile *> tiles() const;

private:
    ProviderContainer &container_;
    Theme &theme_;
    bool loading_ = true;
    QStackedLayout *stack_ = nullptr;
    QLabel *text_ = nullptr;
    QWidget *list_ = nullptr;
};

class ZUNO_APP_EXPORT ChatPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 60;
    // The least room above and below the header's lines.
    static constexpr int kHeaderPadding = 8;
    static constexpr double kPinnedSheetShare = 0.6;
    static constexpr int kHeaderIconPx = 22;
    static constexpr int kChannelIconPx = 20;

    ChatPage(ProviderContainer &container, StoatChannel channel, bool embedded = false,
             std::function<void()> onToggleMembers = {}, QWidget *parent = nullptr);
    ~ChatPage() override;

    // The desktop shell shows another channel in the same page: the view resets.
    void setChannel(const StoatChannel &channel);
    const StoatChannel &channel() const { return channel_; }
    bool embedded() const { return embedded_; }
    void setOnToggleMembers(std::function<void()> fn) { onToggleMembers_ = std::move(fn); }

    ChatView *chatView() const;
    QToolButton *searchButton() const { return searchButton_; }
    QToolButton *pinnedButton() const { return pinnedButton_; }
    QToolButton *membersButton() const { return membersButton_; } // null outside a space
    ElidedText *titleLabel() const { return title_; }
    ElidedText *descriptionLabel() const { return description_; }
    QLabel *channelIconLabel() const { return icon_; }
    // A speaker for a voice channel, a hash sign otherwise (shown only in a space).
    Icon channelIcon() const;
    QLabel *presenceLabel() const { return presence_; } // null outside a space or in the phone form
    // The header bar's height; its bottom row is the line under it.
    int headerHeight() const { return headerHeight_; }
    // Whether the page's keys act now: shown, with no sheet, menu or dialog over it.
    bool takesKeys() const;
    // The open end drawer of the phone form, or null.
    MemberDrawer *memberDrawer() const;
    int onlineCount() const { return online_; }
    int totalCount() const { return total_; }
    int searchOpenings() const { return searchOpenings_; }
    bool searchOpen() const { return searchOpen_; }

    QCoro::Task<> _openSearch();
    QCoro::Task<> _showPinnedSheet();

signals:
    // The header grew or shrank (a text size, a description shown or gone).
    void headerHeightChanged(int height);

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build();
    void _buildAppBarActions(QLayout *row);
    void _refreshHeader();
    void _refreshPresence();
    void _onMembersButton();
    void _openDrawer();

    ProviderContainer &container_;
    Theme &theme_;
    StoatChannel channel_;
    bool embedded_;
    std::function<void()> onToggleMembers_;
    QPointer<ChatView> view_;
    QWidget *header_ = nullptr;
    QLabel *icon_ = nullptr;
    // One line each, cut with an ellipsis when the header is narrow.
    ElidedText *title_ = nullptr;
    ElidedText *description_ = nullptr;
    QLabel *presence_ = nullptr;
    QWidget *presenceDot_ = nullptr;
    QToolButton *searchButton_ = nullptr;
    QToolButton *pinnedButton_ = nullptr;
    QToolButton *membersButton_ = nullptr;
    QPointer<QWidget> drawerOverlay_;
    int headerHeight_ = 0;
    int online_ = 0;
    int total_ = 0;
    int searchOpenings_ = 0;
    bool searchOpen_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno
