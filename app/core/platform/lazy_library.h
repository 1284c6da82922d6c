// A module library of the client (web view, multimedia, positioning) that is
// loaded the first time something needs it, so that starting the client does
// not pay for the heavy Qt modules behind it. Once loaded it stays loaded.
#pragma once

#include <QFunctionPointer>
#include <QLibrary>
#include <QString>
#include <QStringList>

namespace zuno {

// The module libraries and their factories (extern "C", each returning a new
// plug-in that the caller owns).
namespace modules {
inline constexpr const char *kMultimedia = "zuno_multimedia";
inline constexpr const char *kCreateAudioPlayer = "zuno_create_audio_player_plugin";     // AudioPlayerPlugin *()
inline constexpr const char *kCreateAudioRecorder = "zuno_create_audio_recorder_plugin"; // AudioRecorderPlugin *()
inline constexpr const char *kWebView = "zuno_webview";
inline constexpr const char *kCreateWebView = "zuno_create_webview_plugin";              // WebViewPlugin *()
inline constexpr const char *kPositioning = "zuno_positioning";
inline constexpr const char *kCreateGeolocation = "zuno_create_geolocation_plugin";      // GeolocationPlugin *()
inline constexpr const char *kVoiceRoom = "zuno_voice_room";
inline constexpr const char *kCreateVoiceRoom = "zuno_create_voice_room_plugin";         // VoiceRoomPlugin *()
} // namespace modules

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
