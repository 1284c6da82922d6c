// A module library of the client (web view, multimedia, positioning) that is
// loaded the first time something needs it, so that starting the client does
// not pay for the heavy Qt modules behind it. Once loaded it stays loaded.
#pragma once

#include <QFunctionPointer>
#include <QLibrary>
#include <QString>
#include <QStringList>

namespace zuno {

class LazyLibrary {
public:
    // `baseName` without prefix or suffix, e.g. "zuno_multimedia".
    explicit LazyLibrary(QString baseName);
    LazyLibrary(const LazyLibrary &) = delete;
    LazyLibrary &operator=(const LazyLibrary &) = delete;

    // The symbol, loading the library first if needed. Throws PluginUnavailable
    // (named after the library) when the library or the symbol is missing.
    QFunctionPointer resolve(const char *symbol);
    bool isLoaded() const { return lib_.isLoaded(); }
    QString fileName() const { return lib_.fileName(); }

    // Where module libraries are looked for, in order: $ZUNO_PLUGIN_DIR, beside
    // the program ("zuno-plugins", "../zuno-plugins", "../PlugIns" in a macOS
    // bundle, "../lib/zuno-plugins"), then the build tree.
    static QStringList searchDirectories();

private:
    void load();

    QString baseName_;
    QLibrary lib_;
    QString lastError_;
};

} // namespace zuno
