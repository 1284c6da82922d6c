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
#include "core/ws/socket_event.h"
#include "features/chat/mention_popup.h"
#include "core/base/cell.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

#include <functional>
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

    // ---- composer ----
    // Sends the input and the staged attachments, or finishes an edit.
    void send();
    // A recorded voice message, uploaded for `channelId` while the view showed
    // `generation`: staged and sent with the composer's own send; when the view
    // has moved to another channel since, it goes alone to its own channel.
    void sendVoice(quint64 generation, const QString &channelId, const StoatAttachment &attachment);
    QCoro::Task<> retry(StoatMessage row);
    void notifyPush(const std::optional<QString> &messageId);
    void startReply(const StoatMessage &m);
    void startEdit(const StoatMessage &m);
    void cancelCompose();
    // A change the user made to the input.
    void onInputChanged(const QString &text);
    void applyMention(const MentionOption &option);
    QCoro::Task<> insertEmoji();
    void insertEmojiText(const QString &emoji);

    const std::optional<StoatMessage> &replyTarget() const { return replyTarget_; }
    const std::optional<StoatMessage> &editTarget() const { return editTarget_; }
    const std::optional<MentionQuery> &mentionQuery() const { return mention_; }
    MentionPopup *mentionPopup() const { return mentionPopup_; }
    const QList<StoatAttachment> &staged() const { return staged_; }
    // Running uploads (pictures, drops, pastes, voice messages); each adds one
    // while it runs.
    int uploadCount() const { return uploads_; }
    bool uploading() const { return uploads_ > 0; }
    void beginUpload();
    void endUpload();
    // Stages an uploaded file for the next send (the voice recorder uses it too).
    void stage(const StoatAttachment &attachment);
    void removeStaged(int index);
    void setRecording(bool recording);
    bool recording() const { return recording_; }

    // ---- attachments ----
    QCoro::Task<> pickAttachment();
    // Uploads one file and stages it; false when it failed.
    QCoro::Task<bool> uploadPicked(QString path, QString contentType, bool manageState = true);
    static QString contentTypeForName(const QString &fileName);
    QCoro::Task<> onFilesDropped(QStringList files);
    bool dragOver() const { return dragOver_; }
    QWidget *dropOverlay() const { return dropOverlay_; }
    QCoro::Task<> handleDesktopPaste();
    bool pasting() const { return pasting_; }
    // Writes the clipboard's picture as PNG to `path`; none when there is none.
    QCoro::Task<std::optional<QString>> clipboardImageTo(QString path);
    void insertClipboardText();
    // The view's private folder for pasted and copied pictures (0700), made on
    // first use and removed with the view.
    QString tempFolder();

    // ---- message actions ----
    struct MenuEntry {
        QString label;
        bool destructive = false;
    };
    // The title and entries the menu offers for `m`.
    QString actionsTitle(const StoatMessage &m) const;
    QList<MenuEntry> actionEntries(const StoatMessage &m) const;
    void showMessageActions(const StoatMessage &m, std::optional<QPoint> position);
    QCoro::Task<> toggleReaction(StoatMessage m, QString emoji);
    QCoro::Task<> togglePin(StoatMessage m);
    QCoro::Task<> showForwardPicker(StoatMessage m);
    // The channels a message may be forwarded to, in the picker's order.
    QList<StoatChannel> forwardTargets() const;
    QCoro::Task<> forwardTo(StoatChannel target, StoatMessage m);
    void shareMessage(const StoatMessage &m);
    void copyMessage(const StoatMessage &m);
    void copyMessageLink(const StoatMessage &m);
    QCoro::Task<> copyImageToClipboard(StoatMessage m);
    QCoro::Task<> saveMessageImages(StoatMessage m);
    QCoro::Task<> deleteMessageWithConfirm(StoatMessage m);

    // Replaces saveNetworkImageToGallery (tests).
    using SaveImageFunction = std::function<QCoro::Task<bool>(QWidget *, QString, QString, bool)>;
    void setSaveImageFunction(SaveImageFunction fn) { saveImage_ = std::move(fn); }

signals:
    // The composer's state changed (tests wait on it).
    void composerChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The list area or a state of it changed (tests wait on it).
    void stateChanged();

private:
    friend class ChatViewDropOverlay;
    QCoro::Task<> _loadHistory();
    QCoro::Task<> _sendNow(QString channelId, QString nonce, QString text, QList<StoatAttachment> attachments,
                           std::optional<StoatMessage> replyTo);
    QCoro::Task<> _finishEdit(StoatMessage target, QString text);
    void _updateMentionState();
    void _refreshInputBar();
    void _saveDraftLater(const QString &text);
    void _sendTyping(const QString &text);
    void _replaceRow(const QString &id, const std::function<StoatMessage(const StoatMessage &)> &change);
    void _onDragEntered(QPointF windowPos);
    void _onDragExited();
    void _onWindowDrop(const QStringList &paths, QPointF windowPos);
    void _watchDrops();
    void _buildComposer();
    void _resetComposerForSwitch();
    // False when the page failed (told to the user) or belongs to an older channel.
    QCoro::Task<bool> _fetchOlder();
    QCoro::Task<> _loadMore();
    void _onScroll();
    void _ensureAuthors();
    void _onEvent(const SocketEvent &event);
    void _open();
    void _putDraft();
    void _refreshTyping();
    void _refreshComposer();
    // When the signed-in member's time-out in this channel's space ends; none when not timed out.
    std::optional<QDateTime> _timeoutEnd() const;
    void _refreshContext();
    void _refreshContentContext();
    void _showListArea();
    void _setHighlight(const std::optional<QString> &id);
    void _onContentHit(const ContentHit &hit);
    void _watchChannel();
    std::shared_ptr<StoatClient> _client() const;
    // The push nudge on a given client: it needs no view.
    static void _pushNudge(std::shared_ptr<StoatClient> client, const std::optional<QString> &messageId);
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
    // composer
    std::optional<StoatMessage> replyTarget_;
    std::optional<StoatMessage> editTarget_;
    std::optional<MentionQuery> mention_;
    QList<StoatAttachment> staged_;
    int uploads_ = 0;
    bool recording_ = false;
    std::optional<qint64> lastTypingMs_;
    std::unique_ptr<ClockTimer> draftTimer_;
    QString draftText_;
    QString draftChannel_;
    bool dragOver_ = false;
    bool pasting_ = false;
    std::unique_ptr<QTemporaryDir> tempDir_;
    int tempSerial_ = 0;
    SaveImageFunction saveImage_;
    MentionPopup *mentionPopup_ = nullptr;
    QWidget *dropOverlay_ = nullptr;
    QPointer<QObject> dropSource_;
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
    std::unique_ptr<ClockTimer> timeoutTimer_;
    SubscriptionBag subs_;
    SubscriptionBag channelSubs_;
};

} // namespace zuno
