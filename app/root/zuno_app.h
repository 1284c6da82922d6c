// The root of the client's screens. It restores what the client remembers (the
// session, the theme mode, the text scale and the consent), checks the minimum
// version, starts the push bridges once consent is known, and shows exactly one
// screen: a spinner, the forced-update page, the consent gate, the sign-in page
// or the notification shell around the home.
#pragma once

#include "app_export.h"
#include "core/base/completion.h"
#include "core/base/cell.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

namespace zuno {

class OverlayHost;
class ProviderContainer;

class ZUNO_APP_EXPORT ZunoApp : public QWidget {
    Q_OBJECT
public:
    enum class Screen { None, Spinner, ForceUpdate, Consent, SignIn, Shell };
    Q_ENUM(Screen)

    // Starts the restore at once; it runs once for this root.
    explicit ZunoApp(ProviderContainer &container, QWidget *parent = nullptr);
    ~ZunoApp() override;

    Screen screen() const { return screen_; }
    QWidget *currentScreen() const;
    OverlayHost &overlayHost() const { return *host_; }

    bool consentAgreed() const { return consent_; }
    std::optional<QString> requiredVersion() const { return requiredVersion_; }
    bool isRestored() const { return restored_.isDone(); }
    // Completes when the restore has finished (with or without an error).
    QCoro::Task<Unit> whenRestored() const { return restored_.wait(); }

    // Whether version `current` is lower than `minimum` (first three numeric parts).
    static bool _versionLowerThan(const QString &current, const QString &minimum);
    // The version check; never fails. Sets the required version when the client is too old.
    QCoro::Task<> _checkVersion();
    // The running client's package version.
    QString packageVersion() const;

signals:
    void screenChanged(zuno::ZunoApp::Screen screen);

private:
    QCoro::Task<> _restore();
    QCoro::Task<> readConsent();
    void startPushBridges();
    void onAgreed();
    void rebuild();
    Screen wantedScreen() const;
    QWidget *buildScreen(Screen screen);

    ProviderContainer &container_;
    OverlayHost *host_ = nullptr;
    SubscriptionBag subs_;
    // Unset until the stored answer says otherwise: an unreadable answer never skips the gate.
    bool consent_ = false;
    std::optional<QString> requiredVersion_;
    Completion<Unit> restored_;
    Screen screen_ = Screen::None;
};

} // namespace zuno
