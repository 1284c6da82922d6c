// The chat server's event socket: one WebSocket per service host.
//
// `connect` opens the socket, authenticates and completes with the first "Ready"
// snapshot; from then on every frame but "Pong" is published on `events()`. A ping
// goes out every 30 seconds; silence for 10 seconds after a ping closes the socket.
// The client never reconnects by itself: every change of state is reported on
// `status()`, and whoever listens (the session controller) decides when to call
// `connect` again.
//
// Both streams are AsyncStreams (see async_stream.h): a value is delivered on a later
// turn of the event loop, after the step that produced it has finished, in the order
// of adding, to the listeners that had subscribed before it was added. So a listener
// of `status()` sees "disconnected" only once the close that caused it is complete.
// The "Ready" that completes `connect` is published too, but it is added before
// `connect` returns: only listeners that subscribed earlier receive it, and
// without its "users" and "members": those live in the snapshot only (kept as
// text there), so the frame does not hold them a second time. A later "Ready"
// is published whole.
//
// A large frame (from `largeFrame` on) and every "Ready" is decoded on Qt's
// thread pool, its snapshot built in the same pass, so the UI thread does not
// stall while it parses. The worker gets its own copy of the bytes and hands back
// values nobody else holds. Frames stay in order: whatever arrives meanwhile (the
// socket's end included) is held and handled after it, in the order received.
// `disconnect` (and so every `connect`) drops what is still held or decoding.
//
// All timers and the time of the last frame come from the injected Clock.
#pragma once

#include "config/app_settings.h"
#include "config/instance_config.h"
#include "core/api/tls_policy.h"
#include "core/async/pool_parts.h"
#include "core/ws/async_stream.h"
#include "core/ws/ready_data.h"
#include "core/ws/socket_event.h"

#include <QByteArray>
#include <QDebug>
#include <QFuture>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

class QWebSocket;

namespace zuno {

class Clock;
class ClockTimer;

enum class WsStatus { disconnected, connecting, connected };

// The text form: "WsStatus.connected" and so on.
QString wsStatusText(WsStatus status);
QDebug operator<<(QDebug debug, WsStatus status);

// Why a `connect` did not end with a snapshot. The text carries a marker of the
// kind ("TimeoutException", "SocketException") for callers that match on text.
class WsError : public std::runtime_error {
public:
    enum class Kind {
        ReadyTimeout,      // no "Ready" within 15 seconds
        ClosedBeforeReady, // the socket closed (or was closed) before "Ready"
        Socket,            // the socket could not be opened or failed before "Ready"
        Destroyed,         // the client was destroyed while connecting
    };
    WsError(Kind kind, const QString &text);
    Kind kind() const { return kind_; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    Kind kind_;
};

namespace detail {
class ReadyCompleter;
}

// One incoming frame after decoding: the object, or the reason it was dropped;
// a "Ready" brings its snapshot, built in the same pass; other frames the
// fields their consumers read, taken from the bytes.
struct DecodedFrame {
    std::optional<QJsonObject> frame;
    QString error;
    std::optional<ReadyData> ready;
    EventFields fields;
};

class EventClient : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds readyTimeout{15000};
    static constexpr std::chrono::milliseconds pingInterval{30000};
    static constexpr std::chrono::milliseconds pongTimeout{10000};
    static constexpr std::chrono::milliseconds staleAfter{45000};
    // How long `disconnect` waits for the close handshake before it aborts.
    static constexpr std::chrono::milliseconds closeWait{2000};
    // Frames of at least this size (UTF-16 units for text, bytes for binary) are
    // decoded on the thread pool, as is every "Ready".
    static constexpr qsizetype largeFrame = 256 * 1024;

    // Work on a snapshot that is a pure function of it (records, indexes), done
    // on the thread pool right after it is decoded. Must touch nothing shared.
    using SnapshotPreparer = std::function<void(ReadyData &)>;

    // Opens nothing. Takes the proxy and the pinned certificate from the settings;
    // the pin applies to the service host itself only.
    EventClient(InstanceConfig config, const AppSettings &settings, Clock &clock, QObject *parent = nullptr);
    ~EventClient() override;

    const InstanceConfig &config() const { return config_; }
    AsyncStream<SocketEvent> &events() { return events_; }
    AsyncStream<WsStatus> &status() { return statusStream_; }
    WsStatus currentStatus() const { return status_; }

