// The client of the service host: the chat server's REST API, its file server,
// the link-preview service, the maker's API and the admin API's header link.
//
// One object per InstanceConfig, with one network manager for all of its calls.
// Every call is a task; failures are exceptions:
// - HttpError for every answer outside 2xx, time-outs and network failures
//   (status 0 when no answer came), and for answers that lack the id a call needs;
// - ApiNotOpenException for a 404 or 501 of the maker's wrapped calls;
// - JsonTypeError for a 2xx answer of the wrong shape where a call needs an object.
// Every id put into a path is encoded as one segment (HttpClient::pathSegment).
//
// Only calls that speak to the chat server's REST API or the maker's API can end
// the session: a 401 to a request that carried the current token calls
// onUnauthorized (never for "/auth/session" paths). Uploads, previews, file
// downloads and the header link never do.
#pragma once

#include "config/app_settings.h"
#include "config/instance_config.h"
#include "core/api/api_not_open_exception.h"
#include "core/api/api_results.h"
#include "core/api/http_client.h"
#include "core/api/session.h"
#include "core/models/stoat_category.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_message.h"
#include "core/models/stoat_permission_override.h"
#include "core/models/stoat_role.h"
#include "core/models/stoat_user.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace zuno {

class Clock;

// Time limits of the client's requests (tests make them short).
struct StoatClientTimeouts {
    std::chrono::milliseconds connect{10000};
    std::chrono::milliseconds receive{20000};
    std::chrono::milliseconds uploadConnect{10000};
    std::chrono::milliseconds uploadReceive{120000};
    std::chrono::milliseconds embedConnect{10000};
    std::chrono::milliseconds embedReceive{15000};
    std::chrono::milliseconds headerLinkConnect{8000};
    std::chrono::milliseconds headerLinkReceive{8000};
};

class StoatClient : public QObject {
    Q_OBJECT
public:
    // How long a fetched header link is served from the cache.
    static constexpr std::chrono::seconds headerLinkLifetime{300};

    StoatClient(InstanceConfig config, const AppSettings &settings, Clock &clock, StoatClientTimeouts timeouts = {},
                QObject *parent = nullptr);
    ~StoatClient() override;

    const InstanceConfig &config() const { return _config; }

    // Read when a request is built: requests already sent keep the header they had.
    std::optional<QString> sessionToken;
    // Called on a 401 to a request that carried the current token (see above).
    std::function<void()> onUnauthorized;

    // ---- sign-in and sign-out ----------------------------------------------------
    // Sets sessionToken. An answer without a token fails with an HttpError whose
    // text holds "登录响应缺少 token".
    QCoro::Task<Session> login(QString account, QString password);
    // Clears sessionToken whether the request succeeds or fails.
    QCoro::Task<> logout();

    // ---- users -------------------------------------------------------------------
    QCoro::Task<StoatUser> fetchSelf();
    QCoro::Task<StoatUser> fetchUser(QString userId);
    QCoro::Task<StoatChannel> openDm(QString userId);
    QCoro::Task<StoatUser> acceptFriend(QString userId);
    QCoro::Task<HttpResponse> removeFriend(QString userId);
    QCoro::Task<StoatUser> blockUser(QString userId);
    QCoro::Task<StoatUser> unblockUser(QString userId);
    // Either may be none (sent as null).
    QCoro::Task<> editSelfStatus(std::optional<QString> presence, std::optional<QString> text);
    QCoro::Task<> setPresence(QString presence);
    QCoro::Task<> editSelfAvatar(QString fileId);

    // ---- messages ----------------------------------------------------------------
    // 50 messages in the server's order (newest first), before the given id when set.
    // Answers of another shape give an empty list; elements that are not messages are dropped.
    QCoro::Task<QList<StoatMessage>> fetchMessages(QString channelId, std::optional<QString> before = std::nullopt);
    // The new message's id; none when the server stored it but answered without one.
    // replies: the reply objects ({"id", "mention"}), an empty list when none.
    QCoro::Task<std::optional<QString>> sendMessage(QString channelId, QString content, QString nonce,
                                                    std::optional<QStringList> attachments = std::nullopt,
                                                    std::optional<QJsonArray> replies = std::nullopt);
    QCoro::Task<HttpResponse> editMessage(QString channelId, QString messageId, QString content);
    QCoro::Task<HttpResponse> deleteMessage(QString channelId, QString messageId);
    QCoro::Task<HttpResponse> reactMessage(QString channelId, QString messageId, QString emoji);
    QCoro::Task<HttpResponse> unreactMessage(QString channelId, QString messageId, QString emoji);
    QCoro::Task<> pinMessage(QString channelId, QString messageId);
    QCoro::Task<> unpinMessage(QString channelId, QString messageId);
    QCoro::Task<QList<StoatMessage>> fetchPinnedMessages(QString channelId);
    QCoro::Task<QList<StoatMessage>> searchMessages(QString channelId, QString query, int limit = 50);

