/*
 * Shows a consent screen with links to the terms and the privacy policy; the user either agrees or
 * confirms leaving. Clicks start coroutines that may outlast the widget, so each holds a QPointer
 * and checks it after its wait before using the gate again. Agreeing stores the consent first and
 * calls onAgreed_ only if that succeeded. Refusing asks once more, then runs exit_ or the default
 * exit. One flag per action keeps a second click from starting it twice.
 */
#include "core/compliance/compliance_gate.h"

#include "config/app_settings.h"
#include "core/async/task_util.h"
#include "core/compliance/compliance_service.h"
#include "core/compliance/page_style.h"
#include "core/platform/url_launcher_plugin.h"
#include "core/storage/safe_storage.h"
#include "core/widgets/confirm_dialog.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/base/provider_container.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

namespace {

constexpr int kColumnWidth = 420;
constexpr int kLogoSize = 96;
constexpr double kLogoRadius = 24;

// The refusal dialog may only be answered by its buttons.
class RefusalDialog : public ConfirmDialog {
public:
    using ConfirmDialog::ConfirmDialog;

protected:
    // Presses that no child widget takes end here, and the base class never sees them. The buttons
    // are unaffected because they receive their own events.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void keyPressEvent(QKeyEvent *event) override
    {
        // Escape is swallowed before the base class can act on it; other keys keep their usual
        // handling.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        ConfirmDialog::keyPressEvent(event);
    }
};

// Paints in device pixels and sets the ratio only at the end, as setting it earlier would scale
// the drawing a second time. With dpr 2 the pixmap is 192 by 192 with a corner radius of 48, and
// is shown as 96 by 96.
QPixmap roundedLogo(qreal dpr)
{
    const QImage source(QStringLiteral(":/assets/images/zuno_logo.jpg"));
    const int side = int(kLogoSize * dpr);
    QPixmap out(side, side);
    // A new pixmap has undefined contents, and the corners outside the clip are never painted, so
    // they must be cleared first.
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, side, side), kLogoRadius * dpr, kLogoRadius * dpr);
    p.setClipPath(clip);
    // If the image cannot be loaded, a plain rounded square takes its place and the layout stays
    // the same.
    if (!source.isNull())
        p.drawImage(QRect(0, 0, side, side), source);
    else
        p.fillRect(QRect(0, 0, side, side), QColor(0xFF, 0xCC, 0x00));
    p.end();
    out.setDevicePixelRatio(dpr);
    return out;
}

// Closing one window does not end the program while others are open, so quit() is requested as
// well. It only tells the event loop to end, so the caller still runs on to its return.
void defaultExit(QWidget *gate)
{
    if (QWidget *w = gate->window())
        w->close();
    QCoreApplication::quit();
}

} // namespace

ComplianceGate::ComplianceGate(ProviderContainer &container, std::function<void()> onAgreed, QWidget *parent)
    : QWidget(parent), container_(container), onAgreed_(std::move(onAgreed))
{
    setObjectName(QStringLiteral("ComplianceGate"));
    Theme &theme = container_.get(themeProvider);

    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the viewport's size: the stretches centre the column in a tall window,
    // and a short one scrolls vertically.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    auto *rows = new QHBoxLayout(content);
    rows->setContentsMargins(24, 24, 24, 24);
    auto *column = new QWidget(content);
    column->setObjectName(QStringLiteral("complianceColumn"));
    column->setMaximumWidth(kColumnWidth);
    // The 1:100:1 stretch gives the column nearly all the width until it reaches its maximum, and
    // the sides share the rest. In a viewport 1000 wide, the margins leave 952, the column takes
    // 420 and each side gets about 266.
    rows->addStretch(1);
    rows->addWidget(column, 100);
    rows->addStretch(1);

    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addStretch(1);

    auto *logo = new QLabel(column);
    logo->setObjectName(QStringLiteral("complianceLogo"));
    logo->setFixedSize(kLogoSize, kLogoSize);
    logo->setPixmap(roundedLogo(devicePixelRatioF()));
    col->addWidget(logo, 0, Qt::AlignHCenter);
    col->addSpacing(20);

    auto *title = styledLabel(theme, QStringLiteral("欢迎使用 ZUNO云栖"), {22, QFont::ExtraBold}, column,
                              QStringLiteral("complianceTitle"));
    title->setAlignment(Qt::AlignHCenter);
    col->addWidget(title);
    col->addSpacing(16);

    col->addWidget(styledLabel(theme, QStringLiteral("为了保障您的合法权益，使用前请阅读并同意以下协议："), {14.5},
                               column, QStringLiteral("complianceIntro")));
    col->addSpacing(12);
    col->addWidget(styledLabel(theme,
                               QStringLiteral("· 我们仅收集实现产品功能所必需的最小化个人信息；\n"
                                              "· 聊天内容经加密通道传输，仅用于提供即时通讯服务；\n"
                                              "· 您有权查询、更正、删除个人信息及注销账号。"),
                               {13.5, QFont::Normal, TextRole::Variant}, column, QStringLiteral("compliancePoints")));
    col->addSpacing(12);

    auto *links = new QHBoxLayout;
    links->setSpacing(4);
    links->addStretch(1);
    auto *terms = styledTextButton(theme, QStringLiteral("《用户协议》"), {14, QFont::DemiBold, TextRole::Primary},
                                   column, QStringLiteral("complianceTermsLink"));
    auto *privacy = styledTextButton(theme, QStringLiteral("《隐私政策》"), {14, QFont::DemiBold, TextRole::Primary},
                                     column, QStringLiteral("compliancePrivacyLink"));
    links->addWidget(terms);
    links->addWidget(privacy);
    links->addStretch(1);
    col->addLayout(links);
    col->addSpacing(20);

    agreeButton_ = filledButton(theme, QStringLiteral("同意并继续"), column, QStringLiteral("complianceAgree"), 50, true);
    col->addWidget(agreeButton_);
    col->addSpacing(8);
    auto *refuse = styledTextButton(theme, QStringLiteral("不同意"), {14, QFont::Normal, TextRole::Variant}, column,
                                    QStringLiteral("complianceRefuse"));
    col->addWidget(refuse, 0, Qt::AlignHCenter);
    col->addStretch(1);

    connect(terms, &QPushButton::clicked, this,
            [this] { detach(openLink(termsUrl()), QStringLiteral("[compliance]")); });
    connect(privacy, &QPushButton::clicked, this,
            [this] { detach(openLink(privacyUrl()), QStringLiteral("[compliance]")); });
    connect(agreeButton_, &QPushButton::clicked, this,
            [this] { detach(agreeAndContinue(), QStringLiteral("[compliance]")); });
    connect(refuse, &QPushButton::clicked, this, [this] { detach(this->refuse(), QStringLiteral("[compliance]")); });

    // The colour goes into the palette, which child widgets inherit. A child QWidget paints its
    // Window colour only with auto fill on, so both are set together.
    theme.bind(this, [this, &theme] {
        QPalette p = palette();
        p.setColor(QPalette::Window, theme.colors().background);
        setPalette(p);
        setAutoFillBackground(true);
    });
}

