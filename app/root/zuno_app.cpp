/*
 * Chooses one screen from the restore's progress, the required version, the consent and the
 * session, and swaps it in as the navigator's root. The constructor shows the spinner and starts
 * _restore(), which loads the stored state, checks the version and then marks the restore as done.
 * Later changes of the session or the consent go through rebuild(), which asks wantedScreen() and
 * replaces the page when the answer differs from the one on show.
 */
#include "root/zuno_app.h"

#include "config/app_settings.h"
#include "core/async/task_util.h"
#include "core/compliance/compliance_gate.h"
#include "core/compliance/compliance_service.h"
#include "core/notifications/local_notifications.h"
#include "core/notifications/notification_shell.h"
#include "core/notifications/push_service.h"
#include "core/platform/desktop_plugins.h"
#include "core/storage/safe_storage.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "features/auth/sign_in_page.h"
#include "root/force_update_page.h"
#include "root/spinner_page.h"
#include "root/version_gate.h"
#include "state/auth_controller.h"
#include "state/font_scale_controller.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"
#include "state/theme_mode_controller.h"

#include <QDebug>
#include <QVBoxLayout>

#include <exception>

namespace zuno {

ZunoApp::ZunoApp(ProviderContainer &container, QWidget *parent) : QWidget(parent), container_(container)
{
    setObjectName(QStringLiteral("ZunoApp"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    host_ = new OverlayHost(container_, this);
    layout->addWidget(host_);

    // The user's text scale applies to every screen (the theme mode's
    // controller sets the theme's mode itself).
    Theme &theme = container_.get(themeProvider);
    auto &scale = container_.get(fontScaleProvider);
    theme.setTextScale(scale.stateCell().peek());
    subs_ += scale.stateCell().watch([&theme](const double &s) { theme.setTextScale(s); });

    // A sign-in replaces the sign-in page by the shell, a sign-out the reverse.
    auto &auth = container_.get(authProvider);
    // Runs on changes of the auth state that leave the screen alone too, such as a profile edit;
    // rebuild() returns early for those.
    subs_ += auth.stateCell().watch([this](const AuthState &) { rebuild(); });

    // Puts the spinner up before the restore starts, since restored_ is not done yet.
    rebuild();
    detach(_restore(), QStringLiteral("[root] restore:"));
}

ZunoApp::~ZunoApp()
{
    // The watchers capture this object and the theme, so they are dropped before the members go.
    subs_.clear();
}

QWidget *ZunoApp::currentScreen() const
{
    return host_->navigator().root();
}

bool ZunoApp::_versionLowerThan(const QString &current, const QString &minimum)
{
    return versionLowerThan(current, minimum);
}

QString ZunoApp::packageVersion() const
{
    // The platform's own package information comes first; the version from the settings serves
    // when the plugin is absent or reports an empty one.
    if (auto info = container_.plugins().find<PackageInfoPlugin>()) {
        const QString v = info->packageInfo().version;
        if (!v.isEmpty())
            return v;
    }
    return container_.settings().appVersion;
}

QCoro::Task<> ZunoApp::readConsent()
{
    // The root may be destroyed while the storage answers, so the member is written only if it
    // still exists.
    QPointer<ZunoApp> self(this);
    const bool agreed = co_await ComplianceService::isAgreed(container_.get(safeStorageProvider));
    if (self)
        consent_ = agreed;
}

QCoro::Task<> ZunoApp::_restore()
{
    QPointer<ZunoApp> self(this);
    auto &auth = container_.get(authProvider);
    auto &mode = container_.get(themeModeProvider);
    auto &scale = container_.get(fontScaleProvider);

    // All four at once (tasks start eagerly), then wait for every one of them.
    auto authTask = auth.restore();
    auto modeTask = mode.restore();
    auto scaleTask = scale.restore();
    auto consentTask = readConsent();
    std::exception_ptr firstError;
    // Keeps the first failure in the order of waiting, which need not be the order in which the
    // tasks failed.
    auto settle = [&firstError](std::exception_ptr e) {
        if (!firstError)
            firstError = e;
    };
    // A separate try block for each wait lets the later tasks be awaited even when an earlier one
    // has failed.
    try {
        co_await std::move(authTask);
    } catch (...) {
        settle(std::current_exception());
    }
    try {
        co_await std::move(modeTask);
    } catch (...) {
        settle(std::current_exception());
    }
    try {
        co_await std::move(scaleTask);
    } catch (...) {
        settle(std::current_exception());
    }
    try {
        co_await std::move(consentTask);
    } catch (...) {
        settle(std::current_exception());
    }
    if (!self)
        co_return;

    // The version check waits for the restore because the client it asks is read from its cell at
    // that moment.
    if (!firstError) {
        co_await _checkVersion();
        if (!self)
            co_return;
        if (consent_)
            startPushBridges();
    } else {
        try {
            std::rethrow_exception(firstError);
        } catch (const std::exception &e) {
            qWarning().noquote() << "[root] restore failed:" << e.what();
        } catch (...) {
            qWarning() << "[root] restore failed";
        }
    }
    // Must come before rebuild(): until this is done, wantedScreen() keeps answering with the
    // spinner. It also completes after a failed restore, so the user is not left on the spinner.
    restored_.complete(Unit{});
    rebuild();
}

QCoro::Task<> ZunoApp::_checkVersion()
{
    QPointer<ZunoApp> self(this);
    std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
    const std::optional<QString> required =
        co_await checkMinVersion(client, container_.clock(), packageVersion(), kVersionCheckTimeout);
    if (self && required)
        requiredVersion_ = required;
}

void ZunoApp::startPushBridges()
{
    detach(container_.get(localPushServiceProvider).init(), QStringLiteral("[push]"));
    detach(container_.get(jpushServiceProvider).init(), QStringLiteral("[push]"));
}

void ZunoApp::onAgreed()
{
    startPushBridges();
    // Set before rebuild(), which would otherwise choose the consent gate again and change
    // nothing.
    consent_ = true;
    rebuild();
}

// The order of the tests is the priority: an outdated client sees the update page even without
// consent, and consent is asked for before the sign-in page or the shell is shown.
ZunoApp::Screen ZunoApp::wantedScreen() const
{
    if (!restored_.isDone())
        return Screen::Spinner;
    if (requiredVersion_)
        return Screen::ForceUpdate;
    if (consent_) {
        const bool signedIn = container_.get(authProvider).stateCell().peek().session.has_value();
        return signedIn ? Screen::Shell : Screen::SignIn;
    }
    return Screen::Consent;
}

QWidget *ZunoApp::buildScreen(Screen screen)
{
    switch (screen) {
    case Screen::None:
        return nullptr;
    case Screen::Spinner:
        return new SpinnerPage(container_.get(themeProvider));
    case Screen::ForceUpdate:
        // The version is present here because wantedScreen() picks this screen only when it is
        // set.
        return new ForceUpdatePage(container_, *requiredVersion_);
    case Screen::Consent:
        // The gate keeps this callback, so it holds the root weakly.
        return new ComplianceGate(container_, [self = QPointer<ZunoApp>(this)] {
            if (self)
                self->onAgreed();
        });
    case Screen::SignIn:
        return new SignInPage(container_);
    case Screen::Shell:
        return new NotificationShell(container_);
    }
    return nullptr;
}

void ZunoApp::rebuild()
{
    const Screen wanted = wantedScreen();
    // Staying on the same screen keeps the pages pushed above it.
    if (wanted == screen_)
        return;
    // Recorded before the page is built, so a rebuild set off during the swap compares with the
    // new screen.
    screen_ = wanted;
    // Swapping screens clears every page pushed above the old one.
    host_->navigator().setRoot(buildScreen(wanted));
    emit screenChanged(wanted);
}

} // namespace zuno
