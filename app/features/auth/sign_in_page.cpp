/*
 * Runs the sign-in page, which offers a scanned QR ticket, a phone with an SMS code, or an account
 * with a password. The request methods are coroutines that store their outcome in members, and the
 * refresh methods redraw the widgets from those members. Each new ticket raises generation_, and
 * an answer that resumes under an older number is dropped. After every wait the QPointer must be
 * tested before any member is touched, because the page may have been closed meanwhile. Login
 * results arrive through the auth controller's state, which the page watches to show progress and
 * errors.
 */
#include "features/auth/sign_in_page.h"

#include "config/app_settings.h"
#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"
#include "core/async/task_util.h"
#include "core/models/json_read.h"
#include "core/platform/clock.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/auth/auth_ui.h"
#include "core/widgets/qr_code.h"
#include "core/widgets/icon_font.h"
#include "state/auth_controller.h"
#include "config/instance_config_provider.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace zuno {

namespace {

const QString kLoading = QStringLiteral("loading");
const QString kPending = QStringLiteral("pending");
const QString kScanned = QStringLiteral("scanned");
const QString kExpired = QStringLiteral("expired");
const QString kError = QStringLiteral("error");
// Compared with the server's answer only; qrStatus_ never takes this value. While a confirmed
// login is being completed the page stays in its pending or scanned state.
const QString kConfirmed = QStringLiteral("confirmed");

// The code is 216 wide inside a box of 240, so paintEvent leaves a white margin of (240 - 216) / 2
// = 12 on each side.
constexpr int kQrBoxSide = 240;
constexpr int kQrSide = 216;
constexpr QRgb kAmber = 0xFFFFC107;

// A ticket answer the page cannot use (no ticket, no lifetime).
class MalformedTicket : public std::runtime_error {
public:
    // Thrown and caught within this page: it sends an unusable answer down the same failure path
    // as a network error, and qrFailureMessage gives it the text used for a JsonTypeError.
    MalformedTicket() : std::runtime_error("malformed QR ticket") {}
};

// These are the two states in which a ticket is still live. In the others (loading, expired,
// error) a status answer has nothing left to change, so _pollQrStatus neither asks nor applies
// one.
bool pendingOrScanned(const QString &status)
{
    return status == kPending || status == kScanned;
}

} // namespace

// The white box with the QR code, the spinner while the ticket loads, and the
// cover of the "scanned", "expired" and "error" states.
class QrBox : public QWidget {
public:
    explicit QrBox(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("qrBox"));
        setFixedSize(kQrBoxSide, kQrBoxSide);
        spinner = new ProgressSpinner(28, QColor(0xFFECA600), this);
        // The spinner is in no layout, so it is centred by hand: (240 - 28) / 2 = 106 from the
        // left and the top. This holds because the box has a fixed size.
        spinner->move((kQrBoxSide - 28) / 2, (kQrBoxSide - 28) / 2);

        // Created after the spinner and therefore stacked above it. The cover only carries the
        // icon, texts and button; its white veil is painted by the box in paintEvent.
        cover = new QWidget(this);
        cover->setObjectName(QStringLiteral("qrCover"));
        cover->setGeometry(0, 0, kQrBoxSide, kQrBoxSide);
        auto *col = new QVBoxLayout(cover);
        col->setContentsMargins(16, 16, 16, 16);
        col->setSpacing(6);
        col->addStretch(1);
        icon = new QLabel(cover);
        icon->setAlignment(Qt::AlignCenter);
        col->addWidget(icon);
        title = plainLabel(QString(), cover);
        title->setObjectName(QStringLiteral("qrCoverTitle"));
        title->setAlignment(Qt::AlignCenter);
        col->addWidget(title);
        line = plainLabel(QString(), cover);
        line->setObjectName(QStringLiteral("qrCoverLine"));
        line->setAlignment(Qt::AlignCenter);
        line->setWordWrap(true);
        col->addWidget(line);
        button = new QPushButton(cover);
        button->setObjectName(QStringLiteral("qrRefreshButton"));
        button->setCursor(Qt::PointingHandCursor);
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        row->addWidget(button);
        row->addStretch(1);
        col->addSpacing(6);
        col->addLayout(row);
        col->addStretch(1);
    }

    QImage code;
    QColor outline;
    ProgressSpinner *spinner;
    QWidget *cover;
    QLabel *icon;
    QLabel *title;
    QLabel *line;
    QPushButton *button;

protected:
    // Paints from the plain fields code and outline, so whoever changes them must call update()
    // for the change to show, as refreshQr does.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen one pixel wide is centred on its path. Moving the edges in by half a pixel keeps
        // the whole line inside the widget instead of having its outer half clipped.
        const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.setPen(QPen(outline, 1));
        p.setBrush(Qt::white);
        p.drawRoundedRect(r, 16, 16);
        if (!code.isNull())
            p.drawImage(QPoint((kQrBoxSide - kQrSide) / 2, (kQrBoxSide - kQrSide) / 2), code);
        // A parent paints before its children, so this veil lies over the code but under the
        // cover's labels and button. The alpha is int(255 * 0.94) = 239, which leaves the code
        // faintly visible.
        if (cover->isVisible()) {
            QPainterPath path;
            path.addRoundedRect(r, 16, 16);
            p.fillPath(path, QColor(255, 255, 255, int(255 * 0.94)));
        }
    }
};

