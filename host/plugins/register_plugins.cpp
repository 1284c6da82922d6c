#include "register_plugins.h"

#include "core/platform/plugin_registry.h"
#include "qt_basic_plugins.h"
#include "qt_keychain_plugin.h"

#include <QMainWindow>

void RegisterGeneratedPlugins(zuno::PluginRegistry &registry, QMainWindow *window)
{
    // The fixed order of the desktop's kinds; kinds without a desktop form are skipped.
    registry.add<zuno::FileDialogPlugin>(std::make_shared<QtFileDialogPlugin>(window));
    registry.add<zuno::KeychainPlugin>(std::make_shared<QtKeychainPlugin>());
    registry.add<zuno::PreferencesPlugin>(std::make_shared<QtPreferencesPlugin>());
    registry.add<zuno::ContactsPlugin>(std::make_shared<EmptyContactsPlugin>());
}
