/*
 * Builds the share dialogs and awaits their answers: choosing an action, agreeing to hand a card
 * to another app, or looking at the finished picture. Each asking function creates a
 * ShareChoiceDialog on the overlay host of its context widget, fills it and waits in ask(). A
 * click passes an optional int through answer() into a slot shared with the waiting coroutine, and
 * the caller reads it as an enum value or as consent. No value means cancelled, and a context
 * without a host gives the same refusal. Nothing is shared or saved here; callers act on the
 * answer.
 */
#include "core/sharing/share_dialogs.h"

#include "core/sharing/share_card.h"
#include "core/widgets/icon_font.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace zuno {

namespace {

// Colours are written into the style sheet as they are now, so only restyling the button picks up
// a later theme change.
void styleTextButton(QPushButton *b, Theme &theme, bool filled)
{
    const ColorScheme &c = theme.colors();
    b->setFont(theme.font(14, QFont::DemiBold));
    if (filled)
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 18px;"
                                        " padding: 8px 16px; }")
                             .arg(cssColor(c.onPrimary), cssColor(c.primary)));
    else
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 8px 12px; }"
                                        "QPushButton:hover { background: %2; border-radius: 8px; }")
                             .arg(cssColor(c.primary), cssColor(withAlpha(c.primary, 0.08))));
}

// The card picture at the width it is given, keeping the card's proportions.
class CardPreview : public QWidget {
public:
    CardPreview(QImage card, QWidget *parent) : QWidget(parent), card_(std::move(card))
    {
        setObjectName(QStringLiteral("share-preview-card"));
        // Layouts consult heightForWidth only when the size policy announces it, so this flag and
        // the override belong together.
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    // Multiplies before dividing to keep integer precision: 264 wide gives 264 * 520 / 360 = 381,
    // while 520 / 360 first would give 1.
    int heightForWidth(int w) const override { return w * share_card::kHeight / share_card::kWidth; }
    QSize sizeHint() const override { return {share_card::kWidth, share_card::kHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // At the hinted 360 x 520 the 1080 x 1560 picture shrinks to a third, and smooth scaling
        // keeps its small text legible.
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(rect()), card_);
    }

private:
    QImage card_;
};

// A two-part selector with exactly one part chosen; the check mark shows which.
template<class Scene>
QWidget *sceneSelector(ShareChoiceDialog *dialog, Theme &theme, std::shared_ptr<Scene> chosen,
                       const QList<std::pair<Scene, QString>> &parts)
{
    auto *row = new QWidget(dialog->box());
    row->setObjectName(QStringLiteral("share-scene-selector"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *group = new QButtonGroup(row);
    group->setExclusive(true);
    const ColorScheme &c = theme.colors();
    bool first = true;
    for (const auto &[scene, label] : parts) {
        auto *b = new QPushButton(label, row);
        b->setObjectName(QStringLiteral("share-scene-") + wireName(scene));
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(theme.font(14));
        b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                        " padding: 7px 12px; }"
                                        "QPushButton:checked { background: %3; }")
                             .arg(cssColor(c.onSurface), cssColor(c.outline), cssColor(c.primaryContainer)));
        group->addButton(b);
        layout->addWidget(b, 1);
        // The handler runs long after the loop, so it keeps its own copy instead of the reference
        // into the list.
        const Scene value = scene;
        auto refresh = [b, &theme] {
            b->setIcon(b->isChecked() ? makeIcon(Icon::Check, theme.colors().onSurface, 16) : QIcon());
        };
        // The group is exclusive, so a click toggles two buttons. Both redraw their icon, but only
        // the one switched on writes the choice; otherwise the order of the two signals would
        // matter.
        QObject::connect(b, &QPushButton::toggled, b, [b, chosen, value, refresh](bool on) {
            if (on)
                *chosen = value;
            refresh();
        });
        // The first part is preselected and overwrites whatever *chosen held, so callers list
        // their initial scene first.
        if (first) {
            b->setChecked(true);
            *chosen = value;
            first = false;
        }
        // Parts that start unchecked emit no toggled signal, so their icon is set here.
        refresh();
    }
    return row;
}

} // namespace