ComplianceGate::~ComplianceGate() = default;

QUrl ComplianceGate::termsUrl() const
{
    // The scheme is put in front and the path behind, so defaultHost has to be a bare host, with a
    // port at most.
    return QUrl(QStringLiteral("https://") + container_.settings().defaultHost + QStringLiteral("/terms/"));
}

QUrl ComplianceGate::privacyUrl() const
{
    return QUrl(QStringLiteral("https://") + container_.settings().defaultHost + QStringLiteral("/privacy/"));
}

// Stores the consent, then hands control to onAgreed_. A std::exception from the storage is logged
// and the gate stays up with its button enabled again, so the user can retry.
QCoro::Task<> ComplianceGate::agreeAndContinue()
{
    if (agreeing_)
        co_return;
    agreeing_ = true;
    agreeButton_->setEnabled(false);
    QPointer<ComplianceGate> self(this);
    // The container owns the storage, so this reference does not depend on the gate surviving the
    // wait.
    SafeStorage &storage = container_.get(safeStorageProvider);
    bool stored = false;
    try {
        co_await ComplianceService::agree(storage);
        stored = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[compliance] consent not stored:" << e.what();
    }
    // The gate may have been destroyed during the wait; from here on members are used, so this
    // check must come first.
    if (!self)
        co_return;
    agreeing_ = false;
    agreeButton_->setEnabled(true);
    if (stored && onAgreed_) {
        // The action may replace this screen; nothing of it is touched afterwards.
        auto action = onAgreed_;
        // Calling the local copy matters: if the action destroys the gate, onAgreed_ goes with it,
        // but the function being run does not.
        action();
    }
}

QCoro::Task<> ComplianceGate::refuse()
{
    if (refusing_)
        co_return;
    // Without a host there is nowhere to show the dialog. Returning before refusing_ is set lets a
    // later click try again.
    OverlayHost *host = OverlayHost::of(this);
    if (!host)
        co_return;
    refusing_ = true;
    QPointer<ComplianceGate> self(this);
    ConfirmDialogOptions options;
    options.title = QStringLiteral("退出 ZUNO云栖？");
    options.message = QStringLiteral("不同意《用户协议》与《隐私政策》将无法使用本应用，确定退出吗？");
    options.confirmLabel = QStringLiteral("退出");
    options.cancelLabel = QStringLiteral("返回");
    options.destructive = true;
    auto *dialog = new RefusalDialog(*host, options);
    dialog->setObjectName(QStringLiteral("complianceRefusalDialog"));
    dialog->open();
    auto answer = dialog->result();
    const bool quit = co_await std::move(answer);
    if (!self)
        co_return;
    // Cleared before the answer is looked at, so a user who chose to go back can refuse again
    // later.
    refusing_ = false;
    if (!quit)
        co_return;
    if (exit_)
        exit_();
    else
        defaultExit(this);
}

// The url is taken by value so that the coroutine frame owns it; the callers pass a temporary that
// is gone once the click handler returns.
QCoro::Task<> ComplianceGate::openLink(QUrl url)
{
    QPointer<ComplianceGate> self(this);
    try {
        co_await launchExternalUrl(container_.plugins(), url);
    } catch (const std::exception &e) {
        qWarning().noquote() << "[compliance] link not opened:" << e.what();
        // The failure is logged in either case, but the message needs a living widget to appear
        // on.
        if (self)
            showSnackBar(self, QStringLiteral("无法打开链接"), std::chrono::seconds(4));
    }
}

} // namespace zuno
