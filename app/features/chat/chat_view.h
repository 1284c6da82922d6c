// The message list of one conversation with the composer under it: loads the
// newest page, pages further back while scrolling up, applies the channel's live
// events, jumps to a message and highlights it, returns to the newest message,
// shows who is typing and whether the user may send.
//
// Every history request carries the generation of the channel it was made for;
// a channel change raises it, so a late first page, older page or jump of the
// previous channel is dropped (a stale jump stops silently).
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_message.h"
#include "state/cell.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace zuno {

class ClockTimer;
class InputBar;
class VoiceBubbles;
class VoiceRecording;
class MessageListModel;
class MessageListView;
class ProviderContainer;
class StoatClient;
class Theme;
class TypingIndicator;
struct ContentHit;

class ZUNO_APP_EXPORT ChatView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageSize = 50;
    static constexpr int kMaxJumpPages = 40;
    static constexpr int kHighlightMs = 1600;
    static constexpr int kTypingPollMs = 2000;
    static constexpr int kJumpButtonOffset = 400;
    static constexpr int kLoadMoreDistance = 200;

    ChatView(ProviderContainer &container, StoatChannel channel, QWidget *parent = nullptr);
    ~ChatView() override;

    // A channel of another id resets the view; the same id only updates its record.
    void setChannel(const StoatChannel &channel);
    const StoatChannel &channel() const { return channel_; }

    // ---- state (read by tests and the page) ----
    MessageListModel &messages() const { return *model_; }
    bool loading() const { return loading_; }
    bool loadingMore() const { return loadingMore_; }
    bool hasMore() const { return hasMore_; }
    const std::optional<QString> &loadError() const { return loadError_; }
    bool showJumpButton() const { return showJumpButton_; }
    const std::optional<QString> &highlightedId() const { return highlightedId_; }
    const std::optional<QDateTime> &unreadSince() const { return unreadSince_; }
    const QSet<QString> &requestedAuthors() const { return requestedAuthors_; }
    const QSet<QString> &revealedBlocked() const { return revealedBlocked_; }
    bool typingShown() const { return typingShown_; }
    quint64 generation() const { return generation_; }
    bool canSend() const;
    QString disabledHint() const;
    // The names of the users typing now, the signed-in user left out.
    QStringList typerNames() const;

    MessageListView *listView() const { return list_; }
    InputBar *inputBar() const { return input_; }
    VoiceRecording *voiceRecording() const { return voice_; }
    VoiceBubbles *voiceBubbles() const { return voices_; }
    TypingIndicator *typingIndicator() const { return typing_; }
    QToolButton *jumpButton() const { return jumpButton_; }
    QLabel *stateLabel() const { return stateLabel_; }
    QPushButton *retryButton() const { return retryButton_; }

    // ---- operations ----
    QCoro::Task<> jumpToMessage(QString id);
    void jumpToLatest();
    void reveal(const QString &messageId);

    // Stand-ins for the message actions and the composer until they land: each
    // records its call.
    struct StandInCall {
        QString op; // "showMessageActions", "toggleReaction", "retry", "startReply"
        QString messageId;
        QString detail; // the emoji
        std::optional<QPoint> position;
    };
    void showMessageActions(const StoatMessage &m, std::optional<QPoint> position);
    QCoro::Task<> toggleReaction(StoatMessage m, QString emoji);
    void retry(const StoatMessage &m);
    void startReply(const StoatMessage &m);
    const QList<StandInCall> &standInCalls() const { return standInCalls_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The list area or a state of it changed (tests wait on it).
    void stateChanged();

private:
    QCoro::Task<> _loadHistory();
    // False when the page failed (told to the user) or belongs to an older channel.
    QCoro::Task<bool> _fetchOlder();
    QCoro::Task<> _loadMore();
    void _onScroll();
    void _ensureAuthors();
    void _onEvent(const QJsonObject &event);
    void _open();
    void _putDraft();
    void _refreshTyping();
    void _refreshComposer();
    void _refreshContext();
    void _refreshContentContext();
    void _showListArea();
    void _setHighlight(const std::optional<QString> &id);
    void _onContentHit(const ContentHit &hit);
    void _watchChannel();
    std::shared_ptr<StoatClient> _client() const;
    std::optional<QString> _selfId() const;

    ProviderContainer &container_;
    Theme &theme_;
    StoatChannel channel_;
    quint64 generation_ = 0;

    std::unique_ptr<MessageListModel> model_;
    bool loading_ = true;
    bool loadingMore_ = false;
    bool hasMore_ = true;
    std::optional<QString> loadError_;
    QSet<QString> requestedAuthors_;
    bool typingShown_ = false;
    bool showJumpButton_ = false;
    std::optional<QString> highlightedId_;
    std::optional<QDateTime> unreadSince_;
    QSet<QString> revealedBlocked_;
    QList<StandInCall> standInCalls_;
    QHash<QString, QString> shownNames_; // user id -> name the layouts were made with

    QStackedLayout *area_ = nullptr;
    QWidget *spinnerPage_ = nullptr;
    QWidget *errorPage_ = nullptr;
    QWidget *emptyPage_ = nullptr;
    QLabel *stateLabel_ = nullptr;
    QLabel *emptyLabel_ = nullptr;
    QPushButton *retryButton_ = nullptr;
    QWidget *listPage_ = nullptr;
    MessageListView *list_ = nullptr;
    QToolButton *jumpButton_ = nullptr;
    TypingIndicator *typing_ = nullptr;
    InputBar *input_ = nullptr;
    VoiceRecording *voice_ = nullptr;
    VoiceBubbles *voices_ = nullptr;

    std::unique_ptr<ClockTimer> typingPoll_;
    std::unique_ptr<ClockTimer> highlightTimer_;
    SubscriptionBag subs_;
    SubscriptionBag channelSubs_;
};

} // namespace zuno