    // ---- calls -------------------------------------------------------------------
    QCoro::Task<CallJoinInfo> joinCall(QString channelId);
    // Never fails.
    QCoro::Task<> leaveCall(QString channelId);

    // ---- uploads: the file is streamed from disk; the result is the file id ------
    QCoro::Task<QString> uploadAttachment(QString path, QString fileName);
    QCoro::Task<QString> uploadAvatar(QString path, QString fileName);
    QCoro::Task<QString> uploadServerIcon(QString path, QString fileName);
    QCoro::Task<QString> uploadServerBanner(QString path, QString fileName);
    // A file of the service host's file server (an address built by InstanceConfig::fileUrl).
    // Other hosts are refused without a request; the session token is not sent.
    QCoro::Task<QByteArray> downloadFile(QString url);

    // ---- spaces ------------------------------------------------------------------
    QCoro::Task<CreatedServer> createServer(QString name);
    QCoro::Task<HttpResponse> editServer(QString serverId, QString name);
    QCoro::Task<HttpResponse> editServerIcon(QString serverId, QString fileId);
    QCoro::Task<HttpResponse> editServerBanner(QString serverId, QString fileId);
    QCoro::Task<HttpResponse> editServerCategories(QString serverId, QList<StoatCategory> categories);
    QCoro::Task<HttpResponse> leaveOrDeleteServer(QString serverId);

    // ---- channels ----------------------------------------------------------------
    QCoro::Task<QString> createChannel(QString serverId, QString name, bool voice);
    QCoro::Task<HttpResponse> editChannel(QString channelId, QString name);
    QCoro::Task<HttpResponse> editChannelDescription(QString channelId, QString description);
    // An override of none, or with allow and deny both 0, is written as null.
    QCoro::Task<HttpResponse> editChannelPermissionOverrides(
        QString channelId, std::optional<StoatPermissionOverride> defaultOverride,
        OrderedMap<QString, std::optional<StoatPermissionOverride>> roleOverrides);
    QCoro::Task<HttpResponse> deleteChannel(QString channelId);
    // The invite code; an answer without one fails with "邀请码生成失败".
    QCoro::Task<QString> createInvite(QString channelId);

    // ---- invites -----------------------------------------------------------------
    QCoro::Task<QList<InviteEntry>> fetchServerInvites(QString serverId);
    QCoro::Task<HttpResponse> deleteInvite(QString code);
    QCoro::Task<HttpResponse> joinServer(QString code);
    // The space an invite code leads to ("server_id" of GET "/invites/" + code);
    // none for a group's invite or an answer without one.
    QCoro::Task<std::optional<QString>> fetchInviteServerId(QString code);
    // The code in a pasted text: the letters and digits after "/invite/" or
    // "/invites/", else the trimmed text.
    static QString extractInviteCode(const QString &text);

    // ---- members -----------------------------------------------------------------
    // {"members": [...], "users": [...]}: the object elements of each list.
    QCoro::Task<QJsonObject> fetchServerMembersRaw(QString serverId);
    QCoro::Task<HttpResponse> kickMember(QString serverId, QString userId);
    // No time removes the time-out.
    QCoro::Task<HttpResponse> editMemberTimeout(QString serverId, QString userId, std::optional<QDateTime> until);
    QCoro::Task<HttpResponse> setMemberRoles(QString serverId, QString userId, QStringList roleIds);
    QCoro::Task<HttpResponse> editMemberNickname(QString serverId, QString userId, QString nickname);
    QCoro::Task<HttpResponse> editMemberVoice(QString serverId, QString userId, std::optional<bool> canPublish,
                                              std::optional<bool> canReceive);

    // ---- bans --------------------------------------------------------------------
    QCoro::Task<HttpResponse> banMember(QString serverId, QString userId);
    QCoro::Task<HttpResponse> unbanMember(QString serverId, QString userId);
    QCoro::Task<QList<BanEntry>> fetchBans(QString serverId);

    // ---- roles -------------------------------------------------------------------
    QCoro::Task<StoatRole> createRole(QString serverId, QString name, std::optional<qint64> rank = std::nullopt);
    QCoro::Task<StoatRole> editRole(QString serverId, QString roleId, std::optional<QString> name = std::nullopt,
                                    std::optional<QString> colour = std::nullopt,
                                    std::optional<qint64> rank = std::nullopt,
                                    std::optional<PermissionBits> permissions = std::nullopt);
    QCoro::Task<HttpResponse> deleteRole(QString serverId, QString roleId);

    // ---- audit log ---------------------------------------------------------------
    QCoro::Task<QJsonObject> fetchAuditLogs(QString serverId, std::optional<QString> before = std::nullopt,
                                            QStringList types = {}, std::optional<QString> user = std::nullopt);

