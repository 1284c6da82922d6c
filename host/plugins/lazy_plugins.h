// Stand-ins registered for the heavy kinds: each loads its module library on
// first use and then hands every call to the real plug-in. Until then nothing of
// Qt WebEngine, Qt Multimedia or Qt Positioning is in the process.
#pragma once

#include "core/platform/geolocation_plugin.h"
#include "core/platform/lazy_library.h"
#include "core/platform/media_plugins.h"
#include "core/platform/webview_plugin.h"
#include "core/voice/voice_room.h"

#include <memory>

class LazyAudioPlayerPlugin final : public zuno::AudioPlayerPlugin {
public:
    explicit LazyAudioPlayerPlugin(std::shared_ptr<zuno::LazyLibrary> library) : lib_(std::move(library)) {}
    std::unique_ptr<zuno::AudioPlayer> createPlayer(QObject *parent) override;

private:
    zuno::AudioPlayerPlugin &real();
    std::shared_ptr<zuno::LazyLibrary> lib_;
    // Must stay declared after lib_. Members are destroyed in reverse order, so the implementation
    // goes while this object still holds the library its code came from.
    std::unique_ptr<zuno::AudioPlayerPlugin> impl_;
};

// The two const queries below answer from impl_ as it stands and load nothing, so polling them
// before a first recording costs no module load.
class LazyAudioRecorderPlugin final : public zuno::AudioRecorderPlugin {
public:
    explicit LazyAudioRecorderPlugin(std::shared_ptr<zuno::LazyLibrary> library) : lib_(std::move(library)) {}
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    QCoro::Task<> cancel() override;
    bool isRecording() const override { return impl_ && impl_->isRecording(); }
    // Before anything is loaded the level reads -160, the same type of answer a caller gets from a
    // real recorder, so no special case is needed.
    double amplitude() const override { return impl_ ? impl_->amplitude() : -160; }

private:
    zuno::AudioRecorderPlugin &real();
    std::shared_ptr<zuno::LazyLibrary> lib_;
    std::unique_ptr<zuno::AudioRecorderPlugin> impl_;
};

// It has no real() helper, because createWebView is the single place that needs the
// implementation.
class LazyWebViewPlugin final : public zuno::WebViewPlugin {
public:
    explicit LazyWebViewPlugin(std::shared_ptr<zuno::LazyLibrary> library) : lib_(std::move(library)) {}
    std::unique_ptr<zuno::WebView> createWebView(QWidget *parent) override;

private:
    std::shared_ptr<zuno::LazyLibrary> lib_;
    std::unique_ptr<zuno::WebViewPlugin> impl_;
};

class LazyVoiceRoomPlugin final : public zuno::VoiceRoomPlugin {
public:
    explicit LazyVoiceRoomPlugin(std::shared_ptr<zuno::LazyLibrary> library) : lib_(std::move(library)) {}
    std::shared_ptr<zuno::VoiceRoom> createRoom(const zuno::TlsPolicy &tls) override;

private:
    std::shared_ptr<zuno::LazyLibrary> lib_;
    std::unique_ptr<zuno::VoiceRoomPlugin> impl_;
};

// Every override here goes through real(), so even a plain permission check loads the module.
class LazyGeolocationPlugin final : public zuno::GeolocationPlugin {
public:
    explicit LazyGeolocationPlugin(std::shared_ptr<zuno::LazyLibrary> library) : lib_(std::move(library)) {}
    QCoro::Task<bool> isLocationServiceEnabled() override;
    QCoro::Task<zuno::LocationPermission> checkPermission() override;
    QCoro::Task<zuno::LocationPermission> requestPermission() override;
    QCoro::Task<zuno::GeoPosition> getCurrentPosition(std::chrono::milliseconds timeout) override;

private:
    zuno::GeolocationPlugin &real();
    std::shared_ptr<zuno::LazyLibrary> lib_;
    std::unique_ptr<zuno::GeolocationPlugin> impl_;
};
