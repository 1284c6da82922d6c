// Writes to the storage file in file mode, as fast as it can, until killed.
// Usage: safe_storage_writer <data folder>. Prints each finished round's number.
#include "config/app_settings.h"
#include "core/platform/clock.h"
#include "core/platform/plugin_registry.h"
#include "core/storage/safe_storage.h"

#include <QCoreApplication>

#include <cstdio>

// The blob written in round n; the test checks the file holds a matching pair.
static QString blob(int n)
{
    return QString(512 * 1024, QChar(u'a' + n % 26));
}

static QCoro::Task<> writeForever(zuno::SafeStorage &storage)
{
    // Goes on from the round an earlier, killed run left in the file.
    const auto last = co_await storage.read(QStringLiteral("round"));
    for (int n = last ? last->toInt() + 1 : 0;; ++n) {
        co_await storage.write(QStringLiteral("blob"), blob(n));
        co_await storage.write(QStringLiteral("round"), QString::number(n));
        std::printf("%d\n", n);
        std::fflush(stdout);
    }
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    zuno::AppSettings settings;
    settings.dataDir = QString::fromLocal8Bit(argv[1]);
    zuno::PluginRegistry plugins; // no keychain: file mode from the first write
    zuno::SystemClock clock;
    zuno::SafeStorage storage(plugins, settings, clock);
    auto task = writeForever(storage);
    return app.exec();
}