// ---- construction -----------------------------------------------------------------------

SignInPage::SignInPage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider)), auth_(container.get(authProvider))
{
    setObjectName(QStringLiteral("SignInPage"));

    // The five inputs are created before the sections are built, because _buildSmsSection sets
    // them up and connects them through these members.
    hostInput_ = new QLineEdit(container.settings().defaultHost);
    hostInput_->setObjectName(QStringLiteral("hostInput"));
    hostInput_->setReadOnly(true);
    phoneInput_ = new QLineEdit;
    phoneInput_->setObjectName(QStringLiteral("phoneInput"));
    codeInput_ = new QLineEdit;
    codeInput_->setObjectName(QStringLiteral("codeInput"));
    accountInput_ = new QLineEdit;
    accountInput_->setObjectName(QStringLiteral("accountInput"));
    passwordInput_ = new QLineEdit;
    passwordInput_->setObjectName(QStringLiteral("passwordInput"));

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("signInScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("signInCanvas"));
    auto *canvasRow = new QHBoxLayout(canvas);
    canvasRow->setContentsMargins(28, 16, 28, 16);
    column_ = new QWidget;
    column_->setMaximumWidth(400);
    canvasRow->addStretch(1);
    // The stretches of 1, 100 and 1 give the column nearly all the width while it is narrow. Once
    // it reaches its maximum of 400 the side stretches share the rest: with 544 available, 72 goes
    // to each side and the column stays centred.
    canvasRow->addWidget(column_, 100);
    canvasRow->addStretch(1);
    scroll->setWidget(canvas);

    auto *col = new QVBoxLayout(column_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addStretch(1);
    col->addWidget(_buildHeader());
    sections_ = new QStackedWidget;
    // The order matters: setSmsMode selects the QR section as index 0 and the form section as
    // index 1.
    sections_->addWidget(_buildQrSection());
    sections_->addWidget(_buildSmsSection());
    col->addWidget(sections_);
    footer_ = plainLabel(QStringLiteral("首次登录即自动注册，免密码一键进入"));
    footer_->setObjectName(QStringLiteral("footerLine"));
    footer_->setAlignment(Qt::AlignCenter);
    col->addWidget(footer_);
    col->addStretch(1);

    // All three timers come from the container's clock, so the countdown, the polling and the
    // resend delay follow the same source of time.
    countdownTimer_ = container.clock().createTimer();
    connect(countdownTimer_.get(), &ClockTimer::timeout, this, [this] { _onCountdown(); });
    pollTimer_ = container.clock().createTimer();
    connect(pollTimer_.get(), &ClockTimer::timeout, this, [this] {
        // The optional must hold a ticket before it is dereferenced. The coroutine is detached, so
        // a slow answer never holds up the timer; _pollQrStatus itself skips overlapping requests
        // for one ticket.
        if (qrTicket_)
            detach(_pollQrStatus(*qrTicket_), QStringLiteral("[QA] qr poll:"));
    });
    resendTimer_ = container.clock().createTimer();
    connect(resendTimer_.get(), &ClockTimer::timeout, this, [this] { _tick(); });

    // Busy and error come from the auth state, not from fields of this page, so a login started by
    // any of the three ways updates the button, the spinner and the error line through this watch.
    subs_ += auth_.stateCell().watch([this](const AuthState &) { refreshForm(); });
    theme_.bind(this, [this] { applyTheme(); });

    // Start: the host of the current configuration, then the first ticket.
    hostInput_->setText(container.get(instanceConfigProvider).peek().host());
    // Needed even though the host field reports its edits: setText emits nothing when the text
    // stays the same, and hostLine_ would then remain empty.
    refreshHeader();
    refreshForm();
    refreshQrTicket();
}

SignInPage::~SignInPage()
{
    // Answers still on their way find a newer generation (and no page).
    ++generation_;
    _stopQrTimers();
    resendTimer_->stop();
}

QWidget *SignInPage::_buildHeader()
{
    auto *box = new QWidget;
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    logo_ = new QLabel;
    logo_->setObjectName(QStringLiteral("logo"));
    logo_->setAlignment(Qt::AlignCenter);
    col->addWidget(logo_);
    title_ = plainLabel(QStringLiteral("ZUNO云栖"));
    title_->setObjectName(QStringLiteral("productName"));
    title_->setAlignment(Qt::AlignCenter);
    col->addWidget(title_);
    hostLine_ = plainLabel(QString());
    hostLine_->setObjectName(QStringLiteral("hostLine"));
    hostLine_->setAlignment(Qt::AlignCenter);
    col->addWidget(hostLine_);
    return box;
}

QWidget *SignInPage::_buildQrSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("qrSection"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
    qrBox_ = new QrBox(box);
    col->addWidget(qrBox_, 0, Qt::AlignHCenter);
    // The button is visible in the expired and error states, and both recover in the same way, by
    // asking for a new ticket.
    connect(qrBox_->button, &QPushButton::clicked, this, [this] { refreshQrTicket(); });

    qrMessageLabel_ = plainLabel(QString());
    qrMessageLabel_->setObjectName(QStringLiteral("qrMessage"));
    qrMessageLabel_->setAlignment(Qt::AlignCenter);
    qrMessageLabel_->setWordWrap(true);
    col->addWidget(qrMessageLabel_);
    qrHintLabel_ = plainLabel(QString());
    qrHintLabel_->setObjectName(QStringLiteral("qrHint"));
    qrHintLabel_->setAlignment(Qt::AlignCenter);
    qrHintLabel_->setWordWrap(true);
    col->addWidget(qrHintLabel_);
    toSmsButton_ = new QPushButton(QStringLiteral("短信验证码登录"));
    toSmsButton_->setObjectName(QStringLiteral("toSmsButton"));
    connect(toSmsButton_, &QPushButton::clicked, this, [this] { setSmsMode(true); });
    col->addWidget(toSmsButton_, 0, Qt::AlignHCenter);
    return box;
}

QWidget *SignInPage::_buildSmsSection()
{
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("formSection"));
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);

    // Account and password.
    passwordFields_ = new QWidget;
    auto *pcol = new QVBoxLayout(passwordFields_);
    pcol->setContentsMargins(0, 0, 0, 0);
    pcol->setSpacing(12);
    accountInput_->setPlaceholderText(QStringLiteral("手机号 / 邮箱"));
    accountInput_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    pcol->addWidget(labelled(QStringLiteral("账号"), accountInput_, QStringLiteral("accountField")));
    passwordInput_->setEchoMode(QLineEdit::Password);
    pcol->addWidget(labelled(QStringLiteral("密码"), passwordInput_, QStringLiteral("passwordField")));
    connect(accountInput_, &QLineEdit::returnPressed, passwordInput_, qOverload<>(&QWidget::setFocus));
    connect(passwordInput_, &QLineEdit::returnPressed, this,
            [this] { detach(_pwdSubmit(), QStringLiteral("[QA] login:")); });
    col->addWidget(passwordFields_);

    // Phone and SMS code.
    smsFields_ = new QWidget;
    auto *scol = new QVBoxLayout(smsFields_);
    scol->setContentsMargins(0, 0, 0, 0);
    scol->setSpacing(12);
    limitLength(phoneInput_, 11);
    phoneInput_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    scol->addWidget(labelled(QStringLiteral("手机号"), phoneInput_, QStringLiteral("phoneField")));
    connect(phoneInput_, &QLineEdit::textChanged, this, [this] { onPhoneEdited(); });
    connect(phoneInput_, &QLineEdit::returnPressed, codeInput_, qOverload<>(&QWidget::setFocus));
    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(10);
    limitLength(codeInput_, 6);
    codeInput_->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addWidget(labelled(QStringLiteral("短信验证码"), codeInput_, QStringLiteral("codeField")), 1);
    // Has no text yet; refreshForm sets the label and the enabled state from the countdown and the
    // phone check.
    sendCodeButton_ = new QPushButton;
    sendCodeButton_->setObjectName(QStringLiteral("sendCodeButton"));
    sendCodeButton_->setMinimumSize(108, 52);
    sendCodeButton_->setCursor(Qt::PointingHandCursor);
    codeRow->addWidget(sendCodeButton_, 0, Qt::AlignBottom);
    scol->addLayout(codeRow);
    connect(sendCodeButton_, &QPushButton::clicked, this, [this] { detach(_sendCode(), QStringLiteral("[QA] sms:")); });
    connect(codeInput_, &QLineEdit::returnPressed, this,
            [this] { detach(_smsSubmit(), QStringLiteral("[QA] phone login:")); });
    col->addWidget(smsFields_);

    // The service host: shown, never edited.
    instanceToggle_ = new QPushButton;
    instanceToggle_->setObjectName(QStringLiteral("instanceToggle"));
    instanceToggle_->setLayoutDirection(Qt::RightToLeft); // the arrow after the label
    instanceToggle_->setIconSize(QSize(18, 18));
    // Both refreshes are needed: the header line depends on whether the section is open, and the
    // form shows or hides the host field and turns the arrow.
    connect(instanceToggle_, &QPushButton::clicked, this, [this] {
        instanceOpen_ = !instanceOpen_;
        refreshHeader();
        refreshForm();
    });
    // AlignAbsolute keeps the button on the left even where the layout direction is right to left.
    col->addWidget(instanceToggle_, 0, Qt::AlignLeft | Qt::AlignAbsolute);
    hostInput_->setPlaceholderText(container_.settings().defaultHost);
    hostField_ = labelled(QStringLiteral("实例地址"), hostInput_, QStringLiteral("hostField"));
    col->addWidget(hostField_);
    connect(hostInput_, &QLineEdit::textChanged, this, [this] { refreshHeader(); });

    authError_ = plainLabel(QString());
    authError_->setObjectName(QStringLiteral("authError"));
    authError_->setAlignment(Qt::AlignCenter);
    authError_->setWordWrap(true);
    col->addWidget(authError_);

    signInButton_ = new QPushButton(QStringLiteral("登 录"));
    signInButton_->setObjectName(QStringLiteral("signInButton"));
    signInSpinner_ = new ProgressSpinner(20, Qt::white, signInButton_);
    signInSpinner_->hide();
    // One button serves both forms, so the mode is read at the moment of the click and not when
    // the connection is made.
    connect(signInButton_, &QPushButton::clicked, this, [this] {
        if (passwordMode_)
            detach(_pwdSubmit(), QStringLiteral("[QA] login:"));
        else
            detach(_smsSubmit(), QStringLiteral("[QA] phone login:"));
    });
    col->addWidget(signInButton_);

    switchModeButton_ = new QPushButton;
    switchModeButton_->setObjectName(QStringLiteral("switchModeButton"));
    connect(switchModeButton_, &QPushButton::clicked, this, [this] {
        passwordMode_ = !passwordMode_;
        refreshForm();
    });
    col->addWidget(switchModeButton_, 0, Qt::AlignHCenter);
    toQrButton_ = new QPushButton(QStringLiteral("扫码登录"));
    toQrButton_->setObjectName(QStringLiteral("toQrButton"));
    connect(toQrButton_, &QPushButton::clicked, this, [this] { setSmsMode(false); });
    col->addWidget(toQrButton_, 0, Qt::AlignHCenter);
    return box;
}

