#include "lazy_plugins.h"

#include "core/platform/plugin_registry.h"

namespace {

// Builds the module's plug-in once; throws PluginUnavailable when it cannot.
template<class I>
I &load(std::unique_ptr<I> &impl, zuno::LazyLibrary &lib, const char *factory)
{
    if (!impl) {
        using Factory = I *(*)();
        // The cast checks nothing: the module's factory must take no arguments and return exactly
        // a pointer to I.
        auto make = reinterpret_cast<Factory>(lib.resolve(factory));
        // impl_ takes ownership. A null result leaves it empty, so the next call tries the factory
        // again.
        impl.reset(make());
        if (!impl)
            throw zuno::PluginUnavailable(QString::fromLatin1(I::kName));
    }
    return *impl;
}

} // namespace

using namespace zuno;

AudioPlayerPlugin &LazyAudioPlayerPlugin::real()
{
    return load(impl_, *lib_, modules::kCreateAudioPlayer);
}

std::unique_ptr<AudioPlayer> LazyAudioPlayerPlugin::createPlayer(QObject *parent)
{
    return real().createPlayer(parent);
}

AudioRecorderPlugin &LazyAudioRecorderPlugin::real()
{
    return load(impl_, *lib_, modules::kCreateAudioRecorder);
}

// As a coroutine, this delivers a failed load when the task is awaited, whereas createPlayer
// throws at the call itself.
QCoro::Task<bool> LazyAudioRecorderPlugin::hasPermission()
{
    co_return co_await real().hasPermission();
}

QCoro::Task<> LazyAudioRecorderPlugin::start(QString path)
{
    co_await real().start(path);
}

QCoro::Task<std::optional<QString>> LazyAudioRecorderPlugin::stop()
{
    // With no implementation nothing was started, so there is no path to return.
    if (!impl_)
        co_return std::nullopt;
    co_return co_await impl_->stop();
}

QCoro::Task<> LazyAudioRecorderPlugin::cancel()
{
    if (impl_)
        co_await impl_->cancel();
}

std::unique_ptr<WebView> LazyWebViewPlugin::createWebView(QWidget *parent)
{
    return load(impl_, *lib_, modules::kCreateWebView).createWebView(parent);
}

std::shared_ptr<VoiceRoom> LazyVoiceRoomPlugin::createRoom(const TlsPolicy &tls)
{
    return load(impl_, *lib_, modules::kCreateVoiceRoom).createRoom(tls);
}

GeolocationPlugin &LazyGeolocationPlugin::real()
{
    return load(impl_, *lib_, modules::kCreateGeolocation);
}

QCoro::Task<bool> LazyGeolocationPlugin::isLocationServiceEnabled()
{
    co_return co_await real().isLocationServiceEnabled();
}

QCoro::Task<LocationPermission> LazyGeolocationPlugin::checkPermission()
{
    co_return co_await real().checkPermission();
}

QCoro::Task<LocationPermission> LazyGeolocationPlugin::requestPermission()
{
    co_return co_await real().requestPermission();
}

QCoro::Task<GeoPosition> LazyGeolocationPlugin::getCurrentPosition(std::chrono::milliseconds timeout)
{
    co_return co_await real().getCurrentPosition(timeout);
}
