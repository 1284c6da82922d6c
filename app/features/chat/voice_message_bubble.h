// The player of one audio attachment: a play/pause button, a progress bar and
// "position / duration". The duration first comes from a voice message's file
// name ("voicemsg_<seconds>s"); a duration the player reports is taken only
// while none is known. The file is downloaded once through the pinned REST
// client into a private temporary folder and played from there; each bubble
// has a player of its own, so several can play at once.
//
// The state lives in VoiceMessageBubbleState so the painted message list can
// draw and drive bubbles without a widget per row (VoiceBubbles keeps one
// state per address for a conversation view); VoiceMessageBubble is the same
// bubble as a widget.
#pragma once

#include "app_export.h"
#include "core/platform/media_plugins.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

#include <memory>

namespace zuno {

class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT VoiceMessageBubbleState : public QObject {
    Q_OBJECT
public:
    static inline const QString kLoadFailed = QStringLiteral("语音加载失败");

    // `folder` is where the downloaded file goes.
    VoiceMessageBubbleState(ProviderContainer &container, QString url, QString fileName, QString folder,
                            QObject *parent = nullptr);
    ~VoiceMessageBubbleState() override;

    // Milliseconds from "voicemsg_(\d+)s" in the name; 0 without a match.
    static qint64 durationFromName(const QString &fileName);
    // Whole minutes, ":", two-digit seconds.
    static QString _fmt(qint64 ms);

    const QString &url() const { return url_; }
    const QString &fileName() const { return fileName_; }
    AudioPlayer::State playerState() const { return state_; }
    qint64 durationMs() const { return durationMs_; }
    qint64 positionMs() const { return positionMs_; }
    bool hasPlayer() const { return player_ != nullptr; }
    AudioPlayer *player() const { return player_.get(); }
    bool downloading() const { return downloading_; }
    // position / duration within 0..1; 0 while the duration is under 1 ms.
    double progress() const;
    QString timeText() const { return _fmt(positionMs_) + QStringLiteral(" / ") + _fmt(durationMs_); }

    // Play, pause or play again from the start. `context` shows a failure while it lives.
    QCoro::Task<> _toggle(QPointer<QWidget> context);

signals:
    void changed();

private:
    QCoro::Task<bool> _prepare();

    ProviderContainer &container_;
    QString url_;
    QString fileName_;
    QString folder_;
    std::unique_ptr<AudioPlayer> player_;
    AudioPlayer::State state_ = AudioPlayer::State::Stopped;
    qint64 durationMs_ = 0;
    qint64 positionMs_ = 0;
    bool downloading_ = false;
    QPointer<QWidget> context_;
};

// The bubble states of one conversation view, one per file address, and the
// private folder their files are downloaded to. Dropping it releases every player.
class ZUNO_APP_EXPORT VoiceBubbles : public QObject {
    Q_OBJECT
public:
    explicit VoiceBubbles(ProviderContainer &container, QObject *parent = nullptr);
    ~VoiceBubbles() override;

    VoiceMessageBubbleState *find(const QString &url) const { return states_.value(url); }
    VoiceMessageBubbleState *stateFor(const QString &url, const QString &fileName);
    void toggle(const QString &url, const QString &fileName, QWidget *context);
    // Releases every player: their bubbles have gone (another channel is shown).
    void clear();
    QString folder() const;

signals:
    void changed(const QString &url);

private:
    ProviderContainer &container_;
    QTemporaryDir dir_;
    QHash<QString, VoiceMessageBubbleState *> states_;
};

class ZUNO_APP_EXPORT VoiceMessageBubble : public QWidget {
    Q_OBJECT
public:
    VoiceMessageBubble(ProviderContainer &container, QString url, QString fileName, QWidget *parent = nullptr);
    ~VoiceMessageBubble() override;

    static QSize preferredSize() { return {220, 56}; }
    // The round button inside a bubble drawn in `box`.
    static QRectF buttonRect(const QRectF &box);
    // Draws a bubble in `box`; without a state, as one that never played `fileName`.
    static void paintBubble(QPainter &p, const QRectF &box, const VoiceMessageBubbleState *state,
                            const QString &fileName, const Theme &theme);

    const QString &url() const { return state_->url(); }
    const QString &fileName() const { return state_->fileName(); }
    VoiceMessageBubbleState *state() const { return state_; }
    void _toggle();

    QSize sizeHint() const override { return preferredSize(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    Theme &theme_;
    QTemporaryDir dir_;
    VoiceMessageBubbleState *state_ = nullptr;
};

} // namespace zuno
