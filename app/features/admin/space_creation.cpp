/*
 * Provides the name sheet for creating a space and works out how long a rate-limited step has to
 * wait. Submitting copies the action and the trimmed name into a coroutine that does not depend on
 * the sheet, so a creation goes on after the sheet is closed. Progress texts return through a
 * report function into the button. The busy flag blocks a second submission and is cleared only
 * when the action fails, which lets the user try again.
 */
#include "features/admin/space_creation.h"

#include "core/async/task_util.h"
#include "core/widgets/ios_sheet.h"
#include "core/widgets/length_limit.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/theme.h"
#include "core/widgets/ui_kit.h"
#include "state/auth_controller.h"
#include "core/base/provider_container.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace zuno {

namespace {

std::optional<QByteArray> headerValue(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return std::nullopt;
}

// An optional sign and decimal digits, blanks around them allowed. A value too
// long for 64 bits saturates: it only needs to be compared with the limits.
std::optional<qint64> parseInteger(const QByteArray &raw)
{
    // " -7 " gives -7, while a lone "+", an empty value and "1.5" give nothing.
    const QByteArray t = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-'))
        negative = t[i++] == '-';
    if (i == t.size())
        return std::nullopt;
    qint64 value = 0;
    for (; i < t.size(); ++i) {
        if (t[i] < '0' || t[i] > '9')
            return std::nullopt;
        // Growth stops once the value reaches 2^58, about 2.9e17. The last step taken therefore
        // ends below 2.9e18, well inside 64 bits, and the remaining digits are still checked for
        // validity.
        if (value < qint64(1) << 58)
            value = value * 10 + (t[i] - '0');
    }
    return negative ? -value : value;
}

// 0 and negative values become 1, and 120 becomes 15. Narrowing to int comes after the clamp, so a
// saturated value cannot be cut off wrongly.
int clampWait(qint64 v)
{
    return int(std::clamp<qint64>(v, creation::kMinWaitSeconds, creation::kMaxWaitSeconds));
}

} // namespace

// Retry-After wins when it is a number. HTTP also allows a date there, which does not parse and
// falls through to the next header.
int _retrySeconds(const HeaderList &headers)
{
    if (const auto ra = headerValue(headers, "retry-after"))
        if (const auto v = parseInteger(*ra))
            return clampWait(*v);
    if (const auto reset = headerValue(headers, "x-ratelimit-reset-after")) {
        if (auto v = parseInteger(*reset)) {
            // Some servers give milliseconds here; a seconds value that large would be absurd.
            if (*v > 1000)
                *v /= 1000;
            // 4500 is taken as milliseconds and gives 4, while 1000 still counts as seconds and is
            // clamped to 15.
            return clampWait(*v);
        }
    }
    return creation::kDefaultWaitSeconds;
}

QString _defaultName(ProviderContainer &container, const QString &suffix)
{
    const auto &user = container.get(authProvider).state().user;
    return (user ? user->username() : QStringLiteral("我的")) + suffix;
}

namespace detail {
// `error` must not be null, as it is rethrown to find its type. `retries` counts the retries
// already made: 0, 1 and 2 can give a wait and 3 gives none, so a step runs at most four times.
std::optional<int> rateLimitWait(std::exception_ptr error, int retries)
{
    try {
        std::rethrow_exception(error);
    } catch (const HttpError &e) {
        if (e.kind() == HttpError::Kind::Status && e.status() == 429 && retries < creation::kMaxRetries)
            return _retrySeconds(e.headers());
    } catch (...) {
    }
    return std::nullopt;
}
} // namespace detail

