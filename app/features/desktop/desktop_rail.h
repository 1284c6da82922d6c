// The desktop's left rail, 72 wide: "好友" and "私信", the spaces (each with
// its unread badge), "创建或加入空间", "小程序中心", and the signed-in user's
// avatar for the "me" tab. The rail only shows; the layout owns the state and
// hands it in.
#pragma once

#include "app_export.h"
#include "core/models/stoat_server.h"
#include "core/models/stoat_user.h"
#include "core/base/cell.h"

#include <QImage>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QVariantAnimation;
class QVBoxLayout;

namespace zuno {

class ProviderContainer;
class Theme;
class UserAvatar;
// A scoped enum has int as its fixed underlying type, so this declaration is enough to store and
// pass an Icon by value without including the icon font header.
enum class Icon;

// A hover flag kept by enter and leave, for the rail's cells.
class ZUNO_APP_EXPORT RailCell : public QWidget {
    Q_OBJECT
public:
    RailCell(Theme &theme, QWidget *parent = nullptr);
    bool hovered() const { return hovered_; }
    // Replaces the earlier callback; with an empty function the cell ignores taps.
    void setOnTap(std::function<void()> fn) { onTap_ = std::move(fn); }
    // Tests click through this, as a tap does.
    void tap();

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // 0 plain .. 1 active, animated.
    double activeness() const;
    void setActive(bool active);

    // Works out the active flag and passes it to setActive. RailCell calls it on enter and leave
    // only, so a subclass must call it itself whenever its own selection changes.
    virtual void refreshActive() = 0;

    // A reference, so the theme must outlive the cell.
    Theme &theme_;

private:
    bool hovered_ = false;
    // The state being moved towards; while the animation runs, activeness trails behind it.
    bool active_ = false;
    std::function<void()> onTap_;
    QVariantAnimation *anim_ = nullptr;
};

// A cell with a fixed icon. The rail selects only the friends and direct message buttons; the
// create and mini app buttons light up on hover alone.
class ZUNO_APP_EXPORT RailCircleButton : public RailCell {
    Q_OBJECT
public:
    RailCircleButton(Theme &theme, QString label, Icon icon, QWidget *parent = nullptr);
    void setSelected(bool selected);
    void setBadge(int badge);
    bool selected() const { return selected_; }
    int badge() const { return badge_; }
    QString badgeText() const;
    const QString &label() const { return label_; }
    Icon icon() const { return icon_; }
    QSize sizeHint() const override { return {72, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshActive() override { setActive(selected_ || hovered()); }
    QString label_;
    Icon icon_;
    bool selected_ = false;
    int badge_ = 0;
};

// One space in the rail. The object is a slot rather than an identity: setServer may give it
// another space, so read server() instead of remembering which icon belonged to which space.
class ZUNO_APP_EXPORT DesktopServerIcon : public RailCell {
    Q_OBJECT
public:
    DesktopServerIcon(ProviderContainer &container, StoatServer server, QWidget *parent = nullptr);
    void setServer(const StoatServer &server);
    void setSelected(bool selected);
    void setUnread(int unread);
    const StoatServer &server() const { return server_; }
    bool selected() const { return selected_; }
    int unread() const { return unread_; }
    // The box without a picture: the name's first whole character, unchanged.
    QString initial() const;
    bool hasPicture() const { return !picture_.isNull(); }
    QString pictureUrl() const;
    void reloadPicture();
    // The pill's height at the left edge: 0 absent .. 40 selected.
    int pillHeight() const;
    QSize sizeHint() const override { return {72, 56}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshActive() override { setActive(selected_ || hovered()); }
    QCoro::Task<> fetchPicture(QString url);

    ProviderContainer &container_;
    StoatServer server_;
    bool selected_ = false;
    int unread_ = 0;
    // Null until a load succeeds, and again as soon as the URL changes; while null, the initial is
    // painted.
    QImage picture_;
    // The URL that picture_ belongs to or is being waited for, empty for a space without an icon.
    QString loadedUrl_;
};

// The avatar and the presence dot are child widgets; the cell itself paints only the ring around
// them.
class ZUNO_APP_EXPORT RailAvatarButton : public RailCell {
    Q_OBJECT
public:
    RailAvatarButton(ProviderContainer &container, QWidget *parent = nullptr);
    void setUser(const StoatUser &user);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    bool ringShown() const { return selected_ || hovered(); }
    // Whether the current user calls for a dot, worked out afresh, while dotShown reports the
    // state of the widget.
    bool presenceDot() const;
    // Asks isHidden and not isVisible, so the answer is right even while the rail itself is not on
    // screen.
    bool dotShown() const { return !dot_->isHidden(); }
    UserAvatar *avatar() const { return avatar_; }
    QSize sizeHint() const override { return {72, 60}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshActive() override { setActive(selected_ || hovered()); }
    ProviderContainer &container_;
    UserAvatar *avatar_ = nullptr;
    QWidget *dot_ = nullptr;
    StoatUser user_;
    bool selected_ = false;
};

class ZUNO_APP_EXPORT DesktopRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 72;

    // What the owner decides about the rail, in one comparable value: passing an equal one again
    // costs only the comparison. Unread counts of the spaces are not part of it, as the rail reads
    // those from the unread state itself.
    struct Input {
        QList<StoatServer> servers;
        // Marks an icon only while tab is 0.
        std::optional<QString> selectedServerId;
        int tab = 0;
        int dmUnread = 0;
        bool operator==(const Input &) const = default;
    };

    DesktopRail(ProviderContainer &container, std::function<void(int)> onTab,
                std::function<void(const QString &)> onSelectServer, QWidget *parent = nullptr);

    void setInput(const Input &input);
    const Input &input() const { return input_; }

    RailCircleButton *friendsButton() const { return friends_; }
    RailCircleButton *dmButton() const { return dms_; }
    RailCircleButton *createButton() const { return create_; }
    RailCircleButton *miniappButton() const { return miniapps_; }
    RailAvatarButton *avatarButton() const { return avatar_; }
    // In the order of the last input's servers. Do not keep the pointers across setInput, which
    // deletes the icons at the end when the list gets shorter.
    QList<DesktopServerIcon *> serverIcons() const { return icons_; }

private:
    void refreshUnread();
    void refreshUser();

    ProviderContainer &container_;
    std::function<void(int)> onTab_;
    std::function<void(const QString &)> onSelectServer_;
    Input input_;
    bool hasInput_ = false;
    RailCircleButton *friends_ = nullptr;
    RailCircleButton *dms_ = nullptr;
    RailCircleButton *create_ = nullptr;
    RailCircleButton *miniapps_ = nullptr;
    RailAvatarButton *avatar_ = nullptr;
    QVBoxLayout *list_ = nullptr;
    // Entry i shows input_.servers[i] and sits at position i of list_, ahead of the closing
    // stretch. Keep the three in step when changing setInput.
    QList<DesktopServerIcon *> icons_;
    bool unreadQueued_ = false;
    // Declared last so that it is destroyed first, before the members its callbacks use.
    SubscriptionBag subs_;
};

} // namespace zuno