    // ---- the maker's API ---------------------------------------------------------
    QCoro::Task<> sendSmsCode(QString phone);
    QCoro::Task<Session> loginByPhone(QString phone, QString code);
    QCoro::Task<QrTicket> createQrTicket();
    QCoro::Task<QJsonObject> fetchQrStatus(QString ticket);
    QCoro::Task<> deleteAccount();
    // The token travels in the body, not in the header.
    QCoro::Task<> editUsername(QString phone, QString username);
    QCoro::Task<> submitRealname(QString name, QString idNumber);
    // The minimum version of the client, or none.
    QCoro::Task<std::optional<QString>> fetchMinVersion();
    QCoro::Task<HttpResponse> pushNotify(QString messageId);
    QCoro::Task<QList<StoatUser>> matchContacts(QStringList phones);
    QCoro::Task<QString> setupServerFromTemplate(QString name, QList<TemplateChannel> channels,
                                                 QList<TemplateRole> roles);
    QCoro::Task<F2fQrToken> f2fCreateToken(QString prevTokenId);
    QCoro::Task<std::optional<QJsonObject>> f2fCurrentSession();
    QCoro::Task<QJsonObject> f2fSessionStatus(QString sessionId);
    QCoro::Task<F2fPositionResult> f2fReportPosition(QString sessionId, double lat, double lng, double accuracy,
                                                     qint64 collectedAt);
    QCoro::Task<QJsonObject> f2fConfirm(bool accept, QString sessionId);
    QCoro::Task<QJsonObject> agoraVoiceToken(QString channelId);
    QCoro::Task<std::optional<QString>> agoraPeerIdentity(QString channelId, qint64 rtcUid);
    // None when the report was taken, else the text to show.
    QCoro::Task<std::optional<QString>> submitSafetyReport(QString targetType, QString targetId, QString reason,
                                                           QString detail);
    // None for any error of the HTTP layer.
    QCoro::Task<std::optional<QString>> fetchWalletAddress(QString userId);
    // A request the caller built whole (full address, its own headers), sent through
    // the main client: its time-outs apply, and a 401 to a request whose
    // "X-Session-Token" is the current token ends the session.
    QCoro::Task<HttpResponse> sendMain(HttpRequest request);

    // ---- previews and header links: never fail ----------------------------------
    // The preview when it is a website's, else none.
    QCoro::Task<std::optional<QJsonObject>> fetchEmbed(QString url);
    // A space's public header link, cached for headerLinkLifetime; callers asking
    // while a request runs share it.
    QCoro::Task<std::optional<QString>> fetchHeaderLink(QString spaceId);

    // The underlying HTTP client (tests, counters).
    HttpClient &http() { return *_mainClient; }

private:
    friend struct StoatClientAccess;

    // Which hook and base a request belongs to.
    enum class Channel {
        Main,     // the chat server's REST API and the maker's API: expiry hook applies
        Side,     // uploads, previews, downloads, the header link: no hook
    };

    struct Call {
        Call(QByteArray m, QString u) : method(std::move(m)), url(std::move(u)) {}
        QByteArray method;
        QString url;                   // full address
        QueryList query;
        std::optional<QByteArray> body; // JSON text
        bool token = true;             // send the session header
        Channel channel = Channel::Main;
        std::optional<std::chrono::milliseconds> connectTimeout;
        std::optional<std::chrono::milliseconds> receiveTimeout;
    };

    // The session header, when there is a token.
    HeaderList _auth() const;
    QString apiUrl(const QString &path) const;   // "https://host/api" + path
    QString makerUrl(const QString &path) const; // "https://host/zuno" + path
    // Sends one call; runs the expiry hook on a 401 of the main channel.
    QCoro::Task<HttpResponse> _send(Call call);
    // PATCH of one text field: {"<key>": value}.
    QCoro::Task<HttpResponse> _patchField(QString url, const QString &key, const QString &value);
    QCoro::Task<HttpResponse> _sendRequest(HttpRequest request, Channel channel, std::optional<QString> carried,
                                           QString hookPath);
    // Turns a 404 or 501 of the maker's API into ApiNotOpenException.
    template<class T>
    static QCoro::Task<T> _zunoCall(QCoro::Task<T> request);
    static QCoro::Task<> _zunoCall(QCoro::Task<> request);

    QCoro::Task<Session> _readSession(QCoro::Task<HttpResponse> request, QString method, QString path);
    QCoro::Task<QString> _upload(QString tag, QString path, QString fileName);
    QCoro::Task<std::optional<QString>> _fetchHeaderLink(QString spaceId);
    QCoro::Task<QList<StoatMessage>> _messageList(QCoro::Task<HttpResponse> request);

    struct PendingLink;

    InstanceConfig _config;
    Clock &_clock;
    StoatClientTimeouts _timeouts;
    std::unique_ptr<HttpClient> _mainClient;
    QHash<QString, QString> _headerLinks;
    QHash<QString, qint64> _headerLinkFetchedAt; // monotonic ms of the clock
    QHash<QString, std::shared_ptr<PendingLink>> _headerLinkPending;
};

} // namespace zuno