    // Closes whatever is open, opens the socket, authenticates with the token and
    // completes with the first "Ready". Throws WsError. One connect at a time: a
    // `disconnect` (also the one a second `connect` starts with) ends a waiting
    // connect at once with ClosedBeforeReady.
    QCoro::Task<ReadyData> connect(QString token);
    // Closes the socket (waiting at most `closeWait` for the close handshake) and
    // reports `disconnected`. Never throws.
    QCoro::Task<> disconnect();
    // Sends a client event when connected; otherwise the event is dropped.
    void send(const QJsonObject &event);
    // Sends a ping at once when connected.
    void pingNow();
    // Connected, but no frame for more than 45 seconds.
    bool isStale() const;
    // Set before `connect`; applies to snapshots decoded from then on.
    void setSnapshotPreparer(SnapshotPreparer prepare) { preparer_ = std::move(prepare); }
    // Frames held in order behind one still decoding (that one included).
    qsizetype heldFrames() const { return qsizetype(inbox_.size()); }

    // Decoding of one incoming frame into a JSON object; nullopt and the reason in
    // `error` when the frame is not JSON (or not UTF-8) or not an object. With
    // `fields`, the consumers' fields are read from the same bytes.
    static std::optional<QJsonObject> decodeTextFrame(const QString &text, QString *error,
                                                      EventFields *fields = nullptr);
    static std::optional<QJsonObject> decodeBinaryFrame(const QByteArray &bytes, QString *error,
                                                        EventFields *fields = nullptr);
    // The whole work for one frame's UTF-8 bytes, snapshot included: pure, run
    // on the pool. `checkUtf8`: refuse a malformed sequence (binary frames). The
    // bytes are let go once parsed.
    static DecodedFrame decodeFrameBytes(QByteArray utf8, bool checkUtf8, const SnapshotPreparer &prepare);
    // Whether a text frame goes to the pool: large, or maybe a "Ready".
    static bool decodesOnPool(const QString &text);

private:
    friend struct EventClientProbe; // benchmarks feed frames past the socket

    void _emit(WsStatus status);
    void _startHeartbeat();
    void _stopHeartbeat();
    void _sendPing();

    // One item of the ordered inbox: a frame on the pool or decoded, or the socket's end.
    struct Inbound {
        QFuture<void> decoding;             // while on the pool
        std::shared_ptr<DecodedFrame> slot; // its result, read once the future is finished
        DecodedFrame decoded;
        std::optional<WsError> ended;
        StopFlag stop = {}; // raised when the decode's result will not be read
    };
    void onText(const QString &text);
    void onBinary(const QByteArray &bytes);
    // A text frame (decoded from its UTF-16) or a binary one (its UTF-8 checked).
    void holdDecoding(std::variant<QString, QByteArray> input);
    void socketEnded(const WsError &reason);
    void dropInbox();
    QCoro::Task<> drainInbox();

    void onFrame(std::optional<QJsonObject> frame, const QString &error, std::optional<ReadyData> ready = {},
                 EventFields fields = {});
    void onSocketEnded(const WsError &reason);
    void failPending(const WsError &reason);
    QCoro::Task<> closeSocket(QWebSocket *socket);

    InstanceConfig config_;
    Clock &clock_;
    std::optional<QNetworkProxy> proxy_;
    TlsPolicy tls_;

    QWebSocket *socket_ = nullptr;
    std::shared_ptr<detail::ReadyCompleter> pending_;
    bool closing_ = false;
    quint64 generation_ = 0; // counts connects; a slow disconnect leaves a newer one alone
    std::unique_ptr<ClockTimer> heartbeat_;
    std::unique_ptr<ClockTimer> pongTimer_;
    // Wall time, so that a machine that slept counts as silent; none before the first frame.
    std::optional<qint64> lastFrameMs_;
    SnapshotPreparer preparer_;
    std::deque<Inbound> inbox_; // in arrival order, while a frame decodes on the pool
    quint64 inboxEpoch_ = 0;    // moves when the inbox is dropped
    bool draining_ = false;
    WsStatus status_ = WsStatus::disconnected;
    AsyncStream<SocketEvent> events_{this};
    AsyncStream<WsStatus> statusStream_{this};
};

} // namespace zuno
