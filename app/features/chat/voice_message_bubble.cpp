/*
 * Plays audio attachments from a local copy that is fetched on the first tap. `_toggle` drives it
 * all: without a player it awaits `_prepare`, which downloads, writes the file, creates the player
 * and connects its signals; later taps only pause or resume. Player signals update the state's
 * fields and emit `changed`, on which a view repaints through `paintBubble`. `VoiceBubbles` shares
 * one folder among its states, while the widget has a folder and a state of its own. A state can
 * be deleted during a download, so the coroutines check a QPointer after each wait.
 */
#include "features/chat/voice_message_bubble.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace zuno {

// ---- state ---------------------------------------------------------------------------

VoiceMessageBubbleState::VoiceMessageBubbleState(ProviderContainer &container, QString url, QString fileName,
                                                 QString folder, QObject *parent)
    : QObject(parent), container_(container), url_(std::move(url)), fileName_(std::move(fileName)),
      folder_(std::move(folder)), durationMs_(durationFromName(fileName_))
{
}

// Disconnected before the stop, so that signals raised by stopping cannot reach a state that is
// being destroyed.
VoiceMessageBubbleState::~VoiceMessageBubbleState()
{
    if (player_) {
        player_->disconnect(this);
        player_->stop();
    }
}

// "voicemsg_7s.m4a" gives 7000. The pattern is not anchored, so it may stand anywhere in the name.
// Digits too many for 64 bits clear `ok` and give 0, the same value as no match, which leaves the
// duration to the player.
qint64 VoiceMessageBubbleState::durationFromName(const QString &fileName)
{
    static const QRegularExpression pattern(QStringLiteral("voicemsg_(\\d+)s"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return 0;
    bool ok = false;
    const qint64 seconds = m.captured(1).toLongLong(&ok);
    // An absurd number of seconds would overflow the milliseconds.
    return ok && seconds < (qint64(1) << 40) ? seconds * 1000 : 0;
}

QString VoiceMessageBubbleState::_fmt(qint64 ms)
{
    // Negative times count as 0 and part seconds are dropped: 65900 ms is 65 s, shown as 1:05.
    const qint64 s = std::max<qint64>(0, ms) / 1000;
    return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

double VoiceMessageBubbleState::progress() const
{
    if (durationMs_ < 1)
        return 0;
    // Clamped because the two values can come from different sources: a name saying 7 s with the
    // player at 7200 ms would otherwise give more than 1 and draw the bar past its track.
    return std::clamp(double(positionMs_) / double(durationMs_), 0.0, 1.0);
}

// Gives true with `player_` set and its source loaded, but not yet playing. False means either a
// failure or that the state was deleted meanwhile, which the caller has to tell apart.
QCoro::Task<bool> VoiceMessageBubbleState::_prepare()
{
    QPointer<VoiceMessageBubbleState> self(this);
    // Set before the first wait, so a second tap cannot start another download or a second player.
    downloading_ = true;
    emit changed();
    QString local;
    try {
        // Through the REST client, so the certificate pin applies; the player
        // itself never reaches the network.
        auto client = container_.get(stoatClientProvider).peek();
        const QByteArray bytes = co_await client->downloadFile(url_);
        if (!self)
            co_return false;
        const QString suffix = QFileInfo(fileName_).suffix().toLower();
        // The suffix comes from the message's file name, so only one to eight letters or digits
        // are let into the path; otherwise the file has no suffix.
        static const QRegularExpression safe(QStringLiteral("^[a-z0-9]{1,8}$"));
        // The name is the first 32 hex digits of the address's hash, so attachments sharing a
        // folder and a file name still get separate files.
        local = QDir(folder_).filePath(
            QString::fromLatin1(QCryptographicHash::hash(url_.toUtf8(), QCryptographicHash::Sha256).toHex().left(32)) +
            (safe.match(suffix).hasMatch() ? QStringLiteral(".") + suffix : QString()));
        // QSaveFile puts the data under the final name only on `commit`, so a short write leaves
        // no partial file there. An empty folder means that the temporary directory could not be
        // made; it is tested before `open`, as the path would otherwise be relative to the working
        // directory.
        QSaveFile out(local);
        if (folder_.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            throw std::runtime_error("cannot write the voice file");
        player_ = container_.plugins().require<AudioPlayerPlugin>().createPlayer();
    } catch (const std::exception &e) {
        qDebug().noquote() << "[voice] cannot load:" << e.what();
        // The exception may arrive after the state was deleted, so members are touched only behind
        // this check.
        if (self) {
            downloading_ = false;
            emit changed();
        }
        co_return false;
    }
    // No `changed` here: `_toggle` emits it once playback has been started.
    downloading_ = false;
    AudioPlayer *player = player_.get();
    connect(player, &AudioPlayer::stateChanged, this, [this](AudioPlayer::State s) {
        state_ = s;
        emit changed();
    });
    // A length taken from the file name stays; the player's own fills in only where the name gave
    // 0.
    connect(player, &AudioPlayer::durationChanged, this, [this](qint64 ms) {
        if (durationMs_ == 0 && ms > 0) {
            durationMs_ = ms;
            emit changed();
        }
    });
    connect(player, &AudioPlayer::positionChanged, this, [this](qint64 ms) {
        positionMs_ = ms;
        emit changed();
    });
    // Back to the start, so the bar empties and the next tap plays from the beginning.
    connect(player, &AudioPlayer::completed, this, [this] {
        positionMs_ = 0;
        state_ = AudioPlayer::State::Stopped;
        emit changed();
    });
    connect(player, &AudioPlayer::failed, this, [this](const QString &error) {
        qDebug().noquote() << "[voice] playback failed:" << error;
        if (context_)
            showSnackBar(context_, kLoadFailed);
    });
    // The source is set last, after the handlers are connected, so signals raised by loading are
    // not missed.
    player->setSource(QUrl::fromLocalFile(local));
    co_return true;
}

QCoro::Task<> VoiceMessageBubbleState::_toggle(QPointer<QWidget> context)
{
    // Kept for playback errors, which arrive long after this call; the latest tap's widget is the
    // one that shows them.
    context_ = context;
    // Taps while the file downloads do nothing.
    if (downloading_)
        co_return;
    if (!player_) {
        // Separates a deleted state from a failed load: both come back as false, but only the
        // second may show a notice.
        QPointer<VoiceMessageBubbleState> self(this);
        const bool ready = co_await _prepare();
        if (!self)
            co_return;
        if (!ready) {
            if (context)
                showSnackBar(context, kLoadFailed);
            co_return;
        }
        player_->play();
        emit changed();
        co_return;
    }
    if (state_ == AudioPlayer::State::Playing) {
        player_->pause();
        co_return;
    }
    // A position at or past the known duration restarts; any other resumes where it was paused.
    if (durationMs_ > 0 && positionMs_ >= durationMs_)
        player_->seek(0);
    player_->play();
}

// ---- the states of a view ------------------------------------------------------------

VoiceBubbles::VoiceBubbles(ProviderContainer &container, QObject *parent)
    : QObject(parent), container_(container), dir_(QDir::tempPath() + QStringLiteral("/zuno-voice-XXXXXX"))
{
    setObjectName(QStringLiteral("voiceBubbles"));
}

VoiceBubbles::~VoiceBubbles()
{
    // The states have no parent, so they are deleted here. Members are destroyed after this body,
    // so the players are gone before `dir_` removes their files.
    qDeleteAll(states_);
}

QString VoiceBubbles::folder() const
{
    return dir_.isValid() ? dir_.path() : QString();
}

// The address alone is the key: `fileName` counts only when the state is first created. The
// returned state belongs to this object and is valid until `clear` or destruction.
VoiceMessageBubbleState *VoiceBubbles::stateFor(const QString &url, const QString &fileName)
{
    if (auto *s = states_.value(url))
        return s;
    auto *s = new VoiceMessageBubbleState(container_, url, fileName, folder());
    connect(s, &VoiceMessageBubbleState::changed, this, [this, url] { emit changed(url); });
    states_.insert(url, s);
    return s;
}

void VoiceBubbles::clear()
{
    const QList<VoiceMessageBubbleState *> states = states_.values();
    // Emptied before the deletes, so a lookup made during them cannot return a dying state.
    states_.clear();
    qDeleteAll(states);
}

void VoiceBubbles::toggle(const QString &url, const QString &fileName, QWidget *context)
{
    detach(stateFor(url, fileName)->_toggle(context), QStringLiteral("[voice] toggle"));
}

// ---- the widget ----------------------------------------------------------------------

VoiceMessageBubble::VoiceMessageBubble(ProviderContainer &container, QString url, QString fileName, QWidget *parent)
    : QWidget(parent), theme_(container.get(themeProvider)), dir_(QDir::tempPath() + QStringLiteral("/zuno-voice-XXXXXX"))
{
    setObjectName(QStringLiteral("VoiceMessageBubble"));
    setFixedSize(preferredSize());
    state_ = new VoiceMessageBubbleState(container, std::move(url), std::move(fileName),
                                         dir_.isValid() ? dir_.path() : QString(), this);
    connect(state_, &VoiceMessageBubbleState::changed, this, qOverload<>(&QWidget::update));
    theme_.bind(this, [this] { update(); });
}

VoiceMessageBubble::~VoiceMessageBubble()
{
    // The player goes before the folder holding its file.
    delete state_;
}

// Shared by the painting and the hit test, so the two cannot drift apart. In a 220 by 56 box at
// the origin it spans 10 to 46 both ways.
QRectF VoiceMessageBubble::buttonRect(const QRectF &box)
{
    return QRectF(box.left() + 10, box.center().y() - 18, 36, 36);
}

void VoiceMessageBubble::paintBubble(QPainter &p, const QRectF &box, const VoiceMessageBubbleState *state,
                                     const QString &fileName, const Theme &theme)
{
    const ColorScheme &c = theme.colors();
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath frame;
    frame.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    p.fillPath(frame, c.surfaceContainerHighest);
    const QRectF button = buttonRect(box);
    p.setPen(Qt::NoPen);
    p.setBrush(c.primary);
    p.drawEllipse(button);
    const bool playing = state && state->playerState() == AudioPlayer::State::Playing;
    paintIcon(p, playing ? Icon::Pause : Icon::Play, button.adjusted(6, 6, -6, -6), c.onPrimary);
    const double left = button.right() + 10;
    const double right = box.right() - 12;
    const QFont font = theme.font(11);
    const double textH = QFontMetricsF(font).height();
    // Centres the 4-pixel bar, a 5-pixel gap and the text line as one block. With a text height of
    // 14 in a 56-pixel box the bar starts at 16.5 and the text, 9 lower, at 25.5.
    const double barTop = box.center().y() - (4 + 5 + textH) / 2;
    QPainterPath track;
    track.addRoundedRect(QRectF(left, barTop, right - left, 4), 2, 2);
    p.fillPath(track, c.outlineVariant);
    const double progress = state ? state->progress() : 0;
    if (progress > 0) {
        QPainterPath value;
        value.addRoundedRect(QRectF(left, barTop, (right - left) * progress, 4), 2, 2);
        p.fillPath(value, c.primary);
    }
    const QString text = state ? state->timeText()
                               : VoiceMessageBubbleState::_fmt(0) + QStringLiteral(" / ") +
                                     VoiceMessageBubbleState::_fmt(VoiceMessageBubbleState::durationFromName(fileName));
    p.setFont(font);
    p.setPen(c.onSurfaceVariant);
    p.drawText(QRectF(left, barTop + 9, right - left, textH), Qt::AlignLeft | Qt::AlignVCenter, text);
    p.restore();
}

void VoiceMessageBubble::_toggle()
{
    detach(state_->_toggle(this), QStringLiteral("[voice] toggle"));
}

void VoiceMessageBubble::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBubble(p, QRectF(rect()), state_, state_->fileName(), theme_);
}

void VoiceMessageBubble::mouseReleaseEvent(QMouseEvent *event)
{
    // Tests the square around the round button, so its corners count as well.
    if (event->button() == Qt::LeftButton && buttonRect(QRectF(rect())).contains(event->position()))
        _toggle();
}

} // namespace zuno

#include "moc_voice_message_bubble.cpp"