// Keeps the host's theme for the widgets added later; the column supplies the title, the content
// layout and the button row that the add methods fill.
ShareChoiceDialog::ShareChoiceDialog(OverlayHost &host, const QString &title, int minWidth, int maxWidth)
    : DialogFrame(host, minWidth, maxWidth, 24), theme_(host.theme())
{
    setObjectName(QStringLiteral("shareDialog"));
    const Column column = buildColumn(title, QStringLiteral("shareDialogTitle"), 19, 4);
    title_ = column.title;
    content_ = column.content;
    buttons_ = column.buttons;
}

QString ShareChoiceDialog::title() const
{
    return title_ ? title_->text() : QString();
}

QPushButton *ShareChoiceDialog::addOption(Icon icon, const QString &label, int value, const QString &objectName)
{
    auto *b = new QPushButton(makeIcon(icon, theme_.colors().onSurfaceVariant, 22), label, box());
    b->setObjectName(objectName);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(22, 22));
    b->setFont(theme_.font(15));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: none; text-align: left;"
                                    " padding: 10px 4px; }"
                                    "QPushButton:hover { background: %2; border-radius: 8px; }")
                         .arg(cssColor(theme_.colors().onSurface), cssColor(withAlpha(theme_.colors().onSurface, 0.06))));
    connect(b, &QPushButton::clicked, this, [this, value] { answer(value); });
    content_->addWidget(b);
    return b;
}

// A button without a value closes the dialog as a cancel; one with a value, 0 included, reports
// that number to ask().
QPushButton *ShareChoiceDialog::addButton(const QString &label, std::optional<int> value, const QString &objectName,
                                          bool filled, std::optional<Icon> icon)
{
    auto *b = new QPushButton(label, buttons_);
    b->setObjectName(objectName);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    if (icon)
        b->setIcon(makeIcon(*icon, filled ? theme_.colors().onPrimary : theme_.colors().primary, 18));
    styleTextButton(b, theme_, filled);
    connect(b, &QPushButton::clicked, this, [this, value] { answer(value); });
    buttons_->layout()->addWidget(b);
    return b;
}

QLabel *ShareChoiceDialog::addText(const QString &text)
{
    auto *label = plainLabel(text, box());
    label->setWordWrap(true);
    label->setFont(theme_.font(14));
    setTextColor(label, theme_.colors().onSurfaceVariant);
    content_->addWidget(label);
    return label;
}

// Searches the whole box, so option rows and bottom buttons are both found; null when no button
// has that name.
QPushButton *ShareChoiceDialog::button(const QString &objectName) const
{
    return box()->findChild<QPushButton *>(objectName);
}

// Clicks on rows and buttons end here. The first answer stands, because a closed dialog ignores
// further ones, and the slot is written before finish() so that the resumed ask() reads the new
// value.
void ShareChoiceDialog::answer(std::optional<int> value)
{
    if (isClosed())
        return;
    *answer_ = value;
    finish(value.has_value());
}

QCoro::Task<std::optional<int>> ShareChoiceDialog::ask()
{
    // The dialog deletes itself once answered; the answer outlives it.
    auto slot = answer_;
    open();
    place();
    auto wait = result();
    co_await std::move(wait);
    // Reads the local slot and not the member, as the dialog may be deleted by now.
    co_return *slot;
}

namespace {

// Null without a host; askAction takes that as a cancel, so its callers need not tell the two
// apart. The caller does not delete the dialog, which does so itself once answered.
ShareChoiceDialog *newDialog(QWidget *context, const QString &title)
{
    OverlayHost *host = OverlayHost::of(context);
    if (!host) {
        qWarning() << "[ui] dialog without a window";
        return nullptr;
    }
    return new ShareChoiceDialog(*host, title);
}

// Casts the number back to ShareAction, which holds only because the dialogs passed here give
// their buttons int(ShareAction) values or none.
QCoro::Task<std::optional<ShareAction>> askAction(ShareChoiceDialog *dialog)
{
    if (!dialog)
        co_return std::nullopt;
    const std::optional<int> v = co_await dialog->ask();
    if (!v)
        co_return std::nullopt;
    co_return ShareAction(*v);
}

QString optionName(ShareAction a)
{
    return QStringLiteral("share-option-") + shareActionName(a);
}

} // namespace