// ---- what is shown ----------------------------------------------------------------------

void SignInPage::applyTheme()
{
    const auto &c = theme_.colors();
    setStyleSheet(QString());
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.background);
    setPalette(pal);
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("signInScroll"))) {
        scroll->setStyleSheet(QStringLiteral("QScrollArea, #signInCanvas { background: %1; }")
                                  .arg(c.background.name(QColor::HexArgb)));
    }
    title_->setFont(theme_.font(26, QFont::Bold));
    title_->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurface.name(QColor::HexArgb)));
    hostLine_->setFont(theme_.font(13));
    hostLine_->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name(QColor::HexArgb)));
    footer_->setFont(theme_.font(12));
    footer_->setStyleSheet(QStringLiteral("color: %1;").arg(withAlpha(c.onSurfaceVariant, 0.7).name(QColor::HexArgb)));

    qrBox_->outline = c.outlineVariant;
    qrBox_->title->setFont(theme_.font(16, QFont::Bold));
    // Fixed dark colours, not theme colours: the box behind this text is painted white under every
    // theme, and a light text colour from a dark theme would be unreadable on it.
    qrBox_->title->setStyleSheet(QStringLiteral("color: #1C1E22;"));
    qrBox_->line->setFont(theme_.font(12.5));
    qrBox_->line->setStyleSheet(QStringLiteral("color: #68707C;"));
    qrBox_->button->setFont(theme_.font(13, QFont::DemiBold));
    qrBox_->button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: #1A1C21; border: none; border-radius: 16px;"
                       " padding: 7px 16px; }")
            .arg(withAlpha(c.primary, 0.25).name(QColor::HexArgb)));
    qrMessageLabel_->setFont(theme_.font(13));
    qrMessageLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(c.error.name(QColor::HexArgb)));
    qrHintLabel_->setFont(theme_.font(13.5));
    qrHintLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name(QColor::HexArgb)));
    styleTextButton(toSmsButton_, QColor::fromRgba(kAmber));

    for (QLineEdit *field : {hostInput_, phoneInput_, codeInput_, accountInput_, passwordInput_})
        styleField(field, theme_);
    // The captions are found by the ending of their object name. A caption named otherwise keeps
    // its default look, and the other labels in the column are left alone.
    for (QLabel *l : column_->findChildren<QLabel *>()) {
        if (l->objectName().endsWith(QLatin1String("FieldLabel"))) {
            l->setFont(theme_.font(12.5, QFont::Medium));
            l->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name(QColor::HexArgb)));
        }
    }
    const QColor muted = c.onSurfaceVariant;
    // The old icons are taken off before new ones are added; otherwise every theme change would
    // add another icon to the field. The same holds for the four fields below.
    for (auto *a : accountInput_->actions())
        accountInput_->removeAction(a);
    accountInput_->addAction(makeIcon(Icon::Person, muted, 18), QLineEdit::LeadingPosition);
    for (auto *a : passwordInput_->actions())
        passwordInput_->removeAction(a);
    passwordInput_->addAction(makeIcon(Icon::Lock, muted, 18), QLineEdit::LeadingPosition);
    for (auto *a : codeInput_->actions())
        codeInput_->removeAction(a);
    codeInput_->addAction(makeIcon(Icon::Message, muted, 18), QLineEdit::LeadingPosition);
    for (auto *a : hostInput_->actions())
        hostInput_->removeAction(a);
    hostInput_->addAction(makeIcon(Icon::Server, muted, 18), QLineEdit::LeadingPosition);
    hostInput_->addAction(makeIcon(Icon::Lock, muted, 14), QLineEdit::TrailingPosition);
    for (auto *a : phoneInput_->actions())
        phoneInput_->removeAction(a);
    phoneInput_->addAction(makeIcon(Icon::Phone, muted, 18), QLineEdit::LeadingPosition);
    // The tick is a new action on every run and starts out visible. phoneTick_ must point to the
    // latest one before refreshForm runs at the end, which hides it while the number is not valid.
    phoneTick_ = phoneInput_->addAction(makeIcon(Icon::CheckCircleFilled, c.primary, 18), QLineEdit::TrailingPosition);
    phoneTick_->setObjectName(QStringLiteral("phoneValidTick"));

    sendCodeButton_->setFont(theme_.font(14, QFont::DemiBold));
    sendCodeButton_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: transparent; border: 1px solid %2;"
                                                  " border-radius: 12px; padding: 0 12px; }"
                                                  "QPushButton:disabled { color: %3; border-color: %4; }")
                                       .arg(c.primary.name(QColor::HexArgb), c.outline.name(QColor::HexArgb),
                                            withAlpha(c.onSurfaceVariant, 0.6).name(QColor::HexArgb),
                                            c.outlineVariant.name(QColor::HexArgb)));
    styleTextButton(instanceToggle_, c.onSurfaceVariant, 13);
    authError_->setFont(theme_.font(13));
    authError_->setStyleSheet(QStringLiteral("color: %1;").arg(c.error.name(QColor::HexArgb)));
    stylePillButton(signInButton_, theme_);
    signInSpinner_->setColor(c.onPrimary);
    styleTextButton(switchModeButton_, QColor::fromRgba(kAmber));
    styleTextButton(toQrButton_, QColor::fromRgba(kAmber));

    const int logoSide = compact_ ? 80 : 96;
    logo_->setPixmap(zunoLogo(logoSide));
    logo_->setFixedHeight(logoSide);
    refreshQr();
    refreshForm();
}

void SignInPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A height of 759 is compact and 760 is not. Work is done only when this limit is crossed, so
    // dragging the window edge does not redraw the logo at every step.
    const bool compact = event->size().height() < 760;
    if (compact != compact_) {
        compact_ = compact;
        if (auto *col = qobject_cast<QVBoxLayout *>(column_->layout()))
            col->setSpacing(compact ? 10 : 16);
        const int logoSide = compact ? 80 : 96;
        logo_->setPixmap(zunoLogo(logoSide));
        logo_->setFixedHeight(logoSide);
    }
}

QString SignInPage::trimmedHost() const
{
    // This is the host handed to all three logins and to the configuration set before an SMS code
    // is requested.
    return hostInput_->text().trimmed();
}

void SignInPage::refreshHeader()
{
    // The default host is shown unless the host section is open and its field holds more than
    // spaces, so the line never ends without a host.
    QString host = container_.settings().defaultHost;
    if (instanceOpen_ && !trimmedHost().isEmpty())
        host = trimmedHost();
    hostLine_->setText(QStringLiteral("登录到 ") + host);
}

QString SignInPage::qrHint() const
{
    // The remaining time is shown only while the ticket waits to be scanned. After a scan the
    // countdown goes on, but the hint no longer mentions it.
    if (qrStatus_ != kPending)
        return QStringLiteral("打开 ZUNO云栖 App 扫一扫登录");
    const qint64 minutes = secondsLeft_ / 60;
    const qint64 seconds = secondsLeft_ % 60;
    // The seconds are padded to two digits: 125 seconds left gives 125 / 60 = 2 and 125 % 60 = 5,
    // shown as 2:05.
    return QStringLiteral("打开 ZUNO云栖 App 扫一扫登录（%1:%2 后过期）")
        .arg(minutes)
        .arg(seconds, 2, 10, QLatin1Char('0'));
}

