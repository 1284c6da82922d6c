// The consent screen shown before sign-in and everything after it until the
// user agrees to the user agreement and the privacy policy.
#pragma once

#include "app_export.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QPushButton;

namespace zuno {

class ProviderContainer;

class ZUNO_APP_EXPORT ComplianceGate : public QWidget {
    Q_OBJECT
public:
    // `onAgreed` runs once the consent has been stored, never otherwise.
    ComplianceGate(ProviderContainer &container, std::function<void()> onAgreed, QWidget *parent = nullptr);
    ~ComplianceGate() override;

    // How "退出" ends the program; by default the window closes and the
    // application quits. Tests put their own here.
    void setExitHandler(std::function<void()> handler) { exit_ = std::move(handler); }

    // The agreement pages, on the build's default host (never the chosen service host).
    QUrl termsUrl() const;
    QUrl privacyUrl() const;

    // "同意并继续": stores the consent, then runs the action.
    QCoro::Task<> agreeAndContinue();
    // "不同意": asks for confirmation, then ends the program.
    QCoro::Task<> refuse();
    // Opens an agreement page in the browser; "无法打开链接" when that fails.
    QCoro::Task<> openLink(QUrl url);

private:
    ProviderContainer &container_;
    std::function<void()> onAgreed_;
    std::function<void()> exit_;
    QPushButton *agreeButton_ = nullptr;
    bool agreeing_ = false;
    bool refusing_ = false;
};

} // namespace zuno