namespace {

struct ShareOption {
    Icon icon;
    QString text;
    ShareAction action;
};

// A dialog of options and "取消"; the rows are taken by value so the caller's list may go.
QCoro::Task<std::optional<ShareAction>> chooseFrom(QWidget *context, QString title, QList<ShareOption> options)
{
    // The context is used only before the first await, so it may disappear while the dialog is
    // open.
    ShareChoiceDialog *d = newDialog(context, title);
    if (d) {
        for (const ShareOption &o : options)
            d->addOption(o.icon, o.text, int(o.action), optionName(o.action));
        d->addButton(QStringLiteral("取消"), std::nullopt, QStringLiteral("share-dialog-cancel"));
    }
    co_return co_await askAction(d);
}

} // namespace

// An ordinary function that returns the coroutine's task. The option list is a temporary, which
// chooseFrom takes by value into its own frame.
QCoro::Task<std::optional<ShareAction>> chooseBilibiliShare(QWidget *context)
{
    return chooseFrom(context, QStringLiteral("哔哩哔哩图片分享"),
                      {{Icon::Share, QStringLiteral("系统分享图片"), ShareAction::systemImage},
                       {Icon::Download, QStringLiteral("保存图片"), ShareAction::saveImage},
                       {Icon::Copy, QStringLiteral("复制文案"), ShareAction::copyText}});
}

QCoro::Task<std::optional<ShareAction>> chooseWorkBuddyShare(QWidget *context)
{
    return chooseFrom(context, QStringLiteral("WorkBuddy 链接与分享图"),
                      {{Icon::Link, QStringLiteral("复制链接"), ShareAction::copyLink},
                       {Icon::Picture, QStringLiteral("分享图预览"), ShareAction::image},
                       {Icon::Download, QStringLiteral("保存图片"), ShareAction::saveImage},
                       {Icon::Share, QStringLiteral("系统分享"), ShareAction::system}});
}

QString shareFallbackText(ShareAvailability availability)
{
    switch (availability) {
    case ShareAvailability::notInstalled:
        return QStringLiteral("未检测到支持分享的客户端，请先安装或更新。");
    case ShareAvailability::sdkMissing:
        return QStringLiteral("当前版本尚未包含该渠道的分享组件，可以先保存图片或使用系统分享。");
    case ShareAvailability::associationPending:
        return QStringLiteral("当前版本尚未完成 iOS 分享配置，可以先保存图片或使用系统分享。");
    // Catches the availability values that have no wording of their own.
    default:
        return QStringLiteral("该渠道暂时无法直接分享，可以先保存图片或使用系统分享。");
    }
}

// Explains why the channel cannot be used and offers saving or system sharing instead; the result
// is a ShareAction for the caller to carry out.
QCoro::Task<std::optional<ShareAction>> confirmShareFallback(QWidget *context, SocialChannel channel,
                                                             ShareAvailability availability)
{
    ShareChoiceDialog *d = newDialog(context, socialChannelLabel(channel) + QStringLiteral("暂不可用"));
    if (d) {
        d->addText(shareFallbackText(availability));
        d->addButton(QStringLiteral("取消"), std::nullopt, QStringLiteral("share-dialog-cancel"));
        d->addButton(QStringLiteral("保存图片"), int(ShareAction::saveImage), optionName(ShareAction::saveImage));
        d->addButton(QStringLiteral("系统分享图片"), int(ShareAction::systemImage), optionName(ShareAction::systemImage));
    }
    co_return co_await askAction(d);
}

namespace {

// A consent dialog with a choice of scene above its texts; the chosen scene once agreed.
template<class Scene>
QCoro::Task<std::optional<Scene>> confirmScene(QWidget *context, QString title, Scene initial,
                                               QList<std::pair<Scene, QString>> scenes, QStringList texts)
{
    ShareChoiceDialog *d = newDialog(context, title);
    if (!d)
        co_return std::nullopt;
    // newDialog returned a dialog, so this context has a host and the lookup is not checked again.
    OverlayHost *host = OverlayHost::of(context);
    // Shared between the selector's handlers and this coroutine, so the choice survives the
    // dialog, which may be gone when it is read.
    auto chosen = std::make_shared<Scene>(initial);
    d->content()->addWidget(sceneSelector<Scene>(d, host->theme(), chosen, scenes));
    for (const QString &t : texts)
        d->addText(t);
    d->addButton(QStringLiteral("取消"), std::nullopt, QStringLiteral("share-dialog-cancel"));
    // The 1 only marks consent; the scene itself comes from *chosen. Agreeing without touching the
    // selector gives the first scene.
    d->addButton(QStringLiteral("同意并继续"), 1, QStringLiteral("share-dialog-confirm"));
    const std::optional<int> v = co_await d->ask();
    if (!v)
        co_return std::nullopt;
    co_return *chosen;
}

} // namespace

