// The dialogs the share flow shows after the sheet: the option lists of
// Bilibili and WorkBuddy, the fallback when a channel cannot take a direct
// share, the consents before anything goes to an outside app, and the preview
// of the card. Each only answers the user's choice; a tap beside it answers none.
#pragma once

#include "core/sharing/social_share_types.h"
#include "core/widgets/dialog_frame.h"

#include <QByteArray>
#include <QPointer>

#include <QCoroTask>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zuno {

class Theme;
enum class Icon;

// A centred dialog that answers one value of a fixed set, or none.
class ShareChoiceDialog : public DialogFrame {
    Q_OBJECT
public:
    ShareChoiceDialog(OverlayHost &host, const QString &title, int minWidth = 280, int maxWidth = 360);

    QString title() const;
    // Where content goes, between the title and the buttons.
    QVBoxLayout *content() const { return content_; }
    // A row of the option list (icon and label), answering `value`.
    QPushButton *addOption(Icon icon, const QString &label, int value, const QString &objectName);
    // A button of the bottom row; a value of none closes without an answer.
    QPushButton *addButton(const QString &label, std::optional<int> value, const QString &objectName,
                           bool filled = false, std::optional<Icon> icon = std::nullopt);
    // A paragraph of plain text.
    QLabel *addText(const QString &text);
    QPushButton *button(const QString &objectName) const;

    void answer(std::optional<int> value);
    // Opens the dialog and waits for the answer.
    QCoro::Task<std::optional<int>> ask();

private:
    Theme &theme_;
    QLabel *title_ = nullptr;
    QVBoxLayout *content_ = nullptr;
    QWidget *buttons_ = nullptr;
    std::shared_ptr<std::optional<int>> answer_ = std::make_shared<std::optional<int>>();
};

// "哔哩哔哩图片分享": systemImage, saveImage or copyText.
QCoro::Task<std::optional<ShareAction>> chooseBilibiliShare(QWidget *context);
// "WorkBuddy 链接与分享图": copyLink, image, saveImage or system.
QCoro::Task<std::optional<ShareAction>> chooseWorkBuddyShare(QWidget *context);
// The channel's label + "暂不可用": saveImage or systemImage.
QCoro::Task<std::optional<ShareAction>> confirmShareFallback(QWidget *context, SocialChannel channel,
                                                             ShareAvailability availability);
QString shareFallbackText(ShareAvailability availability);
// The consents; the scene chosen, or none / false when refused.
QCoro::Task<std::optional<WechatShareScene>> confirmWechatShare(QWidget *context);
QCoro::Task<std::optional<DouyinShareScene>> confirmDouyinShare(QWidget *context);
QCoro::Task<bool> confirmKwaiShare(QWidget *context);
QCoro::Task<bool> confirmXiaohongshuShare(QWidget *context);

enum class SharePreviewAnswer { save, share };
// "分享图预览": the card, 360 wide; "关闭" answers none.
QCoro::Task<std::optional<SharePreviewAnswer>> showSharePreview(QWidget *context, QByteArray png);

} // namespace zuno