// Redraws the QR section from qrStatus_, qrTicket_, qrImage_, qrMessage_ and secondsLeft_. Code
// that changes one of these must call it afterwards, since nothing watches them.
void SignInPage::refreshQr()
{
    qrBox_->code = qrImage_;
    qrBox_->spinner->setVisible(qrStatus_ == kLoading && !qrTicket_);

    struct Cover {
        bool tick;
        QColor color;
        QString title;
        QString line;
        QString button;
    };
    // Stays empty while loading and pending, which hides the cover and leaves the spinner or the
    // bare code in view.
    std::optional<Cover> cover;
    const QColor muted(0xFF68707C);
    if (qrStatus_ == kScanned)
        cover = Cover{true, QColor::fromRgba(kAmber), QStringLiteral("扫码成功"),
                      QStringLiteral("请在手机上确认登录"), QString()};
    else if (qrStatus_ == kExpired)
        cover = Cover{false, muted, QStringLiteral("二维码已过期"), QStringLiteral("点击下方按钮刷新"),
                      QStringLiteral("刷新二维码")};
    else if (qrStatus_ == kError)
        cover = Cover{false, muted, QStringLiteral("无法加载二维码"),
                      qrMessage_.value_or(QStringLiteral("请稍后重试")), QStringLiteral("重试")};
    qrBox_->cover->setVisible(cover.has_value());
    if (cover) {
        qrBox_->icon->setPixmap(iconPixmap(cover->tick ? Icon::CheckCircleFilled : Icon::Refresh, cover->color, 44,
                                           qrBox_->icon->devicePixelRatioF()));
        qrBox_->title->setText(cover->title);
        qrBox_->line->setText(cover->line);
        qrBox_->button->setText(cover->button);
        // The scanned state has an empty button text and so no button: the user is expected to go
        // on at the phone, and a refresh would throw away the ticket just scanned.
        qrBox_->button->setVisible(!cover->button.isEmpty());
    }
    // Assigning the image and the outline does not schedule a repaint by itself, unlike setting
    // text on a label.
    qrBox_->update();

    // In the error state the message already stands on the cover, so it is not repeated below the
    // box. Under a pending or scanned code, such as during an interrupted poll, it appears here.
    const bool showMessage = qrMessage_ && qrStatus_ != kError;
    qrMessageLabel_->setText(showMessage ? *qrMessage_ : QString());
    qrMessageLabel_->setVisible(showMessage);
    qrHintLabel_->setText(qrHint());
}

