// The real-name page: legal name and identity-card number, checked on the
// device before anything is sent (minors are turned away and nothing is sent);
// after a successful submission it closes itself, and opened again it shows
// only the masked name. Opened as a full page from the profile and the wallet.
#pragma once

#include "app_export.h"

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zuno {

class ProgressSpinner;
class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT RealnamePage : public QWidget {
    Q_OBJECT
public:
    explicit RealnamePage(ProviderContainer &container, QWidget *parent = nullptr);
    ~RealnamePage() override;

    const std::optional<QString> &verifiedMaskedName() const { return verified_; }
    const std::optional<QString> &errorText() const { return error_; }
    bool submitting() const { return submitting_; }
    // Completes once the stored result has been read (tests).
    bool startRead() const { return startRead_; }

private:
    QCoro::Task<> _start();
    QCoro::Task<> _submit();
    void _clearError();
    void setError(std::optional<QString> text);
    void refresh();
    void applyTheme();
    QString currentUserId() const;

    ProviderContainer &container_;
    Theme &theme_;
    std::optional<QString> verified_;
    std::optional<QString> error_;
    bool submitting_ = false;
    bool startRead_ = false;

    QWidget *infoCard_ = nullptr;
    QLabel *infoIcon_ = nullptr;
    QLabel *infoText_ = nullptr;
    QWidget *form_ = nullptr;
    QLineEdit *nameInput_ = nullptr;
    QLineEdit *idInput_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QPushButton *submit_ = nullptr;
    ProgressSpinner *spinner_ = nullptr;
};

} // namespace zuno
