/*
 * Shows the real-name form, or the masked name once the signed-in account is verified. The state
 * lives in verified_, error_ and submitting_, and refresh() is the one place that turns it into
 * visible widgets, so each change of state ends in a call to it. Two coroutines drive the page:
 * _start() reads the stored result when the page opens, and _submit() checks the input, sends it
 * and stores the outcome. Both may resume after the page has gone, hence the QPointer each of them
 * holds.
 */
#include "features/auth/realname_page.h"

#include "core/api/api_not_open_exception.h"
#include "core/api/http_error.h"
#include "core/async/task_util.h"
#include "core/platform/clock.h"
#include "core/storage/safe_storage.h"
#include "core/widgets/app_bar.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/navigator.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/spinner.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "features/auth/auth_ui.h"
#include "features/auth/realname.h"
#include "core/widgets/icon_font.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"
#include "state/session_providers.h"
#include "state/signed_in_account.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zuno {

RealnamePage::RealnamePage(ProviderContainer &container, QWidget *parent)
    : QWidget(parent), container_(container), theme_(container.get(themeProvider))
{
    setObjectName(QStringLiteral("RealnamePage"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new AppBar(theme_, this, QStringLiteral("实名认证"), QStringLiteral("realnameTitle"));
    bar->setObjectName(QStringLiteral("realnameBar"));
    outer->addWidget(bar);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("realnameScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("realnameCanvas"));
    auto *row = new QHBoxLayout(canvas);
    row->setContentsMargins(20, 16, 20, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(520);
    row->addStretch(1);
    // The 1:100:1 stretch gives the column nearly the whole width until it reaches 520 px; beyond
    // that the two side stretches share the rest and keep it centred.
    row->addWidget(column, 100);
    row->addStretch(1);
    scroll->setWidget(canvas);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    infoCard_ = new QWidget;
    infoCard_->setObjectName(QStringLiteral("realnameInfo"));
    infoCard_->setAttribute(Qt::WA_StyledBackground);
    auto *infoRow = new QHBoxLayout(infoCard_);
    infoRow->setContentsMargins(16, 14, 16, 14);
    infoRow->setSpacing(12);
    infoIcon_ = new QLabel;
    infoIcon_->setObjectName(QStringLiteral("realnameInfoIcon"));
    infoIcon_->setFixedSize(24, 24);
    infoRow->addWidget(infoIcon_, 0, Qt::AlignTop);
    infoText_ = plainLabel();
    infoText_->setObjectName(QStringLiteral("realnameInfoText"));
    infoText_->setWordWrap(true);
    infoRow->addWidget(infoText_, 1);
    col->addWidget(infoCard_);

    form_ = new QWidget;
    form_->setObjectName(QStringLiteral("realnameForm"));
    auto *formCol = new QVBoxLayout(form_);
    formCol->setContentsMargins(0, 0, 0, 0);
    formCol->setSpacing(12);
    nameInput_ = new QLineEdit;
    nameInput_->setObjectName(QStringLiteral("nameInput"));
    limitLength(nameInput_, 20);
    formCol->addWidget(labelled(QStringLiteral("真实姓名"), nameInput_, QStringLiteral("nameField")));
    idInput_ = new QLineEdit;
    idInput_->setObjectName(QStringLiteral("idInput"));
    limitLength(idInput_, 18);
    formCol->addWidget(labelled(QStringLiteral("身份证号"), idInput_, QStringLiteral("idField")));
    // Editing either field takes away an error that referred to the previous input.
    connect(nameInput_, &QLineEdit::textChanged, this, [this] { _clearError(); });
    connect(idInput_, &QLineEdit::textChanged, this, [this] { _clearError(); });
    errorLabel_ = plainLabel();
    errorLabel_->setObjectName(QStringLiteral("realnameError"));
    errorLabel_->setAlignment(Qt::AlignCenter);
    errorLabel_->setWordWrap(true);
    formCol->addWidget(errorLabel_);
    submit_ = new QPushButton(QStringLiteral("提交认证"));
    submit_->setObjectName(QStringLiteral("submitButton"));
    // A child of the button and in no layout, so refresh() has to place it by hand.
    spinner_ = new ProgressSpinner(20, Qt::white, submit_);
    spinner_->hide();
    connect(submit_, &QPushButton::clicked, this, [this] { detach(_submit(), QStringLiteral("[QA] realname:")); });
    formCol->addWidget(submit_);
    col->addWidget(form_);
    col->addStretch(1);

    // Bound only after the widgets exist, because applyTheme() and refresh() use them without null
    // checks.
    theme_.bind(this, [this] { applyTheme(); });
    refresh();
    // Comes last because a QCoro task starts running at once, up to its first suspension, and its
    // end calls refresh().
    detach(_start(), QStringLiteral("[QA] realname:"));
}

RealnamePage::~RealnamePage() = default;

// An empty string stands for nobody signed in, and RealnameStore::verifiedName() answers none for
// it.
QString RealnamePage::currentUserId() const
{
    return signedInUserId(container_.get(authProvider).state()).value_or(QString());
}

// Runs again on theme changes, so each step must replace what an earlier run set up and not add to
// it.
void RealnamePage::applyTheme()
{
    const auto &c = theme_.colors();
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, c.background);
    setPalette(pal);
    if (auto *scroll = findChild<QScrollArea *>(QStringLiteral("realnameScroll")))
        scroll->setStyleSheet(QStringLiteral("QScrollArea, #realnameCanvas { background: %1; }")
                                  .arg(c.background.name(QColor::HexArgb)));
    infoCard_->setStyleSheet(QStringLiteral("#realnameInfo { background: %1; border-radius: 14px; }")
                                 .arg(c.surfaceContainerHigh.name(QColor::HexArgb)));
    infoText_->setFont(theme_.font(13.5));
    infoText_->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name(QColor::HexArgb)));
    styleField(nameInput_, theme_);
    styleField(idInput_, theme_);
    // The old icons go first, or each run would put one more into the field. actions() returns a
    // list by value, so removing entries during the loop does not disturb the iteration.
    for (QLineEdit *field : {nameInput_, idInput_})
        for (auto *a : field->actions())
            field->removeAction(a);
    nameInput_->addAction(makeIcon(Icon::Person, c.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    idInput_->addAction(makeIcon(Icon::CreditCard, c.onSurfaceVariant, 18), QLineEdit::LeadingPosition);
    // Finds the captions by the names labelled() builds, "nameFieldLabel" and "idFieldLabel". A
    // new field needs a name ending in "Field" to be styled here; the error label does not match
    // and keeps its own style.
    for (QLabel *l : form_->findChildren<QLabel *>())
        if (l->objectName().endsWith(QLatin1String("FieldLabel"))) {
            l->setFont(theme_.font(12.5, QFont::Medium));
            l->setStyleSheet(QStringLiteral("color: %1;").arg(c.onSurfaceVariant.name(QColor::HexArgb)));
        }
    errorLabel_->setFont(theme_.font(13));
    errorLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(c.error.name(QColor::HexArgb)));
    stylePillButton(submit_, theme_, 48);
    spinner_->setColor(c.onPrimary);
    // The info icon is a pixmap painted in a theme colour, so it has to be drawn anew.
    refresh();
}

// Derives everything from the members and changes none of them, so it can be called at any time
// after construction and as often as needed.
void RealnamePage::refresh()
{
    const auto &c = theme_.colors();
    if (verified_) {
        infoIcon_->setPixmap(iconPixmap(Icon::VerifiedUser, c.primary, 22));
        infoText_->setText(QStringLiteral("已认证：") + *verified_);
    } else {
        infoIcon_->setPixmap(iconPixmap(Icon::Badge, c.secondary, 22));
        infoText_->setText(QStringLiteral("依据国家规定，使用接单、充值等功能前需完成实名认证。信息仅用于身份核验。"));
    }
    form_->setVisible(!verified_);
    errorLabel_->setVisible(error_.has_value());
    errorLabel_->setText(error_.value_or(QString()));
    submit_->setEnabled(!submitting_);
    // The caption is emptied while submitting so that the spinner does not sit on top of it.
    submit_->setText(submitting_ ? QString() : QStringLiteral("提交认证"));
    spinner_->setVisible(submitting_);
    // Centres the spinner by the button's present size: a 300 x 48 button with a 20 px spinner
    // gives (140, 14).
    spinner_->move((submit_->width() - spinner_->width()) / 2, (submit_->height() - spinner_->height()) / 2);
}

// Passing none hides the error label; the refresh is included, so callers need no second one.
void RealnamePage::setError(std::optional<QString> text)
{
    error_ = std::move(text);
    refresh();
}

void RealnamePage::_clearError()
{
    // Called on each keystroke, so it skips the refresh when there is no error to remove.
    if (error_)
        setError(std::nullopt);
}

QCoro::Task<> RealnamePage::_start()
{
    QPointer<RealnamePage> self(this);
    std::optional<QString> masked;
    try {
        // The container and the user id are read before the coroutine suspends, while the page
        // surely exists.
        masked = co_await RealnameStore::verifiedName(container_.get(safeStorageProvider), currentUserId());
    } catch (const std::exception &) {
        // Unreadable storage: the page offers the form.
    }
    // The page may have been closed during the read; from here on members are used, so this test
    // must stay ahead of them.
    if (!self)
        co_return;
    // Set after a failed read too: it tells that the attempt is over, not that a result was found.
    startRead_ = true;
    verified_ = masked;
    refresh();
}

QCoro::Task<> RealnamePage::_submit()
{
    // The button is disabled during a submission, but this test also stops a second call that does
    // not come from a click. It works because submitting_ is set before the first co_await.
    if (submitting_)
        co_return;
    const QString name = nameInput_->text().trimmed();
    // The same clean-up as in IdCard, so the number sent is exactly the one that was checked.
    const QString number = idInput_->text().trimmed().toUpper();
    // Counted in UTF-16 units after trimming, both limits included.
    if (name.size() < 2 || name.size() > 20) {
        setError(QStringLiteral("请输入真实姓名"));
        co_return;
    }
    // Taken once, so the validity and age checks cannot fall on different days around midnight.
    const QDate today = container_.clock().now().date();
    if (!IdCard::valid(number, today)) {
        setError(QStringLiteral("身份证号格式不正确"));
        co_return;
    }
    // Someone who turns 18 today passes. After valid() with the same arguments the age is present;
    // the 0 would merely put a missing one on the refusing side.
    if (IdCard::age(number, today).value_or(0) < 18) {
        setError(QStringLiteral("未满 18 周岁，将进入青少年模式（功能受限）"));
        co_return;
    }
    QPointer<RealnamePage> self(this);
    error_.reset();
    submitting_ = true;
    refresh();

    // Fixed before the request, so the result is stored for the account that submitted, even if
    // another one signs in meanwhile.
    const QString userId = currentUserId();
    std::optional<QString> failure;
    try {
        // The local shared_ptr keeps the client alive for the whole request, even if the provider
        // switches to another one.
        std::shared_ptr<StoatClient> client = container_.get(stoatClientProvider).peek();
        co_await client->submitRealname(name, number);
        // Reached only when submitRealname() returned without throwing, so a refused submission
        // leaves the storage as it was.
        co_await RealnameStore::save(container_.get(safeStorageProvider), userId, name);
    } catch (const ApiNotOpenException &) {
        failure = ApiNotOpenException::text();
    } catch (const HttpError &e) {
        // The status only: the answer's text could repeat what was sent.
        qDebug().noquote() << "[QA] realname submit failed: HTTP" << e.status();
        failure = QStringLiteral("提交失败，请稍后重试");
    } catch (...) {
        // No exception text here either, for the same reason as above.
        qDebug().noquote() << "[QA] realname submit failed";
        failure = QStringLiteral("提交失败，请稍后重试");
    }
    if (!self)
        co_return;
    // Reset on success and failure alike, ahead of the refresh, or the button would stay disabled
    // with its spinner showing.
    submitting_ = false;
    if (failure) {
        setError(failure);
        co_return;
    }
    refresh();
    // verified_ stays unset here; a page opened later picks up the stored result in _start().
    showSnackBar(this, QStringLiteral("实名认证已提交"));
    if (auto *nav = Navigator::of(this))
        nav->popPage(this);
}

} // namespace zuno
