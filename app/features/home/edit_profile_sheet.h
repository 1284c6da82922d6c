// The sheet that edits the signed-in user's avatar and user name. A new picture
// is uploaded as soon as it is picked, but the profile changes only on "保存".
#pragma once

#include "app_export.h"
#include "core/models/stoat_user.h"

#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zuno {

class PresenceAvatar;
class ProviderContainer;
class Theme;

class ZUNO_APP_EXPORT EditProfileSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNameMaxLength = 32;
    static constexpr int kAvatarRadius = 44;

    // `owner` is the tab that opened the sheet: its snack bars show while it lives.
    EditProfileSheet(ProviderContainer &container, StoatUser user, QWidget *owner, QWidget *parent = nullptr);

    QCoro::Task<> _changeAvatar();
    QCoro::Task<> _save();
    QCoro::Task<> _showPicked(QString path);

    bool saving() const { return saving_; }
    bool uploading() const { return uploading_; }
    std::optional<QString> newAvatarId() const { return newAvatarId_; }
    std::optional<QString> pickedPath() const { return pickedPath_; }
    std::optional<QString> errorText() const { return error_; }

private:
    void refresh();

    ProviderContainer &container_;
    Theme &theme_;
    StoatUser user_;
    QPointer<QWidget> owner_;
    bool saving_ = false;
    bool uploading_ = false;
    std::optional<QString> newAvatarId_;
    std::optional<QString> pickedPath_;
    std::optional<QString> error_;

    QWidget *preview_ = nullptr;
    PresenceAvatar *avatar_ = nullptr;
    QLabel *picked_ = nullptr;
    QWidget *uploadCover_ = nullptr;
    QPushButton *changeAvatar_ = nullptr;
    QLineEdit *name_ = nullptr;
    QWidget *errorBox_ = nullptr;
    QLabel *errorLabel_ = nullptr;
    QPushButton *save_ = nullptr;
};

} // namespace zuno
