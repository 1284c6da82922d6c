// The signed-in user's own page ("设置"): in two columns, the user card, the
// wallet card, the account and notification groups on the left; appearance,
// application, legal, sign-out and the version footer on the right. It keeps no
// state of its own: every value comes from the cells it watches, and the groups
// are rebuilt when one of them changes.
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"
#include "core/base/cell.h"

#include <QColor>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zuno {

class InstanceConfig;
class ProviderContainer;
class Theme;
enum class Icon;
struct NotificationSettings;

// The user's own presence as the home shows it; a missing presence is "Online".
ZUNO_APP_EXPORT QString selfPresenceLabel(const std::optional<QString> &presence);
ZUNO_APP_EXPORT QColor selfPresenceColor(const std::optional<QString> &presence);

// A row of a settings group: icon, title, an optional value under the title and,
// only when it has a tap action, a chevron.
class ZUNO_APP_EXPORT SettingsTile : public QWidget {
    Q_OBJECT
public:
    SettingsTile(Theme &theme, Icon icon, const QString &title, std::optional<QString> value,
                 std::function<void()> onTap, QWidget *parent = nullptr);
    QString title() const { return title_; }
    std::optional<QString> value() const { return value_; }
    bool hasAction() const { return bool(onTap_); }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString title_;
    std::optional<QString> value_;
    std::function<void()> onTap_;
};

// A titled card holding tiles one under another.
class ZUNO_APP_EXPORT SettingsGroup : public QWidget {
    Q_OBJECT
public:
    SettingsGroup(Theme &theme, const QString &title, const QList<QWidget *> &children, QWidget *parent = nullptr);
    QString title() const { return title_; }

private:
    QString title_;
};

// A user avatar with a round dot in the presence colour at its lower right.
class ZUNO_APP_EXPORT PresenceAvatar : public QWidget {
    Q_OBJECT
public:
    PresenceAvatar(ProviderContainer &container, const QString &userId, const QString &name,
                   std::optional<QString> avatarId, QColor presenceColor, double radius, QWidget *parent = nullptr);
    QColor presenceColor() const { return color_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor color_;
    double radius_;
};

class ZUNO_APP_EXPORT ProfileTab : public QWidget {
    Q_OBJECT
public:
    // The left column's width while the right one can have as much; in a
    // narrower tab the two share the width equally.
    static constexpr int kLeftColumnWidth = 360;
    static constexpr int kSideMargin = 16;
    static constexpr int kColumnSpacing = 16;
    static int leftColumnWidth(int tabWidth);
    static constexpr int kPresenceSheetHeight = 340;
    static constexpr int kDndSheetHeight = 380;
    static constexpr int kStatusMaxLength = 128;

    explicit ProfileTab(ProviderContainer &container, QWidget *parent = nullptr);
    ~ProfileTab() override;

    // Builds the groups now if they wait for the tab to be shown, so the first
    // visit costs only its paint (the home calls it once it is idle).
    void prepare();
    bool prepared() const { return !stale_; }

    // The tile of a group by its title, or null when it is not shown.
    SettingsTile *tile(const QString &title) const;
    QWidget *userCard() const;

    QCoro::Task<> _showPresenceSheet();
    QCoro::Task<> _editStatusDialog();
    QCoro::Task<> _showEditProfileSheet();

    // The settings groups, the footer and their actions (settings_groups.cpp).
    QWidget *_buildNotificationGroup();
    QWidget *_buildAppearanceGroup();
    QWidget *_buildAppGroup(const InstanceConfig &config);
    QWidget *_buildLegalGroup(const InstanceConfig &config);
    QWidget *_buildVersionFooter();
    static QString _dndLabel(const NotificationSettings &settings);
    static QString _fontScaleLabel(double scale);
    QCoro::Task<> _showDndSheet();
    QCoro::Task<> _showNotificationSoundSheet();
    QCoro::Task<> _showThemeModeSheet();
    QCoro::Task<> _showFontScaleSheet();
    // Opens a web page or mail link outside; "无法打开链接" when nothing takes it.
    QCoro::Task<> _openLink(QUrl url);
    QCoro::Task<> _showDeleteAccountDialog();

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void queueRebuild();
    void rebuild();
    void build();
    QWidget *_buildUserCard(const StoatUser &user);
    QWidget *_buildAccountGroup(const std::optional<StoatUser> &user);
    QWidget *_buildLogoutButton();
    void _copyId(const QString &id);
    void _snack(const QString &text);

    ProviderContainer &container_;
    Theme &theme_;
    QLabel *title_ = nullptr;
    QWidget *leftScroll_ = nullptr;
    QVBoxLayout *leftTop_ = nullptr;    // the user card
    QVBoxLayout *leftBottom_ = nullptr; // account and notification groups
    QVBoxLayout *right_ = nullptr;      // everything of the right column
    bool queued_ = false;
    bool stale_ = false;
    SubscriptionBag subs_;
};

} // namespace zuno