void SignInPage::refreshForm()
{
    // signInButton_ is created near the end of _buildSmsSection. A call that comes before it finds
    // widgets missing and has to do nothing.
    if (!signInButton_)
        return;
    const AuthState &auth = auth_.state();
    passwordFields_->setVisible(passwordMode_);
    smsFields_->setVisible(!passwordMode_);
    // The tick is created in applyTheme, so it does not exist until that has run once.
    if (phoneTick_)
        phoneTick_->setVisible(phoneValid_);

    sendCodeButton_->setText(resendCountdown_ < 1 ? QStringLiteral("获取验证码")
                                                  : QStringLiteral("%1s 后重发").arg(resendCountdown_));
    // These are the same four conditions that _sendCode tests again before sending; keep the two
    // in step, or the button will be enabled and do nothing.
    sendCodeButton_->setEnabled(!auth.busy && resendCountdown_ < 1 && phoneValid_ && !sendingCode_);

    // The arrow after the label points up while the section is open.
    instanceToggle_->setText(QStringLiteral("自定义实例"));
    instanceToggle_->setIcon(
        makeIcon(instanceOpen_ ? Icon::ChevronUp : Icon::ChevronDown, theme_.colors().onSurfaceVariant, 18));
    hostField_->setVisible(instanceOpen_);

    authError_->setVisible(auth.error.has_value());
    authError_->setText(auth.error.value_or(QString()));

    signInButton_->setEnabled(!auth.busy);
    // The text is emptied while busy because the spinner is drawn in the middle of the button.
    signInButton_->setText(auth.busy ? QString() : QStringLiteral("登 录"));
    signInSpinner_->setVisible(auth.busy);
    // The spinner is in no layout, so its place is worked out from the button's current size on
    // each refresh: a button 300 wide and a spinner 20 wide give x = 140.
    signInSpinner_->move((signInButton_->width() - signInSpinner_->width()) / 2,
                         (signInButton_->height() - signInSpinner_->height()) / 2);

    switchModeButton_->setText(passwordMode_ ? QStringLiteral("使用短信验证码登录") : QStringLiteral("使用账号密码登录"));
}

// Switching to the form leaves the ticket timers running, so a code already scanned can still
// complete the login, and returning shows the same ticket. Only an expired or failed ticket is
// replaced on return.
void SignInPage::setSmsMode(bool on)
{
    smsMode_ = on;
    sections_->setCurrentIndex(on ? 1 : 0);
    if (!on && (qrStatus_ == kExpired || qrStatus_ == kError))
        refreshQrTicket();
}

void SignInPage::onPhoneEdited()
{
    const bool valid = isValidPhone(phoneInput_->text());
    // The form is redrawn only when validity flips, for example on the eleventh digit of a good
    // number, and not on every key press.
    if (valid == phoneValid_)
        return;
    phoneValid_ = valid;
    refreshForm();
}

void SignInPage::_showSnack(const QString &text)
{
    showSnackBar(this, text, snack::normal);
}

bool SignInPage::isValidPhone(const QString &text)
{
    // Takes eleven digits starting with 1 and then 3 to 9, so a number starting with 12 or with a
    // country prefix fails. Outer spaces are ignored here, and _sendCode and _smsSubmit trim in
    // the same way before sending.
    static const QRegularExpression re(QStringLiteral("^1[3-9]\\d{9}$"));
    return re.match(text.trimmed()).hasMatch();
}

bool SignInPage::isValidSmsCode(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^\\d{6}$"));
    return re.match(text.trimmed()).hasMatch();
}

// ---- the QR ticket ----------------------------------------------------------------------

