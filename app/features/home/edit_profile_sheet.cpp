#include "features/home/edit_profile_sheet.h"

#include "core/api/stoat_client.h"
#include "core/async/task_util.h"
#include "core/images/image_cache.h"
#include "core/platform_utils.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/home/profile_tab.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// The picked picture (decoded off the UI thread) cut to a circle of `side` pixels.
QPixmap roundPicture(const QImage &image, int side)
{
    QPixmap out = blankPixmap(side);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, side, side));
    p.setClipPath(circle);
    const QSize scaled = image.size().scaled(side, side, Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((side - scaled.width()) / 2.0, (side - scaled.height()) / 2.0, scaled.width(), scaled.height()),
                image);
    return out;
}

// The error notice's box: tinted with the error colour, so the text in the
// error colour reads on it in both themes.
class ErrorTint : public QWidget {
public:
    explicit ErrorTint(Theme &theme) : theme_(theme) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(theme_.colors().error, 0.12));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    Theme &theme_;
};

// A dark translucent circle over the preview while the picture uploads.
class UploadCover : public QWidget {
public:
    explicit UploadCover(QWidget *parent) : QWidget(parent)
    {
        auto *l = new QVBoxLayout(this);
        auto *spinner = new ProgressSpinner(22);
        spinner->setColor(Qt::white);
        l->addWidget(spinner, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 110));
        p.drawEllipse(rect());
    }
};

} // namespace

EditProfileSheet::EditProfileSheet(ProviderContainer &container, StoatUser user, QWidget *owner, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), user_(std::move(user)),
      owner_(owner)
{
    setObjectName(QStringLiteral("editProfileSheet"));
    const ColorScheme &c = theme_.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 8, 20, 16);
    col->setSpacing(12);
    auto *title = plainLabel(QStringLiteral("编辑资料"));
    title->setFont(theme_.font(17, QFont::DemiBold));
    setTextColor(title, c.onSurface);
    col->addWidget(title);

    const int side = kAvatarRadius * 2;
    preview_ = new QWidget;
    preview_->setObjectName(QStringLiteral("avatarPreview"));
    preview_->setFixedSize(side + 8, side + 8);
    avatar_ = new PresenceAvatar(container_, user_.id(), user_.username(), user_.avatarId(),
                                 selfPresenceColor(user_.presence()), kAvatarRadius, preview_);
    picked_ = new QLabel(preview_);
    picked_->setObjectName(QStringLiteral("pickedPicture"));
    picked_->setGeometry(0, 0, side, side);
    uploadCover_ = new UploadCover(preview_);
    uploadCover_->setObjectName(QStringLiteral("uploadCover"));
    uploadCover_->setGeometry(0, 0, side, side);
    col->addWidget(preview_, 0, Qt::AlignHCenter);

    changeAvatar_ = new QPushButton(QStringLiteral("更换头像"));
    changeAvatar_->setObjectName(QStringLiteral("changeAvatarButton"));
    changeAvatar_->setFlat(true);
    changeAvatar_->setIcon(makeIcon(Icon::Picture, c.primary, 18));
    changeAvatar_->setIconSize(QSize(18, 18));
    connect(changeAvatar_, &QPushButton::clicked, this, [this] { detach(_changeAvatar(), QStringLiteral("[profile]")); });
    col->addWidget(changeAvatar_, 0, Qt::AlignHCenter);

    auto *nameLabel = plainLabel(QStringLiteral("用户名"));
    nameLabel->setFont(theme_.font(13));
    setTextColor(nameLabel, c.onSurfaceVariant);
    col->addWidget(nameLabel);
    name_ = new QLineEdit(user_.username());
    name_->setObjectName(QStringLiteral("usernameField"));
    name_->setPlaceholderText(QStringLiteral("输入新的用户名"));
    limitLength(name_, kNameMaxLength);
    name_->setFont(theme_.font(15));
    col->addWidget(name_);

    errorBox_ = new ErrorTint(theme_);
    errorBox_->setObjectName(QStringLiteral("profileErrorBox"));
    auto *errRow = new QHBoxLayout(errorBox_);
    errRow->setContentsMargins(12, 8, 12, 8);
    auto *errIcon = new QLabel;
    errIcon->setObjectName(QStringLiteral("profileErrorIcon"));
    errIcon->setPixmap(iconPixmap(Icon::Error, c.error, 18));
    errRow->addWidget(errIcon, 0, Qt::AlignTop);
    errorLabel_ = plainLabel();
    errorLabel_->setObjectName(QStringLiteral("profileErrorText"));
    errorLabel_->setWordWrap(true);
    errorLabel_->setFont(theme_.font(13));
    setTextColor(errorLabel_, c.error);
    errRow->addWidget(errorLabel_, 1);
    col->addWidget(errorBox_);

    save_ = new QPushButton;
    save_->setObjectName(QStringLiteral("saveProfileButton"));
    save_->setFont(theme_.font(15, QFont::DemiBold));
    save_->setMinimumHeight(44);
    // The filled button of the sheet, as the application style draws it.
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [this] { detach(_save(), QStringLiteral("[profile]")); });
    col->addWidget(save_);
    col->addStretch(1);
    refresh();
}

