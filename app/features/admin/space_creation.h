// The frame every space creation runs in: the name sheet that asks for the
// space's name and shows each step's progress in its button, and the step
// runner that pauses after every call and waits out rate limiting.
#pragma once

#include "app_export.h"
#include "core/api/http_error.h"
#include "core/platform/clock.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zuno {

class ProviderContainer;

using StepReport = std::function<void(const QString &)>;

namespace creation {
inline constexpr int kMaxRetries = 3;
inline constexpr std::chrono::milliseconds kPauseAfterStep{1600};
inline constexpr int kDefaultWaitSeconds = 6;
inline constexpr int kMinWaitSeconds = 1;
inline constexpr int kMaxWaitSeconds = 15;
inline constexpr int kNameLimit = 32;
} // namespace creation

// Seconds to wait after a 429 answer with these headers.
ZUNO_APP_EXPORT int _retrySeconds(const HeaderList &headers);

// The signed-in user's username (or "我的") followed by `suffix`.
ZUNO_APP_EXPORT QString _defaultName(ProviderContainer &container, const QString &suffix);

namespace detail {
// The wait before the next attempt when `error` is a 429 that may be retried.
ZUNO_APP_EXPORT std::optional<int> rateLimitWait(std::exception_ptr error, int retries);
} // namespace detail

// Runs one creation step: reports `label`, runs `action`, retries a 429 answer up
// to three times after the wait its headers ask for, and pauses 1600 ms after a
// success. Every other error goes to the caller unchanged, with no pause.
template<class T>
QCoro::Task<T> _runStep(Clock &clock, StepReport report, QString label, std::function<QCoro::Task<T>()> action)
{
    report(label);
    int retries = 0;
    for (;;) {
        std::exception_ptr error;
        std::optional<T> result;
        try {
            result.emplace(co_await action());
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            co_await clock.sleep(creation::kPauseAfterStep);
            co_return std::move(*result);
        }
        const std::optional<int> wait = detail::rateLimitWait(error, retries);
        if (!wait)
            std::rethrow_exception(error);
        report(QStringLiteral("操作太快被限流，%1 秒后自动重试…").arg(*wait));
        co_await clock.sleep(std::chrono::seconds(*wait));
        ++retries;
    }
}

// The create action: gets the trimmed name and the report function; its end is
// success, its error failure.
using CreateAction = std::function<QCoro::Task<>(QString name, StepReport report)>;

struct NameSheetOptions {
    QString title;
    QString note;
    QString initialName;
    std::function<void()> onDone; // after a successful creation, even when the sheet was closed
};

// The sheet's content: name field with counter, note and the create button.
class ZUNO_APP_EXPORT NameSheet : public QWidget {
    Q_OBJECT
public:
    NameSheet(ProviderContainer &container, CreateAction action, NameSheetOptions options, QWidget *parent = nullptr);

    QLineEdit *field() const { return field_; }
    QPushButton *button() const { return button_; }
    bool busy() const { return busy_; }
    QString progress() const { return progress_; }

    // What the button does.
    void submit();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setBusy(bool busy, const QString &progress);
    static QCoro::Task<> run(QPointer<NameSheet> self, CreateAction action, QString name,
                             std::function<void()> onDone);

    ProviderContainer &container_;
    CreateAction action_;
    NameSheetOptions options_;
    QLineEdit *field_ = nullptr;
    QLabel *counter_ = nullptr;
    QPushButton *button_ = nullptr;
    bool busy_ = false;
    QString progress_;
};

// Shows the name sheet over the window holding `context`; completes when it closes.
ZUNO_APP_EXPORT QCoro::Task<> _showNameSheet(QWidget *context, ProviderContainer &container, CreateAction action,
                                             NameSheetOptions options);

} // namespace zuno