QString SignInPage::qrFailureMessage(std::exception_ptr error)
{
    const QString general = QStringLiteral("二维码加载失败，请稍后重试");
    const QString malformed = QStringLiteral("登录响应异常，请稍后重试");
    try {
        // Rethrowing lets the handlers below choose by exception type. A null pointer skips them
        // and ends at the general text, as does any type not listed.
        if (error)
            std::rethrow_exception(error);
    } catch (const HttpError &e) {
        // The order of the tests counts: an unreadable answer is sorted out first, then the case
        // without a response, and only then is the status code read. A 404 gives the general text,
        // while a 503 is shown as HTTP 503.
        if (e.kind() == HttpError::Kind::BadResponse)
            return malformed;
        if (!e.hasResponse())
            return QStringLiteral("无法连接登录服务，请检查网络后重试");
        if (e.status() == 404 || e.status() == 501)
            return general;
        return QStringLiteral("登录服务暂不可用（HTTP %1）").arg(e.status());
    } catch (const ApiNotOpenException &) {
        return general;
    } catch (const JsonTypeError &) {
        return malformed;
    } catch (const MalformedTicket &) {
        return malformed;
    } catch (...) {
    }
    return general;
}

void SignInPage::refreshQrTicket()
{
    detach(_refreshQrTicket(), QStringLiteral("[QA] qr ticket:"));
}

void SignInPage::_stopQrTimers()
{
    // Countdown and polling stop together: a ticket that has expired, been confirmed or been
    // replaced needs neither.
    countdownTimer_->stop();
    pollTimer_->stop();
}

QCoro::Task<> SignInPage::_refreshQrTicket()
{
    QPointer<SignInPage> self(this);
    // Makes this call the newest one. If the button is pressed again while an older request is
    // under way, that request finds a different number on return and leaves without touching the
    // new ticket.
    const quint64 gen = ++generation_;
    // The old timers stop before the fields are cleared, so no tick can age or poll a ticket that
    // is being replaced. They start again only once a usable ticket has arrived.
    _stopQrTimers();
    qrStatus_ = kLoading;
    qrTicket_.reset();
    qrMessage_.reset();
    qrImage_ = QImage();
    refreshQr();

    std::exception_ptr failure;
    try {
        // The local shared pointer keeps the client alive while the coroutine is suspended.
        std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
        const QrTicket ticket = co_await client->createQrTicket();
        // The order of the two tests matters: generation_ is a member and may be read only if the
        // page still exists.
        if (!self || gen != generation_)
            co_return;
        // An empty ticket cannot be polled, and one with a lifetime of zero or less would be over
        // before it could be scanned. Both are reported as failures instead of being shown.
        if (ticket.ticket.isEmpty() || ticket.expiresIn <= 0)
            throw MalformedTicket();
        qrTicket_ = ticket.ticket;
        qrStatus_ = kPending;
        secondsLeft_ = ticket.expiresIn;
        qrImage_ = paintQrCode(qrPayload(ticket.ticket), kQrSide);
        countdownTimer_->start(std::chrono::seconds(1));
        pollTimer_->start(std::chrono::seconds(2));
        refreshQr();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || gen != generation_)
        co_return;
    qrStatus_ = kError;
    qrMessage_ = qrFailureMessage(failure);
    refreshQr();
}

void SignInPage::_onCountdown()
{
    // A lifetime of 2 shows 1 after the first tick and expires on the second, so the code lasts as
    // many ticks as the server gave seconds and 0:00 is never displayed.
    if (secondsLeft_ > 1) {
        --secondsLeft_;
    } else {
        _stopQrTimers();
        qrStatus_ = kExpired;
    }
    refreshQr();
}

// The ticket is taken by value so that the coroutine owns its copy; qrTicket_ can be reset or
// replaced while the answer is awaited.
QCoro::Task<> SignInPage::_pollQrStatus(QString ticket)
{
    // Skips a ticket that is no longer shown, one whose previous request is unanswered, and one
    // past its live states. If an answer takes 5 seconds, the ticks arriving in the meantime send
    // nothing more.
    if (qrTicket_ != ticket || ticketInFlight_ == ticket || !pendingOrScanned(qrStatus_))
        co_return;
    QPointer<SignInPage> self(this);
    const quint64 gen = generation_;
    ticketInFlight_ = ticket;
    // Evaluated afresh after each wait, since the page, the generation, the ticket or the status
    // may have changed. The test of self comes first because the others read members.
    const auto current = [&] { return self && gen == generation_ && qrTicket_ == ticket && pendingOrScanned(qrStatus_); };

    try {
        std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
        const QJsonObject answer = co_await client->fetchQrStatus(ticket);
        // Counts answers that current() then discards as well, and the handler below counts failed
        // requests.
        if (self)
            ++statusAnswersSeen_;
        if (current()) {
            // A good answer removes the notice about an interrupted connection left by an earlier
            // failed poll.
            qrMessage_.reset();
            const QJsonValue statusValue = answer.value(QStringLiteral("status"));
            // An answer without a status counts as pending. Pending and unknown values match no
            // branch below, so they change nothing and a scanned code does not fall back to
            // pending.
            const QString status = jsonIsAbsent(statusValue) ? kPending : jsonAsText(statusValue);
            if (status == kScanned) {
                qrStatus_ = kScanned;
            } else if (status == kExpired) {
                _stopQrTimers();
                qrStatus_ = kExpired;
            } else if (status == kConfirmed) {
                // Stopped before the login is awaited; otherwise the countdown could mark the
                // ticket as expired while the session is being set up.
                _stopQrTimers();
                const QJsonValue session = answer.value(QStringLiteral("session"));
                if (session.isObject()) {
                    refreshQr();
                    const QString host = trimmedHost();
                    const QJsonObject sessionObject = session.toObject();
                    const bool ok = co_await auth_.loginByQrSession(host, sessionObject);
                    // The generation is compared again because the user may have asked for a new
                    // code during the login, and an old failure must not cover it. On success the
                    // page sets no state of its own.
                    if (!ok && self && gen == generation_) {
                        qrStatus_ = kError;
                        qrMessage_ = QStringLiteral("登录未完成，请重新扫码");
                    }
                } else {
                    qrStatus_ = kError;
                    qrMessage_ = QStringLiteral("登录响应异常，请重新扫码");
                }
            }
            if (self)
                refreshQr();
        }
    } catch (...) {
        if (self)
            ++statusAnswersSeen_;
        if (current()) {
            // A failed status request leaves the status and the timers as they are, so the next
            // tick, two seconds apart, asks again while the code stays in view.
            qrMessage_ = QStringLiteral("连接暂时中断，正在重试");
            refreshQr();
        }
    }
    // Cleared only if it still names this ticket. A late answer to an old ticket must not release
    // the mark set by a newer ticket's request.
    if (self && ticketInFlight_ == ticket)
        ticketInFlight_.reset();
}

