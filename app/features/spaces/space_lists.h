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

// What both sheets hold: the space, the list and its body, and the load in
// flight, numbered so that only the latest one lands.
class ZUNO_APP_EXPORT LoadedListSheet : public QWidget {
public:
    // Starts a new load; an older one still running is dropped when it ends.
    void reload();
    bool loading() const { return loading_; }
    SpaceListView *list() const { return list_; }

protected:
    LoadedListSheet(ProviderContainer &c, const StoatServer &space);
    virtual QCoro::Task<> fetch(int generation) = 0;
    virtual void redraw() = 0;

    ProviderContainer &c_;
    Theme &theme_;
    StoatServer space_;
    int generation_ = 0;
    bool loading_ = false;
    bool failed_ = false;
    SpaceListView *list_ = nullptr;
    SpaceSheetBody *body_ = nullptr;
};

class ZUNO_APP_EXPORT InviteManageSheet : public LoadedListSheet {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("加载失败（可能权限不足）");
    static inline const QString kEmpty = QStringLiteral("暂无有效邀请，可从「邀请成员」生成");

    InviteManageSheet(ProviderContainer &c, const StoatServer &space);

    const std::optional<QList<InviteEntry>> &invites() const { return invites_; }
    // The subtitle of an invite's row.
    QString subtitleOf(const InviteEntry &invite) const;
    static QString subtitleOf(const InviteEntry &invite, const UserMap &users, const ChannelMap &channels);

private:
    QCoro::Task<> fetch(int generation) override;
    QCoro::Task<> revoke(QString code);
    void redraw() override;

    std::optional<QList<InviteEntry>> invites_; // none after a failure
};

class ZUNO_APP_EXPORT BanListSheet : public LoadedListSheet {
    Q_OBJECT
public:
    static inline const QString kFailed = QStringLiteral("加载失败（可能权限不足）");
    static inline const QString kEmpty = QStringLiteral("暂无封禁记录");

    BanListSheet(ProviderContainer &c, const StoatServer &space);

    bool failed() const { return failed_; }
    const std::optional<QList<BanEntry>> &bans() const { return bans_; }
    SheetTitle *header() const { return header_; }

private:
    QCoro::Task<> fetch(int generation) override;
    QCoro::Task<> unban(QString userId, QString name);
    void redraw() override;

    std::optional<QList<BanEntry>> bans_;
    SheetTitle *header_ = nullptr;
};

} // namespace zuno
