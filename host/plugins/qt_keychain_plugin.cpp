/*
 * Runs each keychain operation as a qtkeychain job, waits for its finished signal and maps the
 * job's error to a Status. Reads and deletes then ask the Secret Service over D-Bus whether the
 * item sits in a locked collection, because the job's own answer can hide that. On platforms
 * without that check, the job's answer stands.
 */
#include "qt_keychain_plugin.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMap>
#endif

QCoro::Task<zuno::KeychainPlugin::ReadResult> QtKeychainPlugin::readItem(QString service, QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    // The job deletes itself once finished. Its error and text must therefore be read before the
    // next await, which is why the result is filled in ahead of the heldLocked call.
    job->setAutoDelete(true);
    // Without a usable keychain the job fails instead of falling back to plain-text storage.
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    ReadResult r;
    switch (job->error()) {
    case QKeychain::NoError:
        r.status = Status::Ok;
        r.value = job->textData();
        break;
    case QKeychain::EntryNotFound:
        r.status = Status::NotFound;
        break;
    default:
        r.status = Status::Failed;
        r.error = job->errorString();
        break;
    }
    // A locked item is answered as missing: it is not, it cannot be read.
    if (r.status == Status::NotFound && co_await heldLocked(service, key)) {
        // Callers can thus tell a secret that was never stored from one that is out of reach for
        // now, and need not replace the latter.
        r.status = Status::Failed;
        r.error = QStringLiteral("the keychain is locked");
    }
    co_return r;
}

QCoro::Task<zuno::KeychainPlugin::Status> QtKeychainPlugin::writeItem(QString service, QString key, QString value)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setTextData(value);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Every kind of error becomes Failed; the job's error text is not passed on.
    co_return job->error() == QKeychain::NoError ? Status::Ok : Status::Failed;
}

QCoro::Task<zuno::KeychainPlugin::Status> QtKeychainPlugin::deleteItem(QString service, QString key)
{
    auto *job = new QKeychain::DeletePasswordJob(service);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
    // Starts as Failed, so any error other than a missing entry keeps that value.
    Status status = Status::Failed;
    switch (job->error()) {
    case QKeychain::NoError: status = Status::Ok; break;
    case QKeychain::EntryNotFound: status = Status::NotFound; break;
    default: break;
    }
    // Deleting from a locked collection is answered as done and deletes nothing.
    if (status != Status::Failed && co_await heldLocked(service, key))
        status = Status::Failed;
    co_return status;
}

QCoro::Task<bool> QtKeychainPlugin::heldLocked(QString service, QString key)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
    using Attributes = QMap<QString, QString>;
    // D-Bus can marshal the string map only once its type is registered; the static makes that
    // happen on the first call alone.
    static const QMetaType registered = qDBusRegisterMetaType<Attributes>();
    Q_UNUSED(registered);
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                  QStringLiteral("/org/freedesktop/secrets"),
                                                  QStringLiteral("org.freedesktop.Secret.Service"),
                                                  QStringLiteral("SearchItems"));
    // Never start a Secret Service just to ask (a desktop may keep its keys elsewhere).
    message.setAutoStartService(false);
    // The attributes qtkeychain gives its items.
    const Attributes attributes{{QStringLiteral("xdg:schema"), QStringLiteral("org.qt.keychain")},
                                {QStringLiteral("server"), service},
                                {QStringLiteral("user"), key}};
    message << QVariant::fromValue(attributes);
    // The wait is limited to 5000 ms. A timeout arrives as an error reply and so counts as not
    // locked.
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(message, 5000));
    // A call that could not be sent, as without a session bus, is finished at once and leaves
    // nothing to wait for.
    if (!watcher.isFinished())
        co_await qCoro(&watcher, &QDBusPendingCallWatcher::finished);
    // SearchItems answers with two lists, unlocked items first and locked ones second, so argument
    // 1 is the one that matters.
    const QDBusPendingReply<QList<QDBusObjectPath>, QList<QDBusObjectPath>> reply = watcher;
    // No Secret Service, or none that answers: nothing says the item is locked.
    co_return !reply.isError() && !reply.argumentAt<1>().isEmpty();
#else
    Q_UNUSED(service);
    Q_UNUSED(key);
    co_return false;
#endif
}
