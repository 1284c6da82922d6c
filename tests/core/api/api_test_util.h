// Turning StoatClient's results into short texts, so table rows can state what a
// call must give back.
#pragma once

#include "api_fixture.h"
#include "core/models/json_read.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QStringList>

#include <functional>

namespace zuno::test {

// A small file to upload, private to this test process.
inline QString sampleUploadFile()
{
    // The static is initialised on the first call only, so the 2048 bytes are written once and
    // later calls return the same path. The process id in the name keeps test programs that run
    // side by side from sharing the file.
    static const QString path = [] {
        const QString p = QDir::temp().filePath(QStringLiteral("zuno-upload-%1.txt").arg(QCoreApplication::applicationPid()));
        QFile f(p);
        if (f.open(QIODevice::WriteOnly))
            f.write(QByteArray(2048, 'x'));
        return p;
    }();
    return path;
}

// One call of a table row: starts the call and describes its result.
using CallFn = std::function<QCoro::Task<QString>(ApiFixture &)>;

// The describe() overloads have to stand above show(). Many take Qt or standard types, for which a
// template finds no function of this namespace that is declared after it.
inline QString describe(const QString &s) { return s; }
inline QString describe(const std::optional<QString> &s) { return s ? *s : QStringLiteral("none"); }
inline QString describe(const HttpResponse &r) { return QStringLiteral("status %1").arg(r.status); }
inline QString describe(const StoatUser &u) { return QStringLiteral("user:%1/%2").arg(u.username(), u.relationship()); }
inline QString describe(const StoatChannel &c) { return QStringLiteral("channel:%1/%2").arg(c.channelType(), c.name()); }
inline QString describe(const StoatRole &r)
{
    // The texts go into one arg() call, which fills all places at once. A role name that itself
    // contains "%2" is therefore left alone, where chained calls would replace it.
    return QStringLiteral("role:%1/%2/%3").arg(r.name(), QString::number(r.rank()), r.permissions());
}
inline QString describe(const Session &s) { return QStringLiteral("session:") + s.userId; }
inline QString describe(const QList<StoatMessage> &list)
{
    QStringList parts;
    // Entries keep the order of the result, so a row checks the order as well as the contents. An
    // empty list leaves just the prefix.
    for (const auto &m : list)
        parts << m.content();
    return QStringLiteral("messages:") + parts.join(QLatin1Char(','));
}
inline QString describe(const QList<StoatUser> &list)
{
    QStringList parts;
    for (const auto &u : list)
        parts << u.username();
    return QStringLiteral("users:") + parts.join(QLatin1Char(','));
}
inline QString describe(const QList<InviteEntry> &list)
{
    QStringList parts;
    // A missing optional field becomes "-", so it differs from one that is present but empty. An
    // entry with code INV1, no channel and creator X reads "INV1/-/X".
    for (const auto &e : list)
        parts << e.code + QLatin1Char('/') + e.channel.value_or(QStringLiteral("-")) + QLatin1Char('/') +
                     e.creator.value_or(QStringLiteral("-"));
    return QStringLiteral("invites:") + parts.join(QLatin1Char(','));
}
inline QString describe(const QList<BanEntry> &list)
{
    QStringList parts;
    for (const auto &b : list)
        parts << b.userId + QLatin1Char('/') + b.reason.value_or(QStringLiteral("-")) + QLatin1Char('/') +
                     (b.user ? b.user->username() : QStringLiteral("-"));
    return QStringLiteral("bans:") + parts.join(QLatin1Char(','));
}
inline QString describe(const CallJoinInfo &c)
{
    // Only the presence of the token is told, not its value, so a row can state the expected text
    // without knowing the token.
    return QStringLiteral("call:%1/%2").arg(c.token.isEmpty() ? "no token" : "token", c.url);
}
inline QString describe(const CreatedServer &c)
{
    return QStringLiteral("created:%1/%2").arg(c.serverId.isEmpty() ? "no id" : "id",
                                               c.firstChannelId ? QStringLiteral("channel") : QStringLiteral("none"));
}
inline QString describe(const QrTicket &t) { return QStringLiteral("ticket:%1/%2").arg(t.ticket).arg(t.expiresIn); }
inline QString describe(const F2fQrToken &t)
{
    return QStringLiteral("f2f:%1/%2/%3/%4").arg(t.qrContent, t.tokenId).arg(t.expiresIn).arg(t.refreshInterval);
}
inline QString describe(const F2fPositionResult &p)
{
    return QStringLiteral("position:%1/%2/%3")
        .arg(p.status, p.distM ? QString::number(*p.distM) : QStringLiteral("-"),
             p.failCode ? QString::number(*p.failCode) : QStringLiteral("-"));
}
// QJsonObject keeps its keys sorted, so the compact text does not depend on the order in which the
// fields were set.
inline QString describe(const QJsonObject &o) { return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)); }
inline QString describe(const std::optional<QJsonObject> &o) { return o ? describe(*o) : QStringLiteral("none"); }
inline QString describe(const QByteArray &b) { return QStringLiteral("bytes:") + QString::fromUtf8(b); }

// The task is moved into the coroutine's own frame and lives there until it has ended. An
// exception from it passes through the await to whoever awaits this one, which is how runCall()
// gets to see it.
template<class T>
QCoro::Task<QString> show(QCoro::Task<T> task)
{
    co_return describe(co_await std::move(task));
}
// A call without a result has nothing to describe, so reaching the end without an exception is
// reported as "ok".
inline QCoro::Task<QString> show(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return QStringLiteral("ok");
}

// Describes a result with a check of its own (fn is copied into the task).
template<class T, class F>
QCoro::Task<QString> then(QCoro::Task<T> task, ApiFixture *f, F fn)
{
    co_return fn(*f, co_await std::move(task));
}
// Here fn runs after the call has ended and gets only the fixture, so it can look at what the call
// left in the state. The pointer must stay valid until then.
template<class F>
QCoro::Task<QString> thenVoid(QCoro::Task<> task, ApiFixture *f, F fn)
{
    co_await std::move(task);
    co_return fn(*f);
}

// Runs a row's call; an error becomes a text naming its kind.
inline QString runCall(ApiFixture &f, const CallFn &call)
{
    try {
        // Starting the call and waiting for it both happen inside the try, so errors from either
        // become text. The function object outlives the wait, which a coroutine lambda with
        // captures depends on.
        return await(call(f));
    } catch (const ApiNotOpenException &e) {
        return QStringLiteral("not open");
    } catch (const JsonTypeError &e) {
        return QStringLiteral("type error");
    } catch (const HttpError &e) {
        if (e.kind() == HttpError::Kind::BadResponse)
            return QStringLiteral("bad answer %1 %2").arg(e.status()).arg(e.detail());
        // The detail is added only when there is no status: status 409 gives "http 409" whatever
        // the detail says, while status 0 with detail "x" gives "http 0 x".
        return QStringLiteral("http %1%2").arg(e.status()).arg(e.detail().isEmpty() || e.status() ? QString()
                                                                                                    : QLatin1Char(' ') + e.detail());
    } catch (const std::exception &e) {
        return QStringLiteral("error: ") + QString::fromUtf8(e.what());
    }
}

} // namespace zuno::test

// Lets a CallFn be a column of a Qt Test data table. The macro has to stand outside the namespace.
Q_DECLARE_METATYPE(zuno::test::CallFn)
