// The permission overrides of one channel: its default override and one per
// role the signed-in user may edit, each bit inherit, allow or deny, with a
// preview of what a member may do under the saved configuration.
#pragma once

#include "app_export.h"
#include "core/models/stoat_channel.h"
#include "core/models/stoat_server.h"
#include "features/admin/permission_drafts.h"
#include "core/base/cell.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zuno {

class ProviderContainer;
class TargetTile;
class Theme;

class ZUNO_APP_EXPORT ChannelPermissionsPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kDefaultKey = QStringLiteral("default");

    ChannelPermissionsPage(ProviderContainer &container, const QString &channelId, QWidget *parent = nullptr);

    // State, for tests.
    bool initialised() const { return initialised_; }
    bool saving() const { return saving_; }
    const QHash<QString, OverrideDraft> &drafts() const { return drafts_; }
    const std::optional<QString> &previewUser() const { return previewUser_; }
    bool showsEmpty() const;
    QPushButton *saveButton() const { return save_; }
    // The target tile of "default" or a role id, or null.
    TargetTile *tile(const QString &key) const;
    QList<TargetTile *> tiles() const;
    // The preview chips: label -> granted.
    QList<QPair<QString, bool>> previewChips() const;
    QString previewName() const;

    const QList<PermissionItem> &offered() const;
    QList<StoatRole> editableRoles() const;
    // Chooses a segment as a click would.
    void choose(const QString &key, int bit, Tri tri);
    void setPreviewUser(const QString &userId);

    void _save();
    void _pickPreviewMember();

private:
    void onSnapshot();
    void rebuild();
    void updatePreview();
    QWidget *_targetTile(const QString &key);
    QWidget *_previewCard();
    static QCoro::Task<> runSave(QPointer<ChannelPermissionsPage> self);

    ProviderContainer &container_;
    QString channelId_;
    SubscriptionBag subs_;
    std::optional<StoatChannel> channel_;
    std::optional<StoatServer> server_;
    QStringList shownTargets_; // the keys of the rows, in order
    QStringList rowsKey_;      // what the rows were built from
    QHash<QString, OverrideDraft> drafts_;
    bool initialised_ = false;
    bool saving_ = false;
    std::optional<QString> previewUser_;

    QLabel *title_ = nullptr;
    QPushButton *save_ = nullptr;
    QScrollArea *scroll_ = nullptr;
    QWidget *body_ = nullptr;
    QLabel *empty_ = nullptr;
    QPushButton *previewButton_ = nullptr;
    QWidget *chipsBox_ = nullptr;
    QList<QPair<QString, bool>> chips_;
    QHash<QString, TargetTile *> tiles_;
};

// One target's expandable row; its selectors are built when it first unfolds.
class ZUNO_APP_EXPORT TargetTile : public QWidget {
    Q_OBJECT
public:
    TargetTile(ChannelPermissionsPage &page, QString key, QString title, QString tail, QColor badge, Theme &theme,
               QWidget *parent = nullptr);

    const QString &key() const { return key_; }
    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    QString subtitle() const;
    // The segment selected for `bit` (only once unfolded).
    std::optional<Tri> selected(int bit) const;
    QPushButton *segment(int bit, Tri tri) const;
    void refresh();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void buildSelectors();

    ChannelPermissionsPage &page_;
    Theme &theme_;
    QString key_;
    QString tail_;
    QLabel *subtitle_ = nullptr;
    QWidget *header_ = nullptr;
    QWidget *body_ = nullptr;
    bool expanded_ = false;
    QHash<int, QList<QPushButton *>> segments_;
};

} // namespace zuno