void EditProfileSheet::refresh()
{
    const bool busy = saving_ || uploading_;
    avatar_->setVisible(!pickedPath_);
    picked_->setVisible(bool(pickedPath_));
    uploadCover_->setVisible(uploading_);
    uploadCover_->raise();
    changeAvatar_->setEnabled(!busy);
    save_->setEnabled(!busy);
    save_->setText(uploading_ ? QStringLiteral("头像上传中…") : saving_ ? QStringLiteral("保存中…") : QStringLiteral("保存"));
    errorBox_->setVisible(bool(error_));
    errorLabel_->setText(error_.value_or(QString()));
}

QCoro::Task<> EditProfileSheet::_changeAvatar()
{
    if (saving_ || uploading_)
        co_return;
    QPointer<EditProfileSheet> self(this);
    ProviderContainer &container = container_;
    QPointer<QWidget> owner = owner_;
    std::optional<PickedFile> file;
    try {
        file = co_await pickImageFile(container.plugins());
    } catch (const std::exception &e) {
        qDebug() << "[profile] picker failed:" << e.what();
    }
    if (!file || !self || IosSheet::of(this) == nullptr || IosSheet::of(this)->isClosed())
        co_return;
    pickedPath_ = file->path;
    picked_->clear();
    detach(_showPicked(file->path), QStringLiteral("[profile] preview:"));
    uploading_ = true;
    refresh();

    std::optional<QString> id;
    try {
        std::shared_ptr<StoatClient> client = container.get(stoatClientProvider).get();
        if (!client)
            throw std::runtime_error("no client");
        id = co_await client->uploadAvatar(file->path, file->name);
    } catch (const std::exception &e) {
        qDebug() << "[profile] avatar upload failed:" << e.what();
    }
    if (!id && owner)
        showSnackBar(owner, QStringLiteral("头像上传失败"));
    if (!self)
        co_return;
    if (id) {
        newAvatarId_ = id;
        avatar_->deleteLater();
        avatar_ = new PresenceAvatar(container_, user_.id(), user_.username(), newAvatarId_,
                                     selfPresenceColor(user_.presence()), kAvatarRadius, preview_);
    } else {
        pickedPath_.reset();
        picked_->clear();
    }
    uploading_ = false;
    refresh();
}

QCoro::Task<> EditProfileSheet::_showPicked(QString path)
{
    QPointer<EditProfileSheet> self(this);
    constexpr int side = kAvatarRadius * 2;
    QImage image;
    try {
        // Decoded no larger than shown (twice for sharp edges).
        image = co_await container_.get(imageCacheProvider).loadFile(path, QSize(side * 2, side * 2));
    } catch (const std::exception &e) {
        qDebug() << "[profile] picked picture unreadable:" << e.what();
    }
    if (!self || pickedPath_ != path || image.isNull())
        co_return;
    picked_->setPixmap(roundPicture(image, side));
}

QCoro::Task<> EditProfileSheet::_save()
{
    if (saving_ || uploading_)
        co_return;
    QPointer<EditProfileSheet> self(this);
    QPointer<QWidget> owner = owner_;
    saving_ = true;
    error_.reset();
    refresh();
    // The name goes along only when it changed: an avatar-only save must not
    // need the stored phone number that a name change asks for.
    const QString name = name_->text().trimmed();
    std::optional<QString> username;
    if (!name.isEmpty() && name != user_.username())
        username = name;
    AuthController &auth = container_.get(authProvider);
    const std::optional<QString> message = co_await auth.updateProfile(newAvatarId_, username);
    if (!message) {
        if (self)
            IosSheet::close(self);
        if (owner)
            showSnackBar(owner, QStringLiteral("资料已保存"));
        co_return;
    }
    if (!self)
        co_return;
    saving_ = false;
    error_ = message;
    refresh();
}

} // namespace zuno

#include "moc_edit_profile_sheet.cpp"
