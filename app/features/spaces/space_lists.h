// The two sheets that load from the server each time they show: the space's
// open invites and its bans. Neither is part of the snapshot; the latest load
// is the one shown.
#pragma once

#include "app_export.h"
#include "core/api/api_results.h"
#include "core/models/stoat_server.h"
#include "state/ready_records.h"

#include <QList>
#include <QWidget>

#include <QCoroTask>

#include <optional>


namespace zuno {

class ProviderContainer;
class SheetTitle;
class SpaceListView;
class SpaceSheetBody;
class Theme;

class ZUNO_APP_EXPORT InviteManageSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("加载失败（可能权限不足）");
    static inline const QString kEmpty = QStringLiteral("暂无有效邀请，可从「邀请成员」生成");

    InviteManageSheet(ProviderContainer &c, const StoatServer &space);

    // Starts a new fetch; an older one still running is dropped when it ends.
    void reload();
    bool loading() const { return loading_; }
    const std::optional<QList<InviteEntry>> &invites() const { return invites_; }
    // The subtitle of an invite's row.
    QString subtitleOf(const InviteEntry &invite) const;
    static QString subtitleOf(const InviteEntry &invite, const UserMap &users, const ChannelMap &channels);
    SpaceListView *list() const { return list_; }

private:
    QCoro::Task<> fetch(int generation);
    QCoro::Task<> revoke(QString code);
    void redraw();

    ProviderContainer &c_;
    Theme &theme_;
    StoatServer space_;
    int generation_ = 0;
    bool loading_ = false;
    std::optional<QList<InviteEntry>> invites_; // none after a failure
    SpaceListView *list_ = nullptr;
    SpaceSheetBody *body_ = nullptr;
};

class ZUNO_APP_EXPORT BanListSheet : public QWidget {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("加载失败（可能权限不足）");
    static inline const QString kEmpty = QStringLiteral("暂无封禁记录");

    BanListSheet(ProviderContainer &c, const StoatServer &space);

    void reload();
    bool loading() const { return loading_; }
    bool failed() const { return failed_; }
    const std::optional<QList<BanEntry>> &bans() const { return bans_; }
    SheetTitle *header() const { return header_; }
    SpaceListView *list() const { return list_; }

private:
    QCoro::Task<> fetch(int generation);
    QCoro::Task<> unban(QString userId, QString name);
    void redraw();

    ProviderContainer &c_;
    Theme &theme_;
    StoatServer space_;
    int generation_ = 0;
    bool loading_ = false;
    bool failed_ = false;
    std::optional<QList<BanEntry>> bans_;
    SheetTitle *header_ = nullptr;
    SpaceListView *list_ = nullptr;
    SpaceSheetBody *body_ = nullptr;
};

} // namespace zuno
