// Shared by the store tests: a keychain whose reads wait until the test lets
// them go (to race a store's first load), and a way to follow a task without
// blocking on it.
#pragma once

#include "core/base/latch.h"
#include "core/platform/platform_interfaces.h"

#include <QHash>
#include <QStringList>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace zuno::test {

class GatedKeychain final : public KeychainPlugin {
public:
    QCoro::Task<ReadResult> readItem(QString, QString key) override
    {
        log << QStringLiteral("read ") + key;
        if (holding) {
            auto latch = std::make_shared<Latch>();
            held_.push_back(latch);
            co_await *latch;
        }
        ReadResult r;
        r.status = items.contains(key) ? Status::Ok : Status::NotFound;
        r.value = items.value(key);
        co_return r;
    }
    QCoro::Task<Status> writeItem(QString, QString key, QString value) override
    {
        log << QStringLiteral("write ") + key;
        items[key] = value;
        co_return Status::Ok;
    }
    QCoro::Task<Status> deleteItem(QString, QString key) override
    {
        log << QStringLiteral("delete ") + key;
        co_return items.remove(key) ? Status::Ok : Status::NotFound;
    }

    // Lets every held read answer, and the later ones answer at once.
    void release()
    {
        holding = false;
        for (auto &latch : std::exchange(held_, {}))
            latch->open();
    }
    int heldReads() const { return int(held_.size()); }

    QHash<QString, QString> items;
    QStringList log;
    bool holding = true;

private:
    std::vector<std::shared_ptr<Latch>> held_;
};

} // namespace zuno::test
