#include "qt_keychain_plugin.h"

#include <qt6keychain/keychain.h>

#include <QCoroSignal>

QCoro::Task<zuno::KeychainPlugin::ReadResult> QtKeychainPlugin::readItem(QString service, QString key)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setAutoDelete(true);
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
    switch (job->error()) {
    case QKeychain::NoError: co_return Status::Ok;
    case QKeychain::EntryNotFound: co_return Status::NotFound;
    default: co_return Status::Failed;
    }
}
