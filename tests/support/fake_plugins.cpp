/*
 * Answers plug-in calls from public containers that a test fills beforehand and inspects
 * afterwards. Each keychain operation logs itself, then may hang, then counts the call and may
 * fail, and only then touches items. The dialogs record their arguments and take the next queued
 * answer.
 */
#include "fake_plugins.h"

#include <QTimer>

#include <QCoroSignal>

namespace zuno::test {

namespace {
// Suspends forever (until the process ends), like a keychain daemon that hangs.
QCoro::Task<> never()
{
    QTimer t;
    // The timer is never started, so its timeout never comes and the awaiting coroutine stays
    // suspended.
    co_await qCoro(&t, &QTimer::timeout);
}
} // namespace

bool FakeKeychain::failNow()
{
    // Reads, writes and deletes share this counter. With failFromCall at 3, calls 1 and 2 go
    // through and the third and all later ones fail. A hung call does not get this far, so it is
    // logged but not counted.
    ++calls;
    return failFromCall > 0 && calls >= failFromCall;
}

QCoro::Task<KeychainPlugin::ReadResult> FakeKeychain::readItem(QString, QString key)
{
    log << QStringLiteral("read ") + key;
    if (hang)
        co_await never();
    ReadResult r;
    if (failNow()) {
        r.status = Status::Failed;
        r.error = QStringLiteral("fake keychain failure");
        co_return r;
    }
    if (!items.contains(key)) {
        r.status = Status::NotFound;
        co_return r;
    }
    r.status = Status::Ok;
    r.value = items.value(key);
    co_return r;
}

QCoro::Task<KeychainPlugin::Status> FakeKeychain::writeItem(QString, QString key, QString value)
{
    log << QStringLiteral("write ") + key;
    if (hang)
        co_await never();
    // A failed write leaves the stored value as it was.
    if (failNow())
        co_return Status::Failed;
    items[key] = value;
    co_return Status::Ok;
}

QCoro::Task<KeychainPlugin::Status> FakeKeychain::deleteItem(QString, QString key)
{
    log << QStringLiteral("delete ") + key;
    if (hang)
        co_await never();
    if (failNow())
        co_return Status::Failed;
    co_return items.remove(key) ? Status::Ok : Status::NotFound;
}

std::optional<QVariant> MemoryPreferences::value(const QString &key) const
{
    // Tells a missing key from one stored with an invalid QVariant.
    if (!values.contains(key))
        return std::nullopt;
    return values.value(key);
}

QCoro::Task<QStringList> FakeFileDialogs::openFiles(QList<FileTypeGroup> groups, bool multiple)
{
    groupsSeen << groups;
    multipleSeen << multiple;
    co_return openAnswers.isEmpty() ? QStringList() : openAnswers.takeFirst();
}

QCoro::Task<std::optional<QString>> FakeFileDialogs::saveFile(QList<FileTypeGroup> groups, QString suggestedName)
{
    groupsSeen << groups;
    suggestedNames << suggestedName;
    // A queued nullopt is a cancel too, and lets a test place one between real answers.
    co_return saveAnswers.isEmpty() ? std::nullopt : saveAnswers.takeFirst();
}

} // namespace zuno::test
