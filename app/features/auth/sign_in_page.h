// The sign-in page: the QR code that the phone app scans (the default), phone
// number and SMS code, or account and password. A first sign-in registers the
// account. The page never navigates: a sign-in puts a session into `authProvider`
// and the root replaces the page.
//
// The QR ticket is polled every 2 s and counted down every second on the
// client's clock. Every refresh (and the page's end) raises a generation number;
// an answer that comes back to an older generation, for a ticket that is no
// longer shown, or after the code left "pending"/"scanned", is dropped. One
// status request per ticket at a time.
#pragma once

#include "app_export.h"
#include "core/base/cell.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QAction;

namespace zuno {

class AuthController;
class ProgressSpinner;
class ClockTimer;
class ProviderContainer;
class Theme;
class QrBox;

class ZUNO_APP_EXPORT SignInPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kQrPayloadPrefix = QStringLiteral("zuno://qr-login?ticket=");

    explicit SignInPage(ProviderContainer &container, QWidget *parent = nullptr);
    ~SignInPage() override;

    // What the page shows (tests and screenshots read these).
    const QString &qrStatus() const { return qrStatus_; } // loading, pending, scanned, expired, error
    const std::optional<QString> &qrTicket() const { return qrTicket_; }
    const std::optional<QString> &qrMessage() const { return qrMessage_; }
    qint64 secondsLeft() const { return secondsLeft_; }
    bool statusRequestInFlight() const { return ticketInFlight_.has_value(); }
    // Status answers (and failures) that came back, used or dropped.
    int statusAnswersSeen() const { return statusAnswersSeen_; }
    QString qrHint() const;
    QImage qrImage() const { return qrImage_; }
    bool smsMode() const { return smsMode_; }
    bool passwordMode() const { return passwordMode_; }
    bool phoneValid() const { return phoneValid_; }
    int resendCountdown() const { return resendCountdown_; }
    bool sendingCode() const { return sendingCode_; }

    static QString qrPayload(const QString &ticket) { return kQrPayloadPrefix + ticket; }
    // The message for a failed ticket request.
    static QString qrFailureMessage(std::exception_ptr error);
    // Trimmed input against "^1[3-9]\d{9}$" and "^\d{6}$".
    static bool isValidPhone(const QString &text);
    static bool isValidSmsCode(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // ---- the QR ticket ----------------------------------------------------------
    QCoro::Task<> _refreshQrTicket();
    QCoro::Task<> _pollQrStatus(QString ticket);
    void _onCountdown();
    void _stopQrTimers();
    // Starts a new ticket without waiting for it.
    void refreshQrTicket();

    // ---- the forms --------------------------------------------------------------
    QCoro::Task<> _sendCode();
    void _tick();
    std::optional<QString> _smsValidate() const;
    QCoro::Task<> _smsSubmit();
    QCoro::Task<> _pwdSubmit();
    void _showSnack(const QString &text);
    QString trimmedHost() const;

    // ---- building and refreshing what is shown ----------------------------------
    QWidget *_buildHeader();
    QWidget *_buildQrSection();
    QWidget *_buildSmsSection();
    void setSmsMode(bool on);
    void refreshHeader();
    void refreshQr();
    void refreshForm();
    void applyTheme();
    void onPhoneEdited();

    ProviderContainer &container_;
    Theme &theme_;
    AuthController &auth_;
    SubscriptionBag subs_;

    // inputs
    QLineEdit *hostInput_ = nullptr;
    QLineEdit *phoneInput_ = nullptr;
    QLineEdit *codeInput_ = nullptr;
    QLineEdit *accountInput_ = nullptr;
    QLineEdit *passwordInput_ = nullptr;
    QAction *phoneTick_ = nullptr;

    // page state
    bool smsMode_ = false;
    bool passwordMode_ = false;
    bool instanceOpen_ = false;
    bool phoneValid_ = false;
    int resendCountdown_ = 0;
    bool sendingCode_ = false;
    std::unique_ptr<ClockTimer> resendTimer_;

    // QR state
    QString qrStatus_ = QStringLiteral("loading");
    std::optional<QString> qrTicket_;
    std::optional<QString> qrMessage_;
    quint64 generation_ = 0;
    std::optional<QString> ticketInFlight_;
    int statusAnswersSeen_ = 0;
    qint64 secondsLeft_ = 0;
    std::unique_ptr<ClockTimer> countdownTimer_;
    std::unique_ptr<ClockTimer> pollTimer_;
    QImage qrImage_;

    // widgets
    QWidget *column_ = nullptr;
    QLabel *logo_ = nullptr;
    QLabel *title_ = nullptr;
    QLabel *hostLine_ = nullptr;
    QStackedWidget *sections_ = nullptr;
    QLabel *footer_ = nullptr;
    QrBox *qrBox_ = nullptr;
    QLabel *qrMessageLabel_ = nullptr;
    QLabel *qrHintLabel_ = nullptr;
    QPushButton *toSmsButton_ = nullptr;
    QWidget *passwordFields_ = nullptr;
    QWidget *smsFields_ = nullptr;
    QPushButton *sendCodeButton_ = nullptr;
    QPushButton *instanceToggle_ = nullptr;
    QWidget *hostField_ = nullptr;
    QLabel *authError_ = nullptr;
    QPushButton *signInButton_ = nullptr;
    ProgressSpinner *signInSpinner_ = nullptr;
    QPushButton *switchModeButton_ = nullptr;
    QPushButton *toQrButton_ = nullptr;
    bool compact_ = false;
};

} // namespace zuno
