/*
 * Loads a module library on first need and looks up symbols in it. resolve() goes through load()
 * every time, which returns at once when the library is loaded and otherwise tries the search
 * directories in order until one works.
 */
#include "core/platform/lazy_library.h"

#include "core/platform/plugin_registry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace zuno {

LazyLibrary::LazyLibrary(QString baseName) : baseName_(std::move(baseName)) {}

QStringList LazyLibrary::searchDirectories()
{
    QStringList dirs;
    if (const QString env = qEnvironmentVariable("ZUNO_PLUGIN_DIR"); !env.isEmpty())
        dirs << env;
    const QString app = QCoreApplication::applicationDirPath();
    if (!app.isEmpty()) {
        dirs << app + QStringLiteral("/zuno-plugins") << app + QStringLiteral("/../zuno-plugins")
             << app + QStringLiteral("/../PlugIns") << app + QStringLiteral("/../lib/zuno-plugins");
    }
#ifdef ZUNO_PLUGIN_BUILD_DIR
    dirs << QStringLiteral(ZUNO_PLUGIN_BUILD_DIR);
#endif
    return dirs;
}

void LazyLibrary::load()
{
    if (lib_.isLoaded())
        return;
    for (const QString &dir : searchDirectories()) {
        // QLibrary adds the platform's prefix and suffix itself, such as "lib" and ".so" on Linux.
        const QString base = QDir(dir).filePath(baseName_);
        lib_.setFileName(base);
        if (lib_.load())
            return;
        // Each failure overwrites the one before, so the warning shows the last directory's error.
        lastError_ = lib_.errorString();
    }
    qWarning().noquote() << "[plugins] cannot load" << baseName_ << lastError_;
    throw PluginUnavailable(baseName_);
}

QFunctionPointer LazyLibrary::resolve(const char *symbol)
{
    load();
    if (QFunctionPointer f = lib_.resolve(symbol))
        return f;
    qWarning().noquote() << "[plugins] missing symbol" << symbol << "in" << lib_.fileName();
    throw PluginUnavailable(baseName_);
}

} // namespace zuno
