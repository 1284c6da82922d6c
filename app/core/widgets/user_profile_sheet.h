// A user's public profile in a bottom sheet: picture, name, discriminator,
// presence, status text, and the id (or chain wallet address) that a tap copies.
// For anyone but the signed-in user it offers blocking or unblocking and a
// report. It follows the user record, the relationship and the session live.
#pragma once

#include "core/base/cell.h"
#include "core/base/provider_container.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;

namespace zuno {

class ElidedText;
class IosPressable;
class ProgressSpinner;
class StoatUser;
class Theme;
class UserAvatar;
struct ColorScheme;

// The presence line of the sheet: "离线", "离开", "勿扰" or "在线" and its dot colour.
struct ProfilePresence {
    QString label;
    QColor color;
};
ProfilePresence profilePresence(const StoatUser *user, const ColorScheme &scheme);

// Fetches users that no view holds yet into userCacheProvider, one request per
// user at a time; errors are dropped. Lives in the state container.
class UserProfileLoader : public QObject {
    Q_OBJECT
public:
    explicit UserProfileLoader(ProviderContainer &container);
    void fetch(const QString &userId);

private:
    QCoro::Task<> _fetch(QString userId);

    ProviderContainer &container_;
    QSet<QString> running_;
};

inline const Provider<UserProfileLoader> userProfileLoaderProvider{
    "userProfileLoaderProvider",
    [](ProviderContainer &c) { return std::make_unique<UserProfileLoader>(c); }};

class UserProfileSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kBlocked = QStringLiteral("已屏蔽，其消息将被折叠");
    static inline const QString kUnblocked = QStringLiteral("已解除屏蔽");
    static inline const QString kUnblockFailed = QStringLiteral("操作失败，请重试");

    UserProfileSheet(ProviderContainer &container, QString userId, QWidget *parent = nullptr);
    ~UserProfileSheet() override;

    const QString &userId() const { return userId_; }
    const std::optional<QString> &walletAddress() const { return wallet_; }
    // The user id, or the wallet address once one is known.
    QString shownIdText() const;
    // No record of the user yet: only the progress indicator shows.
    bool isLoading() const;
    bool isSelf() const;
    bool isBlocked() const;

    // What a tap on the id box, the block button and the report button do.
    void copyId();
    void toggleBlock();
    void report();

private:
    QCoro::Task<> _fetchWallet(QString userId);
    QCoro::Task<> _block(QString userId);
    QCoro::Task<> _unblock(QString userId);
    void refresh();
    void restyle();
    void paintState();

    ProviderContainer &container_;
    Theme &theme_;
    QString userId_;
    std::optional<QString> wallet_;
    bool busy_ = false; // a block or unblock runs
    SubscriptionBag subs_;

    QWidget *loading_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
    QWidget *content_ = nullptr;
    UserAvatar *avatar_ = nullptr;
    QLabel *name_ = nullptr;
    QLabel *discriminator_ = nullptr;
    QWidget *presenceDot_ = nullptr;
    QLabel *presence_ = nullptr;
    QLabel *status_ = nullptr;
    IosPressable *idBox_ = nullptr;
    QLabel *linkIcon_ = nullptr;
    ElidedText *idText_ = nullptr;
    QLabel *copyIcon_ = nullptr;
    QPushButton *block_ = nullptr;
    QPushButton *report_ = nullptr;
};

// Opens the profile of `userId` over the window holding `context`; completes
// when the sheet closes. A user that no view holds is fetched meanwhile.
QCoro::Task<> showUserProfileSheet(QWidget *context, ProviderContainer &container, QString userId);

} // namespace zuno