// Session is both the initial scene and the first part, which keeps it in line with the selector's
// preselection.
QCoro::Task<std::optional<WechatShareScene>> confirmWechatShare(QWidget *context)
{
    return confirmScene<WechatShareScene>(
        context, QStringLiteral("分享至微信"), WechatShareScene::session,
        {{WechatShareScene::session, QStringLiteral("微信好友")}, {WechatShareScene::timeline, QStringLiteral("朋友圈")}},
        {QStringLiteral("同意后会初始化微信 SDK，将当前 ZUNO 分享卡片及必要的应用信息交给微信。请在微信内确认发送或发布；"
                        "不会自动群发、绑定账号或读取通讯录。"),
         QStringLiteral("本次直接分享图片，不申请相册权限，不代表已发送成功。")});
}

QCoro::Task<std::optional<DouyinShareScene>> confirmDouyinShare(QWidget *context)
{
    return confirmScene<DouyinShareScene>(
        context, QStringLiteral("分享到抖音"), DouyinShareScene::contacts,
        {{DouyinShareScene::contacts, QStringLiteral("好友／群")}, {DouyinShareScene::story, QStringLiteral("日常")}},
        {QStringLiteral("同意后，抖音官方 SDK 会处理本次分享图片、应用信息及必要运行数据，并由你在抖音内确认发送。"
                        "不读取联系人，不代替你自动发布。")});
}

QCoro::Task<bool> confirmKwaiShare(QWidget *context)
{
    ShareChoiceDialog *d = newDialog(context, QStringLiteral("交给快手编辑"));
    if (!d)
        co_return false;
    d->addText(QStringLiteral("同意后初始化快手 SDK，将本次 ZUNO 卡片交给快手图片编辑页。请在快手内自行确认发布；"
                              "不自动发布、不绑定账号、不读取通讯录。"));
    // Cancel answers 0 here rather than none, which makes no difference to the caller: the
    // comparison below lets only 1 through as true.
    d->addButton(QStringLiteral("取消"), 0, QStringLiteral("share-dialog-cancel"));
    d->addButton(QStringLiteral("同意并继续"), 1, QStringLiteral("share-dialog-confirm"));
    co_return co_await d->ask() == std::optional<int>(1);
}

QCoro::Task<bool> confirmXiaohongshuShare(QWidget *context)
{
    ShareChoiceDialog *d = newDialog(context, QStringLiteral("交给小红书编辑"));
    if (!d)
        co_return false;
    d->addText(QStringLiteral("将本次图片和文字交给小红书编辑，请在小红书内确认发布。"));
    d->addButton(QStringLiteral("取消"), 0, QStringLiteral("share-dialog-cancel"));
    d->addButton(QStringLiteral("继续"), 1, QStringLiteral("share-dialog-confirm"), true);
    // co_await binds tighter than ==, so the awaited optional is compared: 1 gives true, 0 or none
    // gives false.
    co_return co_await d->ask() == std::optional<int>(1);
}

QCoro::Task<std::optional<SharePreviewAnswer>> showSharePreview(QWidget *context, QByteArray png)
{
    // Looks the host up itself, as newDialog does not take the widths of 280 and 408 that this
    // preview sets.
    OverlayHost *host = OverlayHost::of(context);
    if (!host)
        co_return std::nullopt;
    auto *d = new ShareChoiceDialog(*host, QStringLiteral("分享图预览"), 280, 408);
    d->setObjectName(QStringLiteral("sharePreview"));
    // Bytes that do not decode give a null image, and the preview then paints nothing in the
    // card's place.
    d->content()->addWidget(new CardPreview(QImage::fromData(png, "png"), d->box()));
    d->addButton(QStringLiteral("关闭"), std::nullopt, QStringLiteral("share-preview-close"));
    d->addButton(QStringLiteral("保存图片"), int(SharePreviewAnswer::save), QStringLiteral("share-preview-save"), false,
                 Icon::Download);
    d->addButton(QStringLiteral("分享图片"), int(SharePreviewAnswer::share), QStringLiteral("share-preview-share"), true,
                 Icon::Share);
    const std::optional<int> v = co_await d->ask();
    if (!v)
        co_return std::nullopt;
    co_return SharePreviewAnswer(*v);
}

} // namespace zuno

#include "moc_share_dialogs.cpp"