// ---- SMS code and the two forms ---------------------------------------------------------

QCoro::Task<> SignInPage::_sendCode()
{
    // One request at a time and one countdown: a second click while the first
    // runs, or while the countdown runs, sends nothing.
    if (!phoneValid_ || sendingCode_ || resendCountdown_ > 0 || auth_.state().busy)
        co_return;
    QPointer<SignInPage> self(this);
    // Set before the first wait, so a second click already finds it and returns.
    sendingCode_ = true;
    refreshForm();
    // Stored before the request starts, so whatever reads the instance configuration during the
    // request sees the host shown on the page.
    container_.get(instanceConfigProvider).set(InstanceConfig::parse(trimmedHost(), container_.settings()));

    std::optional<QString> failure;
    try {
        const QString phone = phoneInput_->text().trimmed();
        // An empty result means the code was sent; otherwise it holds the text to show. An
        // exception is turned into such a text, so both kinds of failure take the same path below.
        failure = co_await auth_.sendSmsCode(phone);
    } catch (...) {
        failure = QStringLiteral("发送失败，请稍后重试");
    }
    if (!self)
        co_return;
    sendingCode_ = false;
    if (!failure) {
        _showSnack(QStringLiteral("验证码已发送"));
        // The countdown starts only after success, so a failed request can be repeated at once.
        // With one tick a second the button stays locked for 60 seconds.
        resendCountdown_ = 60;
        if (!resendTimer_->isActive())
            resendTimer_->start(std::chrono::seconds(1));
    } else {
        _showSnack(*failure);
    }
    refreshForm();
}

void SignInPage::_tick()
{
    // The count never drops below zero. On the step from 1 to 0 the timer stops, and the refresh
    // brings back the normal button text.
    if (resendCountdown_ > 0)
        --resendCountdown_;
    if (resendCountdown_ <= 0)
        resendTimer_->stop();
    refreshForm();
}

std::optional<QString> SignInPage::_smsValidate() const
{
    // Uses the result kept by onPhoneEdited and reports the phone before the code, so the user
    // sees one message at a time.
    if (!phoneValid_)
        return QStringLiteral("请输入正确的手机号");
    if (!isValidSmsCode(codeInput_->text()))
        return QStringLiteral("请输入 6 位短信验证码");
    return std::nullopt;
}

QCoro::Task<> SignInPage::_smsSubmit()
{
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    if (const auto message = _smsValidate()) {
        _showSnack(*message);
        co_return;
    }
    QPointer<SignInPage> self(this);
    // The inputs are copied before the wait, because afterwards the page and its fields may no
    // longer exist.
    const QString host = trimmedHost();
    const QString phone = phoneInput_->text().trimmed();
    const QString code = codeInput_->text().trimmed();
    bool ok = false;
    try {
        // An exception leaves ok false and is handled like a refused login. No message is made up
        // here: refreshForm shows whatever error the auth state holds.
        ok = co_await auth_.loginByPhone(host, phone, code);
    } catch (...) {
    }
    if (!ok && self)
        refreshForm();
}

QCoro::Task<> SignInPage::_pwdSubmit()
{
    if (QWidget *focused = focusWidget())
        focused->clearFocus();
    const QString account = accountInput_->text().trimmed();
    // The password is taken exactly as typed, since spaces may belong to it, while the account is
    // trimmed. An account made only of spaces therefore counts as empty, but such a password does
    // not.
    const QString password = passwordInput_->text();
    if (account.isEmpty() || password.isEmpty()) {
        _showSnack(QStringLiteral("请输入账号和密码"));
        co_return;
    }
    QPointer<SignInPage> self(this);
    const QString host = trimmedHost();
    bool ok = false;
    try {
        ok = co_await auth_.login(host, account, password);
    } catch (...) {
    }
    if (!ok && self)
        refreshForm();
}

} // namespace zuno
