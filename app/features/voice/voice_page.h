// The page of the one voice call: the participants as tiles, four controls, and
// a menu per participant for profile, local mute, moderation and host requests.
// It pops itself when the call ends.
#pragma once

#include "core/voice/voice_participant.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_context_menu.h"
#include "core/base/cell.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QGridLayout;
class QLabel;

class QVariantAnimation;

namespace zuno {

class Clock;
class ProviderContainer;
class Theme;
class UserAvatar;
class VoiceController;
struct VoiceState;

// One circular control with its label under it.
class CtrlButton : public QWidget {
    Q_OBJECT
public:
    CtrlButton(Theme &theme, QString objectName, QWidget *parent = nullptr);
    void set(Icon icon, QString label, bool dimmed, bool danger, std::function<void()> onTap);
    Icon icon() const { return icon_; }
    const QString &label() const { return label_; }
    bool dimmed() const { return dimmed_; }
    bool danger() const { return danger_; }
    QSize sizeHint() const override { return {72, 56 + 6 + 18}; }

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF circle() const;
    Theme &theme_;
    Icon icon_ = Icon::Mic;
    QString label_;
    bool dimmed_ = false, danger_ = false;
    std::function<void()> onTap_;
};

// What a tile shows of its participant besides the voice state: read from the
// users the client knows, which may arrive or change during the call.
struct TileUser {
    QString displayName;
    std::optional<QString> avatarId;
    bool operator==(const TileUser &) const = default;
};

// One participant: avatar in a speaking ring, hand badge, icons and the name.
class ParticipantTile : public QWidget {
    Q_OBJECT
public:
    ParticipantTile(ProviderContainer &container, VoiceParticipant participant, TileUser user, bool handRaised,
                    bool locallyMuted, QWidget *parent = nullptr);
    const VoiceParticipant &participant() const { return participant_; }
    const QString &displayName() const { return user_.displayName; }
    bool handRaised() const { return hand_; }
    bool locallyMuted() const { return locallyMuted_; }
    UserAvatar *avatar() const { return avatar_; }
    // What the tile shows now; the tile itself (and a press on it) stays.
    void setShown(VoiceParticipant participant, TileUser user, bool handRaised, bool locallyMuted);
    // The speaking ring's opacity, 0..1, turning over 150 ms.
    double ringOpacity() const { return ring_; }

signals:
    void menuRequested(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent *) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Theme &theme_;
    Clock &clock_;
    VoiceParticipant participant_;
    TileUser user_;
    bool hand_, locallyMuted_;
    UserAvatar *avatar_ = nullptr;
    QVariantAnimation *ringFade_ = nullptr;
    double ring_ = 0;
    qint64 pressedAt_ = -1;
};

class VoicePage : public QWidget {
    Q_OBJECT
public:
    explicit VoicePage(ProviderContainer &container, QWidget *parent = nullptr);

    // Pushes the page on the navigator of `context`.
    static void open(QWidget *context, ProviderContainer &container);

    QString title() const;
    QString subtitle() const;
    QList<ParticipantTile *> tiles() const;
    // The participant's menu as it would open now.
    QList<IosContextAction> menuFor(const VoiceParticipant &participant);
    QString displayName(const VoiceParticipant &participant) const;

private:
    TileUser tileUser(const VoiceParticipant &participant) const;
    void render(const VoiceState &s);
    // Places the tiles in participant order, as many to a row as the width holds.
    void _layoutTiles();
    void openMenu(const VoiceParticipant &participant, QPoint globalPos);
    QCoro::Task<> applyVoicePermission(QString userId, std::optional<bool> publish, std::optional<bool> receive,
                                       QString confirmation);

    ProviderContainer &container_;
    Theme &theme_;
    VoiceController &voice_;
    QLabel *title_ = nullptr;
    QLabel *subtitle_ = nullptr;
    QLabel *empty_ = nullptr;
    QWidget *grid_ = nullptr;
    QGridLayout *gridLayout_ = nullptr;
    CtrlButton *mic_ = nullptr, *hand_ = nullptr, *speaker_ = nullptr, *hangUp_ = nullptr;
    bool wasActive_ = false;
    QList<ParticipantTile *> tiles_; // in participant order
    int columns_ = 0;
    SubscriptionBag subs_;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

} // namespace zuno