NameSheet::NameSheet(ProviderContainer &container, CreateAction action, NameSheetOptions options, QWidget *parent)
    : QWidget(parent), container_(container), action_(std::move(action)), options_(std::move(options))
{
    setObjectName(QStringLiteral("NameSheet"));
    Theme &theme = container_.get(themeProvider);
    const ColorScheme &cs = theme.colors();
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(20, 8, 20, 20);
    col->setSpacing(10);

    auto *title = plainLabel(options_.title, this);
    title->setObjectName(QStringLiteral("nameSheetTitle"));
    title->setFont(theme.font(17, QFont::Bold));
    col->addWidget(title);

    field_ = new QLineEdit(options_.initialName, this);
    field_->setObjectName(QStringLiteral("nameField"));
    field_->setPlaceholderText(QStringLiteral("空间名称"));
    limitLength(field_, creation::kNameLimit);
    field_->setFont(theme.font(15));
    col->addWidget(field_);

    counter_ = plainLabel({}, this);
    counter_->setObjectName(QStringLiteral("nameCounter"));
    counter_->setAlignment(Qt::AlignRight);
    counter_->setFont(theme.font(11));
    setTextColor(counter_, cs.onSurfaceVariant);
    auto updateCounter = [this] {
        // size() counts UTF-16 units, so an emoji such as 🎮 counts as 2.
        counter_->setText(QStringLiteral("%1/%2").arg(field_->text().size()).arg(creation::kNameLimit));
    };
    // The initial name was set before the connection below exists, so the first count is made by
    // hand.
    updateCounter();
    connect(field_, &QLineEdit::textChanged, this, updateCounter);
    col->addWidget(counter_);

    auto *note = plainLabel(options_.note, this);
    note->setObjectName(QStringLiteral("nameSheetNote"));
    note->setWordWrap(true);
    note->setFont(theme.font(12));
    setTextColor(note, cs.onSurfaceVariant);
    col->addWidget(note);

    button_ = new QPushButton(QStringLiteral("立即创建"), this);
    button_->setObjectName(QStringLiteral("createButton"));
    button_->setMinimumHeight(44);
    button_->setFont(theme.font(15, QFont::DemiBold));
    button_->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:10px;}"
                                          "QPushButton:disabled{background:%3;color:%4;}")
                               .arg(cssColor(cs.primary), cssColor(cs.onPrimary),
                                    cssColor(withAlpha(cs.primary, 0.5)), cssColor(cs.onPrimary)));
    connect(button_, &QPushButton::clicked, this, &NameSheet::submit);
    connect(field_, &QLineEdit::returnPressed, this, &NameSheet::submit);
    col->addWidget(button_);
}

void NameSheet::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    field_->setFocus(Qt::OtherFocusReason);
}

void NameSheet::setBusy(bool busy, const QString &progress)
{
    busy_ = busy;
    progress_ = progress;
    button_->setEnabled(!busy);
    button_->setText(busy ? progress : QStringLiteral("立即创建"));
}

void NameSheet::submit()
{
    // Return in the field leads here even while the button is disabled.
    if (busy_)
        return;
    const QString name = field_->text().trimmed();
    if (name.isEmpty())
        return;
    setBusy(true, QStringLiteral("正在创建…"));
    // The task gets its own copies of the action, the name and onDone, because the sheet and its
    // members may be destroyed before the creation ends.
    detach(run(QPointer<NameSheet>(this), action_, name, options_.onDone), QStringLiteral("[create space]"));
}

QCoro::Task<> NameSheet::run(QPointer<NameSheet> self, CreateAction action, QString name,
                             std::function<void()> onDone)
{
    // The report lands on the sheet only while it lives; a closed sheet ignores it.
    StepReport report = [self](const QString &text) {
        if (self && self->busy_)
            self->setBusy(true, text);
    };
    bool ok = false;
    try {
        co_await action(name, report);
        ok = true;
    } catch (const std::exception &e) {
        qWarning().noquote() << "[create space]" << e.what();
    } catch (...) {
        qWarning() << "[create space] unknown error";
    }
    if (ok) {
        if (self)
            IosSheet::close(self);
        // Runs whether or not the sheet still exists, so the callback has to guard what it
        // captures.
        if (onDone)
            onDone();
        co_return;
    }
    if (!self)
        co_return;
    // Restores the button's text before the message, so the name can be submitted again. The
    // message is left out when the sheet is already closed but its content still lives.
    self->setBusy(false, {});
    if (IosSheet *sheet = IosSheet::of(self); sheet && !sheet->isClosed())
        showSnackBar(self, QStringLiteral("创建失败，请重试"));
}

QCoro::Task<> _showNameSheet(QWidget *context, ProviderContainer &container, CreateAction action,
                             NameSheetOptions options)
{
    // Has no parent yet; showIosSheet receives it as the sheet's content. The sheet's result is
    // ignored, since success is reported through onDone.
    auto *sheet = new NameSheet(container, std::move(action), std::move(options));
    IosSheetOptions sheetOptions;
    sheetOptions.fitContent = true;
    sheetOptions.maxWidth = 560;
    co_await showIosSheet<QVariant>(context, sheet, sheetOptions);
}

} // namespace zuno

#include "moc_space_creation.cpp"
