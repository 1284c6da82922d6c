// Scripted native share channels and a helper that runs a task to its end
// while moving the fake clock over every wait.
#pragma once

#include "core/base/latch.h"
#include "core/platform/method_channel.h"
#include "fake_clock.h"
#include "test_env.h"

#include <QVariantMap>

#include <memory>

namespace zuno::test {

// One scripted answer of a native method.
struct ChannelReply {
    enum Kind { Text, Null, Error, Never };
    Kind kind = Null;
    QString text;

    static ChannelReply of(const QString &t) { return {Text, t}; }
    static ChannelReply null() { return {Null, {}}; }
    static ChannelReply error() { return {Error, {}}; }
    static ChannelReply never() { return {Never, {}}; }
};

// A native share plug-in: answers each method as scripted and records the calls.
class ScriptedChannel final : public MethodChannel {
public:
    struct Call {
        QString method;
        QVariant argument;
    };

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant argument) override
    {
        calls.push_back({method, argument});
        const ChannelReply reply = replies.value(method, ChannelReply::null());
        switch (reply.kind) {
        case ChannelReply::Text:
            co_return QVariant(reply.text);
        case ChannelReply::Null:
            co_return QVariant();
        case ChannelReply::Error:
            throw PlatformChannelError("PlatformException(share_failed)");
        case ChannelReply::Never: {
            // Held by the channel so the wait outlives no one.
            hanging.push_back(std::make_unique<Latch>());
            co_await *hanging.back();
            co_return QVariant();
        }
        }
        co_return QVariant();
    }
    void setMethodCallHandler(Handler) override {}

    QStringList methods() const
    {
        QStringList out;
        for (const Call &c : calls)
            out << c.method;
        return out;
    }
    QVariantMap lastArguments(const QString &method) const
    {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->method == method)
                return it->argument.toMap();
        return {};
    }

    QHash<QString, ChannelReply> replies;
    std::vector<Call> calls;
    std::vector<std::unique_ptr<Latch>> hanging;
};

namespace detail {
template<class T>
QCoro::Task<> settleInto(QCoro::Task<T> task, std::shared_ptr<std::optional<T>> out,
                         std::shared_ptr<std::exception_ptr> error, std::shared_ptr<bool> done)
{
    try {
        out->emplace(co_await std::move(task));
    } catch (...) {
        *error = std::current_exception();
    }
    *done = true;
}
} // namespace detail

// Runs the task to its end, advancing the fake clock to each next timer while it
// waits; rethrows its error. `elapsedMs` gets how much clock time it took.
template<class T>
T settle(FakeClock &clock, QCoro::Task<T> &&task, qint64 *elapsedMs = nullptr)
{
    auto out = std::make_shared<std::optional<T>>();
    auto error = std::make_shared<std::exception_ptr>();
    auto done = std::make_shared<bool>(false);
    const qint64 start = clock.monotonicMs();
    (void)detail::settleInto<T>(std::move(task), out, error, done);
    for (int round = 0; round < 200 && !*done; ++round) {
        drainEvents();
        if (*done)
            break;
        const qint64 next = clock.nextDeadlineIn();
        if (next >= 0)
            clock.advance(next);
    }
    if (elapsedMs)
        *elapsedMs = clock.monotonicMs() - start;
    if (!*done)
        throw std::runtime_error("task did not end");
    if (*error)
        std::rethrow_exception(*error);
    return std::move(**out);
}

// A PNG-looking byte array of `size` bytes (signature, then zeros).
inline QByteArray pngBytes(qsizetype size)
{
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    if (size < b.size())
        return b.left(size);
    b.append(QByteArray(size - b.size(), '\0'));
    return b;
}

} // namespace zuno::test
