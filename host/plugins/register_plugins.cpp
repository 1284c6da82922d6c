/*
 * Fills the plug-in registry with the desktop's implementations, one add per interface type. The
 * interface in the angle brackets is the kind an object is registered under, so the concrete class
 * is named only here. The main window and the values from the options go straight into the
 * constructors that take them, while the lazy kinds get a LazyLibrary that names their module.
 * Each object is held by a shared pointer.
 */
#include "register_plugins.h"

#include "core/platform/app_links_plugin.h"
#include "core/platform/connectivity_plugin.h"
#include "core/platform/lazy_library.h"
#include "core/platform/permissions_plugin.h"
#include "core/platform/plugin_registry.h"
#include "core/platform/window_manager_plugin.h"
#include "desktop_permissions_plugin.h"
#include "lazy_plugins.h"
#include "qt_app_links_plugin.h"
#include "qt_basic_plugins.h"
#include "qt_connectivity_plugin.h"
#include "qt_desktop_plugins.h"
#include "qt_keychain_plugin.h"
#include "qt_window_manager_plugin.h"

#include <QMainWindow>

void RegisterGeneratedPlugins(zuno::PluginRegistry &registry, QMainWindow *window, const HostPluginOptions &options)
{
    using namespace zuno;
    // One library object for both the audio player and the audio recorder below, so the two share
    // its state instead of each having a handle of its own.
    auto multimedia = std::make_shared<LazyLibrary>(QString::fromLatin1(modules::kMultimedia));

    registry.add<AppLinksPlugin>(std::make_shared<QtAppLinksPlugin>(options.arguments, options.instance, window));
    registry.add<AudioPlayerPlugin>(std::make_shared<LazyAudioPlayerPlugin>(multimedia));
    registry.add<ConnectivityPlugin>(std::make_shared<QtConnectivityPlugin>());
    registry.add<FileDropPlugin>(std::make_shared<QtFileDropPlugin>(window));
    registry.add<DeviceInfoPlugin>(std::make_shared<QtDeviceInfoPlugin>());
    registry.add<FileDialogPlugin>(std::make_shared<QtFileDialogPlugin>(window));
    registry.add<WebViewPlugin>(
        std::make_shared<LazyWebViewPlugin>(std::make_shared<LazyLibrary>(QString::fromLatin1(modules::kWebView))));
    registry.add<LocalNotificationsPlugin>(std::make_shared<DesktopLocalNotificationsPlugin>());
    registry.add<KeychainPlugin>(std::make_shared<QtKeychainPlugin>());
    registry.add<PictureSaverPlugin>(std::make_shared<QtPictureSaverPlugin>());
    registry.add<GeolocationPlugin>(std::make_shared<LazyGeolocationPlugin>(
        std::make_shared<LazyLibrary>(QString::fromLatin1(modules::kPositioning))));
    registry.add<PackageInfoPlugin>(std::make_shared<QtPackageInfoPlugin>(options.package));
    registry.add<AudioRecorderPlugin>(std::make_shared<LazyAudioRecorderPlugin>(multimedia));
    registry.add<ScreenInfoPlugin>(std::make_shared<QtScreenInfoPlugin>());
    registry.add<ShareSheetPlugin>(std::make_shared<QtShareSheetPlugin>());
    registry.add<PreferencesPlugin>(std::make_shared<QtPreferencesPlugin>());
    registry.add<SqlitePlugin>(std::make_shared<QtSqlitePlugin>(options.dataDir));
    registry.add<UrlLauncherPlugin>(std::make_shared<QtUrlLauncherPlugin>());
    // The window is only borrowed: the plug-in is given no QObject parent, is owned through the
    // shared pointer and holds the window in a QPointer. Passing a QMainWindow as a QWidget needs
    // the full class, hence the QMainWindow include.
    registry.add<WindowManagerPlugin>(std::make_shared<QtWindowManagerPlugin>(window));
    // Not a kind of its own on the desktop: the address book is always empty here.
    registry.add<ContactsPlugin>(std::make_shared<EmptyContactsPlugin>());
    // The desktop's own kinds: no microphone prompt here, and media-server rooms on a web engine page.
    registry.add<PermissionsPlugin>(std::make_shared<DesktopPermissionsPlugin>());
    // Has a library object of its own, as the web view and geolocation do.
    registry.add<VoiceRoomPlugin>(
        std::make_shared<LazyVoiceRoomPlugin>(std::make_shared<LazyLibrary>(QString::fromLatin1(modules::kVoiceRoom))));
}
